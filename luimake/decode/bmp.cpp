// BMP files, read here without a library: the 12-byte core header, OS/2's
// 16- to 64-byte one and Windows' 40, 52, 56, 108 and 124-byte ones; 1, 2, 4
// and 8-bit palettes, RLE8 and RLE4, 16 and 32 bits with or without bit-field
// masks, 24 bits; bottom-up or top-down. The file is in memory: each row is
// converted where it lies, top first, and only RLE is unpacked whole. Every
// offset and size is checked against the bytes there are, in 64-bit
// arithmetic. Where files disagree with the format, the pixels are what
// ImageMagick shows: a palette index past the palette's end, and a pixel an
// RLE bitmap never writes, take the palette's first colour.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "luimake/decode/formats.h"

namespace graypak {

namespace {

constexpr std::size_t kFileHeader = 14;
constexpr std::size_t kInfoAt = kFileHeader;

enum Compression : uint32_t {
  kRgb = 0,
  kRle8 = 1,
  kRle4 = 2,
  kBitFields = 3,
  kJpeg = 4,
  kPng = 5,
  kAlphaBitFields = 6,
};

uint32_t le16(std::span<const uint8_t> b, std::size_t at) {
  return b[at] | (static_cast<uint32_t>(b[at + 1]) << 8);
}
uint32_t le32(std::span<const uint8_t> b, std::size_t at) {
  return le16(b, at) | (le16(b, at + 2) << 16);
}

// One colour of a pixel under its bit-field mask, scaled to 8 bits.
struct Channel {
  uint32_t mask = 0;
  int shift = 0;
  uint32_t max = 0;  // the mask shifted down; 0 when there is no mask

  Channel() = default;
  explicit Channel(uint32_t m) : mask(m) {
    if (m != 0) {
      while (((m >> shift) & 1) == 0) {
        ++shift;
      }
      max = m >> shift;
    }
  }
  uint8_t operator()(uint32_t pixel) const {
    const uint32_t v = (pixel & mask) >> shift;
    if (max == 255) {
      return static_cast<uint8_t>(v);
    }
    if (max == 0) {
      return 0;
    }
    return static_cast<uint8_t>((uint64_t{v} * 255 + max / 2) / max);
  }
};

struct Bitmap {
  int64_t width = 0;
  int64_t height = 0;
  bool top_down = false;
  int bits = 0;
  uint32_t compression = kRgb;
  Channel red, green, blue, alpha;
  bool use_alpha = false;  // the alpha mask is set and some pixel has alpha
  // 256 entries, RGBA: the file's palette, then its first colour again.
  std::vector<std::array<uint8_t, 4>> palette;
  std::size_t data = 0;  // where the pixels start
  uint64_t stride = 0;   // bytes from one stored row to the next
  uint64_t row_bytes = 0;
};

std::string truncated(int64_t whole, int64_t rows) {
  return "truncated: " + std::to_string(whole) + " of " + std::to_string(rows) + " rows";
}

// Reads the headers, the masks and the palette; refuses a picture over the
// limit before anything else is looked at.
bool read_headers(std::span<const uint8_t> b, const DecodeLimits& limits, Bitmap& bmp,
                  std::string& error) {
  const std::string cut = "truncated: the file ends within its header";
  if (b.size() < kInfoAt + 4) {
    error = cut;
    return false;
  }
  const uint32_t info = le32(b, kInfoAt);
  const bool core = info == 12;
  const bool windows = info == 40 || info == 52 || info == 56 || info == 108 || info == 124;
  const bool os2 = !windows && info >= 16 && info <= 64;
  if (!core && !windows && !os2) {
    error = "damaged BMP: an information header of " + std::to_string(info) + " bytes";
    return false;
  }
  if (b.size() < kInfoAt + info) {
    error = cut;
    return false;
  }
  int64_t height = 0;
  uint32_t colors = 0;
  if (core) {
    bmp.width = le16(b, 18);
    height = le16(b, 20);
    bmp.bits = static_cast<int>(le16(b, 24));
  } else {
    bmp.width = static_cast<int32_t>(le32(b, 18));
    height = static_cast<int32_t>(le32(b, 22));
    bmp.bits = static_cast<int>(le16(b, 28));
    bmp.compression = info >= 20 ? le32(b, 30) : kRgb;
    colors = info >= 36 ? le32(b, 46) : 0;
  }
  bmp.top_down = height < 0;
  bmp.height = height < 0 ? -height : height;
  if (bmp.width <= 0 || bmp.height == 0) {
    error = "damaged BMP: its size is " + std::to_string(bmp.width) + "x" + std::to_string(height);
    return false;
  }
  if (bmp.width > limits.max_pixels / bmp.height || bmp.height > std::numeric_limits<int>::max()) {
    error = too_many_pixels(bmp.width, bmp.height, limits);
    return false;
  }

  const int bits = bmp.bits;
  if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
    error = "damaged BMP: " + std::to_string(bits) + " bits per pixel";
    return false;
  }
  const uint32_t c = bmp.compression;
  if (os2 && (c == 3 || c == 4)) {
    error = c == 3 ? "OS/2 BMP files in Huffman coding are not read"
                   : "OS/2 BMP files in 24-bit RLE are not read";
    return false;
  }
  if (c == kJpeg || c == kPng) {
    error = c == kJpeg ? "BMP files holding a JPEG are not read"
                       : "BMP files holding a PNG are not read";
    return false;
  }
  const bool fields = c == kBitFields || c == kAlphaBitFields;
  if ((c == kRle8 && bits != 8) || (c == kRle4 && bits != 4) ||
      (fields && bits != 16 && bits != 32) || c > kAlphaBitFields) {
    error = "damaged BMP: compression " + std::to_string(c) + " with " + std::to_string(bits) +
            " bits per pixel";
    return false;
  }

