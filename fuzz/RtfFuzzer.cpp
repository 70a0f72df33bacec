// The RTF engine on any bytes: reading either refuses with an error or keeps
// every byte; a search finds what the text holds; an edit (delete, insert,
// cell write, row insertion) changes the text exactly as asked, and a fresh
// reading of the edited bytes shows what the edited document shows.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "docserver/rtf/RtfDocument.h"
#include "fuzz/FuzzCheck.h"

namespace {

using zn::rtf::Document;
using zn::rtf::RtfError;

// Texts an edit writes: digits and blanks that could join a control word,
// hex digits, line breaks, tabs, braces and backslashes, Cyrillic.
constexpr std::u16string_view kInserts[] = {
    u"5", u"-5 ", u" ", u"4f", u"a\nb", u"\t", u"{\\}", u"\u0429\u0401", u"x\r\ny", u"",
};

std::uint32_t Hash(const std::uint8_t* data, std::size_t size) {
  std::uint32_t h = 2166136261u;
  for (std::size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 16777619u;
  return h;
}

bool IsMark(char16_t unit) {
  return unit == u'\r' || unit == 0x0007 || unit == 0x000C;
}

// What InsertAfterSelection makes of `text` in the story.
std::u16string Visible(std::u16string_view text) {
  std::u16string visible;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (unit == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') continue;
    if (unit == u'\n' || unit == u'\r') {
      visible += u'\r';
    } else if (unit == u'\t' || unit >= 0x20) {
      visible += unit;
    }
  }
  return visible;
}

// The edited document agrees with a fresh reading of its bytes. A paragraph
// written between two rows that no paragraph parted before rightly parts
// their table on the next reading, so tables are compared only where no
// paragraph was written.
void CheckReread(const Document& document, bool wroteParagraph) {
  const std::string bytes = document.Bytes();
  const Document again = Document::FromBytes(bytes);
  ZN_FUZZ_CHECK(again.Bytes() == bytes);
  ZN_FUZZ_CHECK(again.Text() == document.Text());
  if (wroteParagraph) return;
  ZN_FUZZ_CHECK(again.TableCount() == document.TableCount());
  for (std::size_t t = 0; t < document.TableCount(); ++t) {
    ZN_FUZZ_CHECK(again.RowCount(t) == document.RowCount(t));
  }
}

void ReplaceRange(Document& document, std::uint32_t h) {
  const std::u16string text = document.Text();
  if (text.empty()) return;
  const auto start = static_cast<std::int32_t>(h % text.size());
  const auto length = static_cast<std::int32_t>((h >> 8) % 4);
  const auto end = static_cast<std::int32_t>(
      std::min<std::size_t>(text.size(), static_cast<std::size_t>(start + length)));
  for (std::int32_t i = start; i < end; ++i) {
    if (IsMark(text[static_cast<std::size_t>(i)])) return;
  }
  if (start < end) {
    // The search finds the range's text no later than where it is.
    document.SetSelectionEnd(0);
    document.SetSelectionStart(0);
    const std::u16string_view needle(text.data() + start, static_cast<std::size_t>(end - start));
    ZN_FUZZ_CHECK(document.Find(needle));
    ZN_FUZZ_CHECK(document.SelectionStart() <= start);
  }
  const std::u16string_view insert = kInserts[(h >> 16) % std::size(kInserts)];
  document.SetSelectionEnd(end);
  document.SetSelectionStart(start);
  document.DeleteSelection();
  try {
    document.InsertAfterSelection(insert);
  } catch (const RtfError&) {
    return;
  }
  const std::u16string expected = text.substr(0, static_cast<std::size_t>(start)) +
                                  Visible(insert) + text.substr(static_cast<std::size_t>(end));
  ZN_FUZZ_CHECK(document.Text() == expected);
  CheckReread(document, Visible(insert).find(u'\r') != std::u16string::npos);
}

void EditFirstTable(Document& document, std::uint32_t h) {
  if (document.TableCount() == 0 || document.RowCount(0) == 0) return;
  const std::size_t row = h % document.RowCount(0);
  const std::size_t cells = document.CellCount(0, row);
  try {
    std::u16string others;
    for (std::size_t c = 0; c < cells; ++c) others += document.CellText(0, row, c) + u'|';
    document.InsertRowBefore(0, row);
    // The copied row keeps its texts; the copy is empty.
    std::u16string after;
    for (std::size_t c = 0; c < cells; ++c) after += document.CellText(0, row + 1, c) + u'|';
    ZN_FUZZ_CHECK(after == others);
    for (std::size_t c = 0; c < cells; ++c) ZN_FUZZ_CHECK(document.CellText(0, row, c).empty());
    CheckReread(document, false);
    if (cells == 0) return;
    const std::u16string_view insert = kInserts[(h >> 12) % std::size(kInserts)];
    const std::size_t cell = (h >> 20) % cells;
    document.SetCellText(0, row, cell, insert);
    ZN_FUZZ_CHECK(document.CellText(0, row, cell) == Visible(insert));
    CheckReread(document, false);
  } catch (const RtfError&) {
    // A row written in a way that cannot be edited is refused as a whole.
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  try {
    Document document = Document::FromBytes(bytes);
    ZN_FUZZ_CHECK(document.Bytes() == bytes);
    const std::uint32_t h = Hash(data, size);
    ReplaceRange(document, h);
    Document fresh = Document::FromBytes(bytes);
    EditFirstTable(fresh, h * 2654435761u);
  } catch (const RtfError&) {
    // Refused with a message: a defined outcome.
  }
  return 0;
}
