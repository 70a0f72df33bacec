/*
 * Checks how a table loads from and saves to an in-memory stream, and how an icon list reads icon
 * blocks from raw bytes. The stream holds a text part and then an icon part, each behind a 32-bit
 * length, and the helpers build such bytes by hand for comparison. The fixture's links hand the
 * table its stream and record its events, so a fixture test calls Configure before it touches the
 * table. The icon tests damage one field of a good block at a time and count the icons still read.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "tests/table/TableTestSupport.h"

using namespace stringtable;
using namespace tabletest;

namespace {

// Lowest byte first, whatever the byte order of the machine: 0x04030201 becomes 01 02 03 04.
std::string U32(std::uint32_t v) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return bytes;
}

// An empty part still gets its length field, so empty icons add four zero bytes after the text.
std::string Container(std::string_view text, std::string_view icons) {
  return U32(static_cast<std::uint32_t>(text.size())) + std::string(text) +
         U32(static_cast<std::uint32_t>(icons.size())) + std::string(icons);
}

// Pixels are stored row by row. `pixel` is a plain function pointer, so the lambdas passed here
// cannot capture anything.
gui::IconImage Icon(int size, std::uint32_t (*pixel)(int x, int y)) {
  gui::IconImage icon{size, size, std::vector<std::uint32_t>(size * size)};
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) icon.argb[y * size + x] = pixel(x, y);
  return icon;
}

// Overwrites four bytes in place and never grows the string, so at + 3 must already lie inside it.
void PutU32(std::string& bytes, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

struct CountingView : TableView {
  int repaints = 0;
  void BeginUpdate() override {}
  void EndUpdate() override {}
  void ApplyColours() override {}
  void Repaint() override { ++repaints; }
  void CommitEdits() override {}
};

class StreamTable : public TableTest {
 protected:
  // The receivers are linked after InitContent, so nothing raised during the set-up counts towards
  // a test's events.
  void Configure(bool icons) {
    table.Delimiter = ";";
    table.SmallIcons = icons;
    table.IconSize = 16;
    // The "=50" is no part of the caption: the saved header line reads "A;B".
    table.SetColumns("A=50\r\nB");
    table.SetView(&view);
    InitContent(table);
    source.stream = &stream;
    table.Stream = source.Link();
    table.onChange = changes.Link();
    table.onIconsLoaded = iconsLoaded.Link();
  }
  void LoadFrom(std::string_view bytes) {
    // Assigning replaces the content of the same object, so the pointer held by `source` stays
    // valid.
    stream = TStream(bytes);
    table.doLoad(EmptyData, 0);
  }

  TableContent table;
  CountingView view;
  TStream stream;
  StreamSource source;
  Receiver changes, iconsLoaded;
};

}  // namespace

TEST(Stream, ReadsAndWritesAtOnePosition) {
  TStream s;
  s.Write("abcdef");
  s.Seek(2);
  // Overwrites "cd" without inserting; the length stays 6 and the position moves from 2 to 4.
  s.Write("XY");
  EXPECT_EQ(s.Memory(), "abXYef");
  EXPECT_EQ(s.Position(), 4u);
  // A seek past the end stops at the end, so the next write appends.
  s.Seek(100);
  EXPECT_EQ(s.Position(), 6u);
  s.WriteUInt32(0x04030201);
  EXPECT_EQ(s.Memory().substr(6), "\x01\x02\x03\x04");
  s.Seek(5);
  char buffer[8];
  // Ten bytes are stored and reading starts at 5, so five of the eight requested bytes arrive.
  EXPECT_EQ(s.Read(buffer, sizeof buffer), 5u);
  EXPECT_EQ(std::string_view(buffer, 5), "f\x01\x02\x03\x04");
  std::uint32_t v = 7;
  // The read above left the position at the end, with no four bytes left for a number.
  EXPECT_FALSE(s.ReadUInt32(v));
  s.Seek(6);
  EXPECT_TRUE(s.ReadUInt32(v));
  EXPECT_EQ(v, 0x04030201u);
}

TEST_F(StreamTable, SavingWithoutIconsWritesTheTextAndAnEmptyIconPart) {
  Configure(false);
  table.AddRowText(AnsiBytes("Стол;1500"), -1, false);
  table.doSave(EmptyData, 0);
  ASSERT_NE(table.SaveStream(), nullptr);
  // The caption line comes first, and the icon part is a bare zero length.
  EXPECT_EQ(table.SaveStream()->Memory(), Container(AnsiBytes("A;B\r\nСтол;1500\r\n"), ""));
  EXPECT_TRUE(changes.calls.empty());
}

TEST_F(StreamTable, SavedIconsComeBackWithTheirPixelsAndTransparency) {
  Configure(true);
  table.Icons()->Add(Icon(16, [](int x, int y) -> std::uint32_t {
    // The diagonal is fully transparent and the rest opaque: x = 3, y = 5 gives 0xFF300050.
    return x == y ? 0 : 0xFF000000u | static_cast<std::uint32_t>(x * 16 << 16 | y * 16);
  }));
  // The left half has alpha 0x80, so a format that kept just a one-bit mask would fail the
  // comparison below.
  table.Icons()->Add(
      Icon(16, [](int x, int) -> std::uint32_t { return x < 8 ? 0x80FF0000u : 0xFF00FF00u; }));
  table.SaveImages = true;
  // With an icon list the leading 1 is the row's image index, not a cell; it must survive the
  // round trip too.
  table.AddRowText("1;a;b", -1, false);
  table.doSave(EmptyData, 0);
  const std::string saved(table.SaveStream()->Memory());

  // Gets no columns of its own, so what it shows comes from the saved bytes.
  TableContent other;
  other.Delimiter = ";";
  other.SmallIcons = true;
  other.IconSize = 16;
  InitContent(other);
  StreamSource from;
  TStream copy(saved);
  from.stream = &copy;
  other.Stream = from.Link();
  other.doLoad(EmptyData, 0);
  ASSERT_EQ(other.Icons()->Count(), 2);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(other.Icons()->Icon(i).argb, table.Icons()->Icon(i).argb);
  EXPECT_EQ(RowsOf(other), (std::vector<std::string>{"a|b"}));
  EXPECT_EQ(other.Grid().RowImage(0), 1);
}

TEST_F(StreamTable, LoadingReadsTextAndIconsFromTheStart) {
  Configure(true);
  std::string bytes = Container("X;Y\r\n1;2\r\n", Fixture("three_icons.ico"));
  stream = TStream(bytes);
  stream.Seek(bytes.size());  // wherever the stream stands, the container starts at 0
  table.doLoad(EmptyData, 0);
  // The loaded caption line replaces the A and B set by Configure.
  EXPECT_EQ(CaptionsOf(table), (std::vector<std::string>{"X", "Y"}));
  // The first field of a row is its image index, since the table has an icon list.
  EXPECT_EQ(RowsOf(table), (std::vector<std::string>{"2|"}));
  EXPECT_EQ(table.Icons()->Count(), 3);
  EXPECT_EQ(iconsLoaded.calls.size(), 1u);
  EXPECT_EQ(changes.calls.size(), 1u);
  EXPECT_EQ(view.repaints, 2);  // after the icons and after the rows
}

TEST_F(StreamTable, AnEmptyTextPartChangesNothingButTheIcons) {
  Configure(true);
  table.AddRowText("0;keep;me", -1, false);
  table.Icons()->Add(Icon(16, [](int, int) -> std::uint32_t { return 0xFFFFFFFFu; }));
  LoadFrom(Container("", Fixture("three_icons.ico")));
  EXPECT_EQ(RowsOf(table), (std::vector<std::string>{"keep|me"}));
  // Without that removal the count would be 1 + 3 = 4.
  EXPECT_EQ(table.Icons()->Count(), 3);  // the old icon was removed first
  EXPECT_EQ(iconsLoaded.calls.size(), 1u);
  EXPECT_TRUE(changes.calls.empty());
}

TEST_F(StreamTable, IconsAreOnlyReadIntoAnExistingIconList) {
  Configure(false);
  // One caption leaves one column, and without an icon list "x" is a cell instead of an image
  // index.
  LoadFrom(Container("A\r\nx\r\n", Fixture("three_icons.ico")));
  EXPECT_TRUE(iconsLoaded.calls.empty());
  EXPECT_EQ(RowsOf(table), (std::vector<std::string>{"x"}));
}

// All three loads run on the same table, so a single one that cleared it would lose the kept row.
TEST_F(StreamTable, NoStreamOrAnotherKindOfValueReadsNothing) {
  Configure(false);
  table.AddRowText("keep", -1, false);
  struct Text : TObj {
    void Value(TData& value, std::uint16_t) { MakeString(value, "not a stream"); }
  } text;
  source.stream = nullptr;
  table.doLoad(EmptyData, 0);
  table.Stream = MakeLink<&Text::Value>(0, &text);
  table.doLoad(EmptyData, 0);
  table.Stream = TLink{};
  table.doLoad(EmptyData, 0);
  EXPECT_EQ(RowsOf(table), (std::vector<std::string>{"keep|"}));
  EXPECT_TRUE(changes.calls.empty());
}

// A length larger than what remains is cut to the bytes present. With 1000 announced and
// "A\r\n7;x" there, A becomes the caption, 7 the image index and x the cell. In the last case the
// three text bytes hold just a caption, so the old row goes and none replaces it.
TEST_F(StreamTable, LengthFieldsNeverReachBeyondTheStream) {
  const struct {
    const char* name;
    // The cut length field is built with an explicit size, because its zero byte would otherwise
    // end the literal.
    std::string bytes;
    std::vector<std::string> rows;
    bool changed;
  } cases[] = {
      {"empty stream", "", {"kept|"}, false},
      {"cut length field", std::string("\x05\x00", 2), {"kept|"}, false},
      {"text longer than the stream", U32(1000) + "A\r\n7;x", {"x"}, true},
      {"icon part longer than the stream", U32(3) + "A\r\n" + U32(0xFFFFFFFF) + "ab", {}, true},
  };
  for (const auto& c : cases) {
    TableContent fresh;
    fresh.Delimiter = ";";
    fresh.SmallIcons = true;
    fresh.SetColumns("K\r\nL");
    InitContent(fresh);
    fresh.AddRowText("0;kept", -1, false);
    TStream bytes(c.bytes);
    StreamSource from;
    from.stream = &bytes;
    fresh.Stream = from.Link();
    Receiver changed;
    // Linked after the row is added, so just the load can raise the counted event.
    fresh.onChange = changed.Link();
    fresh.doLoad(EmptyData, 0);
    EXPECT_EQ(RowsOf(fresh), c.rows) << c.name;
    EXPECT_EQ(changed.calls.size(), c.changed ? 1u : 0u) << c.name;
  }
}

TEST(IconBlock, TheFixtureDecodesToItsPixels) {
  IconList icons(16, 0);
  ASSERT_EQ(icons.ReadIconFile(Fixture("three_icons.ico")), 3);
  const auto pixel = [&](int icon, int x, int y) { return icons.Icon(icon).argb[y * 16 + x]; };
  // 4 bits per pixel: palette entry (x + y) % 16, transparent on the diagonal.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const std::uint32_t i = static_cast<std::uint32_t>((x + y) % 16);
      // At x = 3, y = 5 the entry is 8: red 128, green 127, blue 8, so 0xFF807F08.
      EXPECT_EQ(pixel(0, x, y),
                x == y ? 0u : 0xFF000000u | (16 * i) << 16 | (255 - 16 * i) << 8 | i);
    }
  // 24 bits: red x * 16, green y * 16, blue 0x40; transparent on the other diagonal.
  EXPECT_EQ(pixel(1, 3, 5), 0xFF305040u);
  // Here x + y = 15, which puts the pixel on that diagonal.
  EXPECT_EQ(pixel(1, 0, 15), 0u);
  // 32 bits with their own alpha.
  EXPECT_EQ(pixel(2, 2, 3), 0xFF801810u);
  // Alpha 0x80 arrives as a partial value, not rounded to opaque or transparent.
  EXPECT_EQ(pixel(2, 9, 3), 0x80801848u);
  EXPECT_EQ(pixel(2, 9, 0), 0u);
}

// Icons read before the failure stay in the list, and later ones are not tried. A bad header
// therefore gives 0, a fault in the second icon gives 1 although the third is intact, and a cut in
// the last mask gives 2.
TEST(IconBlock, TheFirstFailedCheckEndsTheReading) {
  const std::string good = Fixture("three_icons.ico");
  // A 6-byte header precedes 16-byte entries, so the second entry starts at 22. A block cut to 20
  // bytes thus lacks even a whole first entry.
  const auto entry = [](int i) { return 6 + 16 * i; };
  // Joins the two low bytes of the entry's image offset, which is enough while images start below
  // 65536. The unsigned casts keep bytes from 0x80 up from turning negative.
  const auto image = [&](int i) {
    return static_cast<std::size_t>(static_cast<unsigned char>(good[entry(i) + 12])) |
           static_cast<std::size_t>(static_cast<unsigned char>(good[entry(i) + 13])) << 8;
  };
  const struct {
    const char* name;
    // Receives the offsets of the second directory entry and of the second image, so a case can
    // damage that icon and leave its neighbours whole.
    void (*mutate)(std::string&, std::size_t second, std::size_t secondImage);
    std::int32_t icons;
  } cases[] = {
      {"intact", [](std::string&, std::size_t, std::size_t) {}, 3},
      {"reserved not 0", [](std::string& b, std::size_t, std::size_t) { b[0] = 1; }, 0},
      {"type 2 (cursor) is accepted", [](std::string& b, std::size_t, std::size_t) { b[2] = 2; },
       3},
      {"type 3", [](std::string& b, std::size_t, std::size_t) { b[2] = 3; }, 0},
      {"no entries", [](std::string& b, std::size_t, std::size_t) { b[4] = 0; }, 0},
      {"more entries than the block holds",
       [](std::string& b, std::size_t, std::size_t) { b[4] = 9; }, 3},
      {"entry width 0", [](std::string& b, std::size_t e, std::size_t) { b[e] = 0; }, 1},
      {"entry height neither width nor twice",
       [](std::string& b, std::size_t e, std::size_t) { b[e + 1] = 17; }, 1},
      {"entry height twice the width",
       [](std::string& b, std::size_t e, std::size_t) { b[e + 1] = 32; }, 3},
      {"bitmap width differs",
       [](std::string& b, std::size_t, std::size_t i) { PutU32(b, i + 4, 15); }, 1},
      {"bitmap height odd",
       [](std::string& b, std::size_t, std::size_t i) { PutU32(b, i + 8, 31); }, 1},
      {"bitmap height equal to the width",
       [](std::string& b, std::size_t, std::size_t i) { PutU32(b, i + 8, 16); }, 3},
      {"image offset beyond the block",
       [](std::string& b, std::size_t e, std::size_t) { PutU32(b, e + 12, 0xFFFFFFF0); }, 1},
      {"compressed bitmap",
       [](std::string& b, std::size_t, std::size_t i) { PutU32(b, i + 16, 1); }, 1},
      {"unknown bit count", [](std::string& b, std::size_t, std::size_t i) { b[i + 14] = 3; }, 1},
      {"short header size", [](std::string& b, std::size_t, std::size_t i) { PutU32(b, i, 12); },
       1},
      {"block cut inside the last mask",
       [](std::string& b, std::size_t, std::size_t) { b.resize(b.size() - 1); }, 2},
      {"block cut inside the directory",
       [](std::string& b, std::size_t, std::size_t) { b.resize(20); }, 0},
  };
  for (const auto& c : cases) {
    std::string bytes = good;
    c.mutate(bytes, entry(1), image(1));
    IconList icons(16, 0);
    EXPECT_EQ(icons.ReadIconFile(bytes), c.icons) << c.name;
    // The list must agree with the returned number, so a rejected icon leaves no entry behind.
    EXPECT_EQ(icons.Count(), c.icons) << c.name;
  }
}

TEST(IconBlock, PalettesLargerThanTheirBitCountAreRejected) {
  std::string bytes = Fixture("three_icons.ico");
  // The first image directly follows the three directory entries, at 54; its colour count sits 32
  // bytes into the bitmap header.
  const std::size_t first = 6 + 3 * 16;
  PutU32(bytes, first + 32, 17);  // 17 colours for 4 bits per pixel
  IconList icons(16, 0);
  EXPECT_EQ(icons.ReadIconFile(bytes), 0);
  // Four bits address 16 colours, so 16 is the largest count accepted; restoring it shows that the
  // count alone caused the rejection.
  PutU32(bytes, first + 32, 16);
  EXPECT_EQ(icons.ReadIconFile(bytes), 3);
}

TEST(IconBlock, IconsOfAnotherSizeAreScaledToTheList) {
  IconList icons(16, 0);
  icons.Add(
      Icon(32, [](int x, int y) -> std::uint32_t { return x < 16 && y < 16 ? 0xFF0000FFu : 0u; }));
  ASSERT_EQ(icons.Count(), 1);
  EXPECT_EQ(icons.Icon(0).width, 16);
  EXPECT_EQ(icons.Icon(0).argb[0], 0xFF0000FFu);
  // The coloured quarter shrinks from 16 by 16 to 8 by 8 pixels, so the last pixel, index 255,
  // stays transparent.
  EXPECT_EQ(icons.Icon(0).argb[15 * 16 + 15], 0u);
  // An image whose pixel array does not match its stated 4 by 4 size is refused.
  EXPECT_FALSE(icons.Add(gui::IconImage{4, 4, {}}));
}

TEST(IconBlock, AnEmptyListWritesNoBlock) {
  IconList icons(16, 0);
  std::string out;
  // The false result is how a caller learns that there is no block; the output string stays empty.
  EXPECT_FALSE(icons.WriteIconFile(out));
  EXPECT_TRUE(out.empty());
}
