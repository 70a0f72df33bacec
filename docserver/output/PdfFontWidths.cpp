/*
 * Replaces the glyph widths in a PDF's font objects by ones computed from the embedded TrueType
 * fonts. WithExactFontWidths splits the file into objects by its cross-reference table, inflates
 * the font program a font object leads to and rewrites that object's list of widths. New lengths
 * move whatever follows, so the file is then put together again with a new table. The searches
 * look for exact spellings and line breaks instead of parsing PDF in general, and a file or font
 * that does not fit them keeps its widths.
 */
#include "docserver/output/PdfFontWidths.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

namespace zn::output {
namespace {

// An object of the file: its number and where its text lies.
struct ObjectSpan {
  long id = 0;
  // `end` is one past the last byte and stays 0 until ObjectsOf has sorted the objects.
  std::size_t begin = 0, end = 0;
};

// Skips blanks and stops at the first character that cannot continue the number, so " 12 0 R"
// gives 12. Nothing comes back when there is no number or it overflows a long.
std::optional<long> NumberAt(std::string_view text, std::size_t at) {
  while (at < text.size() && (text[at] == ' ' || text[at] == '\n' || text[at] == '\r')) ++at;
  long value = 0;
  const auto [end, error] = std::from_chars(text.data() + at, text.data() + text.size(), value);
  if (error != std::errc{} || end == text.data() + at) return std::nullopt;
  return value;
}

// The object numbers and places the cross-reference table lists, in file
// order, each object ending where the next begins.
std::optional<std::vector<ObjectSpan>> ObjectsOf(std::string_view pdf, std::size_t& xref,
                                                 long& size) {
  // The last startxref is the one that counts; its number follows the nine letters of the word.
  const std::size_t start = pdf.rfind("startxref");
  if (start == std::string_view::npos) return std::nullopt;
  const auto at = NumberAt(pdf, start + 9);
  if (!at || *at <= 0 || static_cast<std::size_t>(*at) >= start) return std::nullopt;
  xref = static_cast<std::size_t>(*at);
  if (pdf.substr(xref, 5) != "xref\n") return std::nullopt;
  std::size_t line = pdf.find('\n', xref + 5);
  // The line after "xref" reads "0 N". Only a table that starts at object 0 is followed, and N,
  // which counts object 0 too, becomes `size`.
  const auto first = NumberAt(pdf, xref + 5);
  const auto count = NumberAt(pdf, pdf.find(' ', xref + 5));
  if (!first || !count || *first != 0 || *count <= 0 || line == std::string_view::npos) {
    return std::nullopt;
  }
  ++line;
  size = *count;
  // An entry is 20 bytes long, such as "0000000015 00000 n \n": the offset, the generation and, at
  // index 17, 'n' for an object in use.
  constexpr std::size_t kEntry = 20;
  if (line + static_cast<std::size_t>(*count) * kEntry > pdf.size()) return std::nullopt;
  std::vector<ObjectSpan> objects;
  for (long id = 0; id < *count; ++id) {
    const std::string_view entry = pdf.substr(line + static_cast<std::size_t>(id) * kEntry, kEntry);
    if (entry[17] != 'n') continue;
    const auto offset = NumberAt(entry, 0);
    if (!offset || *offset <= 0 || static_cast<std::size_t>(*offset) >= xref) return std::nullopt;
    objects.push_back(ObjectSpan{id, static_cast<std::size_t>(*offset), 0});
  }
  std::sort(objects.begin(), objects.end(),
            [](const ObjectSpan& a, const ObjectSpan& b) { return a.begin < b.begin; });
  for (std::size_t i = 0; i < objects.size(); ++i) {
    // A span also takes in whatever lies between its object and the next, so copying the spans one
    // after another loses nothing.
    objects[i].end = i + 1 < objects.size() ? objects[i + 1].begin : xref;
  }
  return objects;
}

// The object a dictionary entry such as "/FontFile2 12 0 R" refers to.
std::optional<long> Reference(std::string_view object, std::string_view key) {
  // The first match counts, and only the number right after the key is read, so this also serves a
  // plain integer such as "/FirstChar 32".
  const std::size_t at = object.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  return NumberAt(object, at + key.size());
}

// `data` may run on past the compressed bytes, as inflate stops at the end the stream itself
// marks. Data that is cut short makes inflate answer something other than Z_STREAM_END, and
// nothing is returned.
std::optional<std::string> Inflate(std::string_view data) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return std::nullopt;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  std::string out;
  std::array<char, 65536> chunk;
  int status = Z_OK;
  while (status == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(chunk.data());
    stream.avail_out = static_cast<uInt>(chunk.size());
    status = inflate(&stream, Z_NO_FLUSH);
    out.append(chunk.data(), chunk.size() - stream.avail_out);
  }
  inflateEnd(&stream);
  if (status != Z_STREAM_END) return std::nullopt;
  return out;
}

// What the widths need of a TrueType font: its em, each glyph's advance and
// the glyph of a character.
class TrueTypeMetrics {
 public:
  // A font handed out here has passed Parse, so its em is not 0 when Width divides by it.
  static std::optional<TrueTypeMetrics> Read(std::string font) {
    TrueTypeMetrics metrics;
    metrics.font_ = std::move(font);
    if (!metrics.Parse()) return std::nullopt;
    return metrics;
  }

