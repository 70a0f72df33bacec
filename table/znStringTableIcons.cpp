/*
 * Keeps a list of square icons of one size and converts between it and icon-file blocks. When
 * reading, LocateImage validates an entry's headers and computes where palette, colours and mask
 * lie, DecodeImage turns them into top-down ARGB pixels, and Add scales the result to the list's
 * size. DecodeImage and the Reader getters do not test bounds, so those checks have to come first.
 * Writing emits uncompressed 32-bit images, each with a mask derived from its alpha.
 */
#include "table/znStringTableIcons.h"

#include <algorithm>
#include <cstddef>
#include <optional>

namespace stringtable {

namespace {

constexpr std::size_t kDirectorySize = 6;
constexpr std::size_t kEntrySize = 16;
constexpr std::size_t kInfoHeaderSize = 40;
constexpr std::uint32_t kUncompressed = 0;

// Little-endian fields of a byte block; every read is checked against the block's end.
class Reader {
 public:
  explicit Reader(std::string_view block) : block_(block) {}
  bool Has(std::size_t offset, std::size_t count) const {
    // Subtracting after the first test avoids the wrap that `offset + count` could suffer: with
    // 100 bytes, offset 90 and count 20, 20 exceeds the remaining 10.
    return offset <= block_.size() && count <= block_.size() - offset;
  }
  std::uint32_t U8(std::size_t at) const { return Byte(at); }
  std::uint32_t U16(std::size_t at) const { return Byte(at) | Byte(at + 1) << 8; }
  std::uint32_t U32(std::size_t at) const { return U16(at) | U16(at + 2) << 16; }
  std::int32_t I32(std::size_t at) const { return static_cast<std::int32_t>(U32(at)); }

 private:
  std::uint32_t Byte(std::size_t at) const { return static_cast<unsigned char>(block_[at]); }
  std::string_view block_;
};

class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}
  void U8(std::uint32_t v) { out_.push_back(static_cast<char>(v & 0xFF)); }
  void U16(std::uint32_t v) {
    U8(v);
    U8(v >> 8);
  }
  void U32(std::uint32_t v) {
    U16(v & 0xFFFF);
    U16(v >> 16);
  }

 private:
  std::string& out_;
};

std::size_t RowBytes(std::size_t width, std::size_t bitsPerPixel) {
  // 17 pixels of 1 bit take (17 + 31) / 32 * 4 = 4 bytes, 33 pixels take 8.
  return (width * bitsPerPixel + 31) / 32 * 4;  // rows of a bitmap are padded to 4 bytes
}

bool MaskBit(const unsigned char* row, std::size_t x) {
  return (row[x / 8] >> (7 - x % 8)) & 1;
}

// The parts of one image of an icon file, located and checked.
struct ImageLayout {
  std::size_t size;  // width and height of the icon
  std::size_t bitsPerPixel;
  std::size_t palette;  // offset of the colour table
  std::size_t paletteCount;
  std::size_t colour;  // offset of the colour bitmap
  std::size_t mask;    // offset of the mask
};