  // Masks: in the header from V2 on (alpha from V3 on), else in the 12 or
  // 16 bytes after it.
  std::size_t start = kInfoAt + info;
  if (fields) {
    std::size_t at = kInfoAt + 40;
    std::size_t masks = info >= 56 ? 4 : 3;
    if (info < 52) {
      masks = c == kAlphaBitFields ? 4 : 3;
      at = start;
      if (b.size() < start + masks * 4) {
        error = cut;
        return false;
      }
      start += masks * 4;
    }
    bmp.red = Channel(le32(b, at));
    bmp.green = Channel(le32(b, at + 4));
    bmp.blue = Channel(le32(b, at + 8));
    if (masks == 4) {
      bmp.alpha = Channel(le32(b, at + 12));
    }
  } else if (bits == 16) {
    bmp.red = Channel(0x7C00);
    bmp.green = Channel(0x03E0);
    bmp.blue = Channel(0x001F);
  } else if (bits == 32) {
    // The fourth byte is alpha, unless every pixel leaves it 0.
    bmp.red = Channel(0x00FF0000);
    bmp.green = Channel(0x0000FF00);
    bmp.blue = Channel(0x000000FF);
    bmp.alpha = Channel(0xFF000000);
  }

  // The palette runs up to the pixels (or to the end of the file when their
  // offset points inside the headers, where they are then taken to follow
  // it), as many entries as the header says or the depth allows.
  const uint64_t offset = le32(b, 10);
  if (offset > b.size()) {
    error = truncated(0, bmp.height);
    return false;
  }
  if (bits <= 8) {
    const std::size_t entry = core ? 3 : 4;
    uint64_t count = uint64_t{1} << bits;
    if (colors != 0 && colors < count) {
      count = colors;
    }
    const uint64_t end = offset >= start ? std::min<uint64_t>(offset, b.size()) : b.size();
    count = std::min<uint64_t>(count, end > start ? (end - start) / entry : 0);
    if (count == 0) {
      error = "damaged BMP: its palette is missing";
      return false;
    }
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t at = start + i * entry;
      bmp.palette.push_back({b[at + 2], b[at + 1], b[at], 255});
    }
    bmp.palette.resize(256, bmp.palette.front());
    if (offset < start) {
      start += count * entry;
    }
  }
  bmp.data =
      offset >= start ? static_cast<std::size_t>(std::min<uint64_t>(offset, b.size())) : start;
  const uint64_t row_bits = static_cast<uint64_t>(bmp.width) * bits;
  bmp.row_bytes = (row_bits + 7) / 8;
  bmp.stride = (row_bits + 31) / 32 * 4;
  return true;
}