  std::size_t GlyphCount() const { return advances_.size(); }
  // In thousandths of an em.
  double Width(std::uint32_t glyph) const {
    if (advances_.empty()) return 0;
    // Glyphs past the end of the list share its last advance, as the hmtx table defines it. An
    // advance of 1139 in an em of 2048 gives 556.152.
    return advances_[std::min<std::size_t>(glyph, advances_.size() - 1)] * 1000.0 / unitsPerEm_;
  }
  // Through the Unicode subtable (format 4); 0 when the character has none.
  std::uint32_t GlyphOf(char32_t c) const {
    if (cmap4_ == 0 || c > 0xFFFF) return 0;
    // The field at 6 holds twice the number of segments. Four parallel arrays of 16-bit values
    // start at 14: end codes, then two bytes of padding, start codes, deltas and range offsets.
    const std::size_t segments = U16(cmap4_ + 6) / 2;
    const std::size_t ends = cmap4_ + 14, starts = ends + 2 * segments + 2;
    const std::size_t deltas = starts + 2 * segments, ranges = deltas + 2 * segments;
    for (std::size_t i = 0; i < segments; ++i) {
      // Segments are sorted by end code, so the first one ending at or after `c` is the only one
      // that can hold it.
      if (c > U16(ends + 2 * i)) continue;
      const std::uint32_t first = U16(starts + 2 * i);
      if (c < first) return 0;
      const std::uint32_t delta = U16(deltas + 2 * i), range = U16(ranges + 2 * i);
      // The sum wraps at 16 bits, which lets a delta act as a negative number: 65 with a delta of
      // 65507 makes 65572, which is masked to 36.
      if (range == 0) return (c + delta) & 0xFFFF;
      // A range offset counts from its own place in the array, hence `ranges + 2 * i` in the
      // address. A 0 found there means no glyph and must not have the delta added.
      const std::uint32_t glyph = U16(ranges + 2 * i + range + 2 * (c - first));
      return glyph == 0 ? 0 : (glyph + delta) & 0xFFFF;
    }
    return 0;
  }

 private:
  std::uint32_t U16(std::size_t at) const {
    // Past the end the answer is 0, so callers can follow an offset from the font without a check
    // of their own.
    if (at + 2 > font_.size()) return 0;
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(font_[at])) << 8) |
           static_cast<unsigned char>(font_[at + 1]);
  }
  std::uint32_t U32(std::size_t at) const { return (U16(at) << 16) | U16(at + 2); }

  bool Parse() {
    std::map<std::string, std::pair<std::size_t, std::size_t>> tables;
    const std::size_t count = U16(4);
    for (std::size_t i = 0; i < count; ++i) {
      // The table directory follows a 12-byte header; a record holds the tag, a checksum, the
      // offset and the length, four bytes each.
      const std::size_t record = 12 + 16 * i;
      if (record + 16 > font_.size()) return false;
      const std::size_t offset = U32(record + 8), length = U32(record + 12);
      // Comparing with what is left after `offset` avoids a sum that could overflow.
      if (offset > font_.size() || length > font_.size() - offset) return false;
      tables[font_.substr(record, 4)] = {offset, length};
    }
    if (!tables.contains("head") || !tables.contains("hhea") || !tables.contains("hmtx")) {
      return false;
    }
    unitsPerEm_ = U16(tables["head"].first + 18);
    const std::size_t longMetrics = U16(tables["hhea"].first + 34);
    const auto [hmtx, hmtxLength] = tables["hmtx"];
    if (unitsPerEm_ == 0 || longMetrics == 0 || longMetrics * 4 > hmtxLength) return false;
    // An entry is an advance and a side bearing of two bytes each, and only the advance is kept.
    // The check above keeps the loop within the table.
    for (std::size_t i = 0; i < longMetrics; ++i) advances_.push_back(U16(hmtx + 4 * i));
    // A font without a character map is still accepted, because CID fonts are looked up by glyph
    // number.
    if (tables.contains("cmap")) FindUnicodeSubtable(tables["cmap"].first);
    return true;
  }

  void FindUnicodeSubtable(std::size_t cmap) {
    const std::size_t count = U16(cmap + 2);
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t record = cmap + 4 + 8 * i;
      const std::size_t at = cmap + U32(record + 4);
      // Takes the first format 4 subtable for platform 3 (Windows) with encoding 1 or 0. When
      // there is none, cmap4_ stays 0 and GlyphOf finds no glyph for any character.
      if (U16(record) == 3 && (U16(record + 2) == 1 || U16(record + 2) == 0) && U16(at) == 4 &&
          at + U16(at + 2) <= font_.size()) {
        cmap4_ = at;
        return;
      }
    }
  }

  std::string font_;
  std::uint32_t unitsPerEm_ = 0;
  // In font units, one for each full hmtx entry, so there may be fewer than the font has glyphs.
  std::vector<std::uint32_t> advances_;
  std::size_t cmap4_ = 0;
};