bool ValidBitCount(std::size_t bits) {
  return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

std::optional<ImageLayout> LocateImage(const Reader& in, std::size_t entry) {
  if (!in.Has(entry, kEntrySize)) return std::nullopt;
  const std::size_t width = in.U8(entry);
  const std::size_t height = in.U8(entry + 1);
  if (width == 0 || (height != width && height != 2 * width)) return std::nullopt;
  const std::size_t at = in.U32(entry + 12);
  if (!in.Has(at, kInfoHeaderSize)) return std::nullopt;
  const std::size_t headerSize = in.U32(at);
  const std::int32_t bitmapWidth = in.I32(at + 4);
  const std::int32_t bitmapHeight = in.I32(at + 8);
  const std::size_t bits = in.U16(at + 14);
  const std::uint32_t compression = in.U32(at + 16);
  const std::size_t coloursUsed = in.U32(at + 32);
  // The 40 fixed bytes were checked before the fields were read; a longer header must fit too,
  // because the palette starts behind it.
  if (headerSize < kInfoHeaderSize || !in.Has(at, headerSize)) return std::nullopt;
  const auto w = static_cast<std::int64_t>(width);
  // An icon's bitmap height normally counts the colour rows and the mask together, hence twice the
  // width; a negative, top-down height matches neither value.
  if (bitmapWidth != w || (bitmapHeight != w && bitmapHeight != 2 * w)) return std::nullopt;
  if (!ValidBitCount(bits) || compression != kUncompressed) return std::nullopt;

  ImageLayout image{width, bits, at + headerSize, 0, 0, 0};
  if (bits <= 8) {
    const std::size_t full = std::size_t{1} << bits;
    if (coloursUsed > full) return std::nullopt;
    image.paletteCount = coloursUsed ? coloursUsed : full;
  }
  // A 16-pixel, 4-bit image with a 40-byte header at 22 and a full palette has the palette at 62,
  // the colours at 126 and the mask at 254.
  image.colour = image.palette + image.paletteCount * 4;
  image.mask = image.colour + RowBytes(width, bits) * width;
  // The parts follow each other, so a mask that ends inside the block proves that palette and
  // colours do as well.
  if (!in.Has(image.mask, RowBytes(width, 1) * width)) return std::nullopt;
  return image;
}

// Straight 0xAARRGGBB pixels of a checked image, rows top to bottom.
gui::IconImage DecodeImage(std::string_view block, const ImageLayout& image) {
  const Reader in(block);
  const std::size_t n = image.size;
  const auto* bytes = reinterpret_cast<const unsigned char*>(block.data());
  auto paletteColour = [&](std::size_t index) -> std::uint32_t {
    // An index past a shortened palette gives black instead of a read outside it; the fourth byte
    // of an entry is not alpha and is dropped.
    return index < image.paletteCount ? in.U32(image.palette + index * 4) & 0xFFFFFF : 0;
  };
  gui::IconImage icon{static_cast<int>(n), static_cast<int>(n), std::vector<std::uint32_t>(n * n)};
  bool anyAlpha = false;
  for (std::size_t y = 0; y < n; ++y) {
    // Bitmaps are stored bottom row first.
    const unsigned char* row = bytes + image.colour + (n - 1 - y) * RowBytes(n, image.bitsPerPixel);
    for (std::size_t x = 0; x < n; ++x) {
      std::uint32_t argb = 0;
      switch (image.bitsPerPixel) {
        case 32:
          argb = row[x * 4] | row[x * 4 + 1] << 8 | row[x * 4 + 2] << 16 |
                 static_cast<std::uint32_t>(row[x * 4 + 3]) << 24;
          anyAlpha = anyAlpha || (argb >> 24) != 0;
          break;
        case 24:
          argb = row[x * 3] | row[x * 3 + 1] << 8 | row[x * 3 + 2] << 16;
          break;
        case 16: {
          const std::uint32_t v = row[x * 2] | row[x * 2 + 1] << 8;  // x1r5g5b5
          const std::uint32_t r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
          // Repeating the top bits widens 5 bits to the full 8-bit range: 31 becomes 248 | 7 =
          // 255, 16 becomes 132.
          argb = (r << 3 | r >> 2) << 16 | (g << 3 | g >> 2) << 8 | (b << 3 | b >> 2);
          break;
        }
        default: {
          const std::size_t bits = image.bitsPerPixel;
          const std::size_t bit = x * bits;
          // For 4 bits and x = 3 the bit offset is 12: byte 1, shift 0, so the low half of the
          // byte.
          const std::size_t index = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
          argb = paletteColour(index);
          break;
        }
      }
      icon.argb[y * n + x] = argb;
    }
  }
  // The mask decides what is transparent, except for 32-bit images that carry their own alpha.
  for (std::size_t y = 0; y < n; ++y) {
    // This needs a pass of its own, since `anyAlpha` is known only after the last pixel is read.
    const unsigned char* mask = bytes + image.mask + (n - 1 - y) * RowBytes(n, 1);
    for (std::size_t x = 0; x < n; ++x) {
      std::uint32_t& p = icon.argb[y * n + x];
      if (image.bitsPerPixel == 32 && anyAlpha) {
        // Partly transparent pixels keep their alpha; a masked one with alpha 0 also loses its
        // leftover colour.
        if (MaskBit(mask, x) && (p >> 24) == 0) p = 0;
      } else {
        p = MaskBit(mask, x) ? 0 : (p & 0xFFFFFF) | 0xFF000000u;
      }
    }
  }
  return icon;
}

gui::IconImage Scaled(const gui::IconImage& icon, int size) {
  gui::IconImage out{
      size, size,
      std::vector<std::uint32_t>(static_cast<std::size_t>(size) * static_cast<std::size_t>(size))};
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      // Samples one source pixel without blending: from 32 to 16 pixels, x = 5 reads column 10. As
      // x is below `size`, the result stays below the source width.
      const int sx = x * icon.width / size;
      const int sy = y * icon.height / size;
      out.argb[static_cast<std::size_t>(y * size + x)] =
          icon.argb[static_cast<std::size_t>(sy * icon.width + sx)];
    }
  return out;
}

}  // namespace