// The stored rows whose pixel bytes are all there (the last may lack its
// padding).
int64_t whole_rows(const Bitmap& bmp, std::size_t size) {
  const uint64_t there = size - bmp.data;
  if (there < bmp.row_bytes) {
    return 0;
  }
  return static_cast<int64_t>(
      std::min<uint64_t>(bmp.height, (there - bmp.row_bytes) / bmp.stride + 1));
}

uint32_t pixel_at(const uint8_t* p, int bits) {
  return bits == 16 ? p[0] | (p[1] << 8)
                    : p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Whether the alpha mask is in use: some pixel has a bit of it set.
bool alpha_used(std::span<const uint8_t> b, const Bitmap& bmp, bool& some_below) {
  bool used = false;
  const int step = bmp.bits / 8;
  for (int64_t y = 0; y < bmp.height; ++y) {
    const uint8_t* row = b.data() + bmp.data + static_cast<std::size_t>(y) * bmp.stride;
    for (int64_t x = 0; x < bmp.width; ++x) {
      const uint32_t p = pixel_at(row + x * step, bmp.bits);
      used = used || (p & bmp.alpha.mask) != 0;
      some_below = some_below || bmp.alpha(p) < 255;
    }
  }
  return used;
}

// One stored row to RGBA.
void convert_row(const uint8_t* in, const Bitmap& bmp, std::span<uint8_t> out) {
  const int64_t width = bmp.width;
  uint8_t* o = out.data();
  switch (bmp.bits) {
    case 1:
    case 2:
    case 4: {
      const int bits = bmp.bits;
      const int per_byte = 8 / bits;
      const unsigned mask = (1U << bits) - 1;
      for (int64_t x = 0; x < width; ++x) {
        const int shift = 8 - bits * (1 + static_cast<int>(x % per_byte));
        const auto& c = bmp.palette[(in[x / per_byte] >> shift) & mask];
        std::copy(c.begin(), c.end(), o + x * 4);
      }
      break;
    }
    case 8:
      for (int64_t x = 0; x < width; ++x) {
        const auto& c = bmp.palette[in[x]];
        std::copy(c.begin(), c.end(), o + x * 4);
      }
      break;
    case 24:
      for (int64_t x = 0; x < width; ++x) {
        o[x * 4] = in[x * 3 + 2];
        o[x * 4 + 1] = in[x * 3 + 1];
        o[x * 4 + 2] = in[x * 3];
        o[x * 4 + 3] = 255;
      }
      break;
    default: {
      const int step = bmp.bits / 8;
      for (int64_t x = 0; x < width; ++x) {
        const uint32_t p = pixel_at(in + x * step, bmp.bits);
        o[x * 4] = bmp.red(p);
        o[x * 4 + 1] = bmp.green(p);
        o[x * 4 + 2] = bmp.blue(p);
        o[x * 4 + 3] = bmp.use_alpha ? bmp.alpha(p) : 255;
      }
    }
  }
}

// Unpacks RLE8 or RLE4 into one palette index a pixel, stored rows in file
// order. Returns the rows left whole: all of them when the bitmap ends (its
// end code, or the last row done), fewer when the bytes run out first.
// Pixels past a row's end are dropped.
int64_t unpack_rle(std::span<const uint8_t> in, bool four, int64_t width, int64_t height,
                   std::vector<uint8_t>& out) {
  int64_t x = 0;
  int64_t y = 0;
  std::size_t i = 0;
  auto whole = [&] { return y + (x >= width ? 1 : 0); };
  auto put = [&](int64_t k, uint8_t v) {
    if (x < width) {
      out[static_cast<std::size_t>(y * width + x)] =
          four ? static_cast<uint8_t>(k % 2 == 0 ? v >> 4 : v & 15) : v;
    }
    ++x;
  };
  while (y < height) {
    if (in.size() - i < 2) {
      return whole();
    }
    const uint8_t n = in[i];
    const uint8_t v = in[i + 1];
    i += 2;
    if (n > 0) {
      for (int64_t k = 0; k < n; ++k) {
        put(k, v);
      }
      continue;
    }
    if (v == 0) {  // end of the row
      x = 0;
      ++y;
    } else if (v == 1) {  // end of the bitmap
      return height;
    } else if (v == 2) {  // move right and up
      if (in.size() - i < 2) {
        return whole();
      }
      x += in[i];
      y += in[i + 1];
      i += 2;
    } else {  // v pixels as they are, padded to 16 bits
      const std::size_t bytes = four ? (v + 1) / 2 : v;
      if (in.size() - i < bytes) {
        return whole();
      }
      for (int64_t k = 0; k < v; ++k) {
        put(k,
            four ? in[i + static_cast<std::size_t>(k / 2)] : in[i + static_cast<std::size_t>(k)]);
      }
      i = std::min(in.size(), i + bytes + bytes % 2);
    }
  }
  return height;
}

}  // namespace