// The character a code of the Windows ANSI encoding stands for.
char32_t WinAnsiCharacter(unsigned code) {
  static constexpr std::array<char16_t, 32> kHigh = {
      0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
  // Outside this range a code is its own Unicode value.
  if (code >= 0x80 && code < 0xA0) return kHigh[code - 0x80];
  return code;
}

// Writes at most three decimals: 500 is printed as "500.000" and cut to "500". The point stops the
// loop, so zeros of the whole part are kept.
std::string WidthText(double width) {
  std::array<char, 32> text;
  int length = std::snprintf(text.data(), text.size(), "%.3f", width);
  if (length <= 0) return "0";
  std::string out(text.data(), static_cast<std::size_t>(length));
  while (out.back() == '0') out.pop_back();
  if (out.back() == '.') out.pop_back();
  return out;
}

// A list of widths with each one whose glyph the font has replaced by the
// glyph's exact width; the widths of unused codes (0) stay.
template <typename GlyphOfEntry>
std::string RewrittenNumbers(std::string_view widths, GlyphOfEntry glyphOf,
                             const TrueTypeMetrics& metrics) {
  std::string out;
  std::uint32_t index = 0;
  // `index` counts the numbers in the list, not characters, as glyphOf turns a number's position
  // into its glyph.
  for (std::size_t at = 0; at < widths.size(); ++index) {
    while (at < widths.size() && (widths[at] == ' ' || widths[at] == '\n')) ++at;
    if (at >= widths.size()) break;
    std::size_t end = at;
    while (end < widths.size() && widths[end] != ' ' && widths[end] != '\n') ++end;
    const std::string_view written = widths.substr(at, end - at);
    const std::uint32_t glyph = glyphOf(index);
    out += ' ';
    // Glyph 0 keeps the written width too, so a code the font cannot map does not get the width of
    // the missing-glyph shape.
    out += written == "0" || glyph == 0 ? std::string(written) : WidthText(metrics.Width(glyph));
    at = end;
  }
  out += ' ';
  return out;
}

std::optional<TrueTypeMetrics> EmbeddedFont(const std::map<long, std::string_view>& objects,
                                            std::string_view font) {
  const auto descriptor = Reference(font, "/FontDescriptor");
  if (!descriptor || !objects.contains(*descriptor)) return std::nullopt;
  const auto file = Reference(objects.at(*descriptor), "/FontFile2");
  if (!file || !objects.contains(*file)) return std::nullopt;
  const std::string_view stream = objects.at(*file);
  const std::size_t data = stream.find("stream\n");
  // Only the dictionary in front of the data is searched, since compressed bytes could contain any
  // text by chance.
  if (data == std::string_view::npos ||
      stream.substr(0, data).find("/FlateDecode") == std::string_view::npos) {
    return std::nullopt;
  }
  auto bytes = Inflate(stream.substr(data + 7));
  if (!bytes) return std::nullopt;
  return TrueTypeMetrics::Read(std::move(*bytes));
}

// The widths array of a font object rewritten, or nothing to change.
std::optional<std::string> ExactWidths(std::string_view object, const TrueTypeMetrics& metrics) {
  std::string out;
  if (object.find("/Subtype /CIDFontType2") != std::string_view::npos) {
    // "/W [0 [ w0 w1 ... ]]": the widths of the subset's glyphs by number.
    const std::size_t open = object.find("/W [0 [");
    const std::size_t close = object.find("]]", open);
    if (open == std::string_view::npos || close == std::string_view::npos) return std::nullopt;
    // The key and its brackets are 7 characters long. They are copied as they are, and so is
    // everything from the closing brackets on.
    out.append(object.substr(0, open + 7));
    out += RewrittenNumbers(
        object.substr(open + 7, close - open - 7), [&](std::uint32_t index) { return index; },
        metrics);
    out.append(object.substr(close));
    return out;
  }
  if (object.find("/Subtype /TrueType") == std::string_view::npos ||
      object.find("/WinAnsiEncoding") == std::string_view::npos) {
    return std::nullopt;
  }
  // "/FirstChar f ... /Widths [ ... ]": a width for each code from the
  // first on, the code's character found through the font's own map.
  const auto first = Reference(object, "/FirstChar");
  const std::size_t open = object.find("/Widths [");
  const std::size_t close = object.find(']', open);
  if (!first || *first < 0 || open == std::string_view::npos || close == std::string_view::npos) {
    return std::nullopt;
  }
  out.append(object.substr(0, open + 9));
  const auto code = static_cast<std::uint32_t>(*first);
  out += RewrittenNumbers(
      object.substr(open + 9, close - open - 9),
      [&](std::uint32_t index) { return metrics.GlyphOf(WinAnsiCharacter(code + index)); },
      metrics);
  out.append(object.substr(close));
  return out;
}

}  // namespace