IconList::IconList(int iconSize, std::uint32_t backgroundColour)
    : size_(std::max(iconSize, 1)), background_(backgroundColour) {}

bool IconList::Add(const gui::IconImage& icon) {
  const bool usable = icon.width > 0 && icon.height > 0 &&
                      icon.argb.size() == static_cast<std::size_t>(icon.width) *
                                              static_cast<std::size_t>(icon.height);
  if (!usable) return false;
  // Every stored icon ends up exactly `size_` square, which WriteIconFile relies on.
  if (icon.width == size_ && icon.height == size_)
    icons_.push_back(icon);
  else
    icons_.push_back(Scaled(icon, size_));
  return true;
}

bool IconList::WriteIconFile(std::string& out) const {
  // An icon file entry holds the size in one byte, and 0 there means something else.
  if (icons_.empty() || size_ > 255) return false;
  const auto n = static_cast<std::size_t>(size_);
  const std::size_t colourBytes = RowBytes(n, 32) * n;
  const std::size_t maskBytes = RowBytes(n, 1) * n;
  const std::size_t imageBytes = kInfoHeaderSize + colourBytes + maskBytes;

  // Built apart from `out`, because image offsets count from the start of the block and `out` may
  // already hold other bytes.
  std::string block;
  Writer w(block);
  w.U16(0);  // reserved
  w.U16(1);  // icons
  w.U16(static_cast<std::uint32_t>(icons_.size()));
  for (std::size_t i = 0; i < icons_.size(); ++i) {
    w.U8(static_cast<std::uint32_t>(n));
    w.U8(static_cast<std::uint32_t>(n));
    w.U8(0);   // no palette
    w.U8(0);   // reserved
    w.U16(1);  // planes
    w.U16(32);
    w.U32(static_cast<std::uint32_t>(imageBytes));
    // Images follow the whole directory: two 16-pixel icons of 40 + 1024 + 64 = 1128 bytes start
    // at 6 + 32 = 38 and at 1166.
    w.U32(static_cast<std::uint32_t>(kDirectorySize + kEntrySize * icons_.size() + i * imageBytes));
  }
  for (const gui::IconImage& icon : icons_) {
    w.U32(kInfoHeaderSize);
    w.U32(static_cast<std::uint32_t>(n));
    w.U32(static_cast<std::uint32_t>(2 * n));  // colour bitmap and mask, one above the other
    w.U16(1);
    w.U16(32);
    w.U32(kUncompressed);
    w.U32(static_cast<std::uint32_t>(colourBytes + maskBytes));
    for (int k = 0; k < 4; ++k) w.U32(0);  // resolution and colour counts
    // Runs from n - 1 down to 0, bottom row first, as DecodeImage expects.
    for (std::size_t y = n; y-- > 0;)
      for (std::size_t x = 0; x < n; ++x) w.U32(icon.argb[y * n + x]);
    for (std::size_t y = n; y-- > 0;) {
      std::string row(RowBytes(n, 1), '\0');
      // Marks fully transparent pixels, highest bit first as MaskBit reads them: x = 10 sets 0x20
      // in byte 1.
      for (std::size_t x = 0; x < n; ++x)
        if ((icon.argb[y * n + x] >> 24) == 0) row[x / 8] |= static_cast<char>(0x80 >> (x % 8));
      block += row;
    }
  }
  out += block;
  return true;
}

std::int32_t IconList::ReadIconFile(std::string_view block) {
  const Reader in(block);
  if (!in.Has(0, kDirectorySize)) return 0;
  const std::uint32_t type = in.U16(2);
  const std::size_t count = in.U16(4);
  // Type 1 is an icon file, type 2 a cursor file, whose entries differ just in fields that are not
  // read here.
  if (in.U16(0) != 0 || (type != 1 && type != 2) || count == 0) return 0;
  std::int32_t added = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::optional<ImageLayout> image = LocateImage(in, kDirectorySize + i * kEntrySize);
    // The first image that fails ends the reading; those added before it stay and are counted.
    if (!image) break;
    if (!Add(DecodeImage(block, *image))) break;
    ++added;
  }
  return added;
}

}  // namespace stringtable