bool decode_bmp(std::span<const uint8_t> bytes, const DecodeLimits& limits, DecodeTarget& target,
                std::string& error) {
  Bitmap bmp;
  if (!read_headers(bytes, limits, bmp, error)) {
    return false;
  }
  const bool rle = bmp.compression == kRle8 || bmp.compression == kRle4;
  const auto row_size = static_cast<std::size_t>(bmp.width) * 4;
  // Rows stored as they are: a file cut short is known from its size.
  bool some_below = false;
  if (!rle) {
    const int64_t whole = whole_rows(bmp, bytes.size());
    if (whole < bmp.height) {
      error = truncated(whole, bmp.height);
      return false;
    }
    if (bmp.alpha.mask != 0) {
      bmp.use_alpha = alpha_used(bytes, bmp, some_below);
    }
  }
  const auto unpacked = rle ? static_cast<std::size_t>(bmp.width * bmp.height) : 0;

  PictureInfo info;
  info.kind = "BMP";
  info.width = static_cast<int>(bmp.width);
  info.height = static_cast<int>(bmp.height);
  info.alpha = bmp.use_alpha && some_below;
  info.memory = static_cast<int64_t>(row_size + unpacked + bmp.palette.size() * 4) + 1024;
  int shrink = 1;
  if (!target.header(info, shrink, error)) {
    return false;
  }
  std::vector<uint8_t> indexes;
  if (rle) {
    indexes.assign(unpacked, 0);
    const int64_t whole = unpack_rle(bytes.subspan(bmp.data), bmp.compression == kRle4, bmp.width,
                                     bmp.height, indexes);
    if (whole < bmp.height) {
      error = truncated(whole, bmp.height);
      return false;
    }
  }
  if (!target.frame(0, info.width, info.height, 0)) {
    return true;
  }
  std::vector<uint8_t> row(row_size);
  for (int64_t y = 0; y < bmp.height; ++y) {
    const int64_t stored = bmp.top_down ? y : bmp.height - 1 - y;
    if (rle) {
      const uint8_t* in = indexes.data() + static_cast<std::size_t>(stored * bmp.width);
      for (int64_t x = 0; x < bmp.width; ++x) {
        const auto& c = bmp.palette[in[x]];
        std::copy(c.begin(), c.end(), row.data() + x * 4);
      }
    } else {
      convert_row(bytes.data() + bmp.data + static_cast<std::size_t>(stored) * bmp.stride, bmp,
                  row);
    }
    target.row(row);
  }
  return true;
}

}  // namespace graypak