std::string WithExactFontWidths(std::string pdf) {
  std::size_t xref = 0;
  long size = 0;
  const auto spans = ObjectsOf(pdf, xref, size);
  if (!spans || spans->empty()) return pdf;
  std::map<long, std::string_view> objects;
  const std::string_view view(pdf);
  for (const ObjectSpan& span : *spans) {
    // These views point into `pdf`, which therefore stays unchanged while new object texts are
    // collected in `rewritten`.
    objects[span.id] = view.substr(span.begin, span.end - span.begin);
  }
  std::map<long, std::string> rewritten;
  for (const auto& [id, object] : objects) {
    // The line break in the search text keeps out "/Type /FontDescriptor".
    if (object.find("/Type /Font\n") == std::string_view::npos) continue;
    const auto metrics = EmbeddedFont(objects, object);
    if (!metrics) continue;
    if (auto exact = ExactWidths(object, *metrics)) rewritten[id] = std::move(*exact);
  }
  if (rewritten.empty()) return pdf;
  // The same objects in the same order, and a cross-reference table for
  // their new places.
  std::string out(view.substr(0, spans->front().begin));
  std::map<long, std::size_t> offsets;
  for (const ObjectSpan& span : *spans) {
    // The place is noted before the object is appended, when the length so far is exactly where it
    // will begin.
    offsets[span.id] = out.size();
    const auto found = rewritten.find(span.id);
    out += found != rewritten.end() ? std::string_view(found->second) : objects[span.id];
  }
  const std::size_t newXref = out.size();
  const std::size_t trailer = view.find("trailer", xref);
  if (trailer == std::string_view::npos) return pdf;
  std::array<char, 32> line;
  std::snprintf(line.data(), line.size(), "xref\n0 %ld\n", size);
  out += line.data();
  for (long id = 0; id < size; ++id) {
    const auto found = offsets.find(id);
    if (found == offsets.end()) {
      // Object 0 heads the list of free entries with generation 65535. Each entry written here is
      // 20 bytes long, the fixed size readers use to find one by its number.
      out += id == 0 ? "0000000000 65535 f \n" : "0000000000 00000 f \n";
      continue;
    }
    std::snprintf(line.data(), line.size(), "%010zu 00000 n \n", found->second);
    out += line.data();
  }
  const std::size_t start = view.rfind("startxref");
  // The trailer can be copied as it is, because neither the object numbers nor their count have
  // changed. Only the table's own position after startxref is new.
  out.append(view.substr(trailer, start - trailer));
  std::snprintf(line.data(), line.size(), "startxref\n%zu\n", newXref);
  out += line.data();
  out += "%%EOF\n";
  return out;
}

}  // namespace zn::output
