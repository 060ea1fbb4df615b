// luimake's decoders: the format chosen by the first bytes; per format, files
// of every kind made here (PNG with libspng's encoder, GIF with giflib's,
// BMP and PNM written byte by byte) decoding to the pixels they were made
// from; files cut short refused with the rows that were whole; pictures over
// the pixel limit refused from their header.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <spng.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "luimake/decode/decode.h"
#include "luimake/decode/formats.h"

namespace {

using namespace graypak;
using Bytes = std::vector<uint8_t>;
using namespace std::string_literals;

// Copies each char as one byte, NULs included. Cases that need a NUL byte use the s suffix or an
// explicit length; a plain literal would stop at its first NUL when it becomes a std::string.
Bytes bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

// A target that keeps what it is given and checks the order of the calls:
// the header first, then each frame and exactly its height of rows, each
// width x 4 bytes.
struct Collect : DecodeTarget {
  // One frame as the decoder announced it; rgba grows row by row until it holds width x height x 4
  // bytes.
  struct Frame {
    int index, width, height, delay;
    Bytes rgba;
  };
  // Counts header() calls; post-increment makes only the second and later calls record a fault.
  int headers = 0;
  // The last PictureInfo received; tests read kind, width, height, frames, alpha and memory from
  // it.
  PictureInfo info;
  std::vector<Frame> frames;
  // Every broken ordering rule as text. decode() expects this to be empty after every decode,
  // refused ones included.
  std::vector<std::string> faults;
  // Once this many frames are stored, frame() answers false. SIZE_MAX never refuses; 1 keeps only
  // the first frame.
  std::size_t max_frames = SIZE_MAX;
  // header()'s answer. When false it also sets the error to "no thanks", which
  // TheLimitAndTheTargetsNoAreHeld expects decode_picture to pass back unchanged.
  bool accept = true;

  // The decoder is expected to offer shrink as 1; this target never changes it, so it stays 1.
  bool header(const PictureInfo& i, int& shrink, std::string& error) override {
    if (headers++ > 0) {
      faults.push_back("header twice");
    }
    if (shrink != 1) {
      faults.push_back("shrink not 1");
    }
    info = i;
    if (!accept) {
      error = "no thanks";
    }
    return accept;
  }
  // Checks the previous frame's row count first, so a frame left short before the next begins is
  // caught here and not only at the end.
  bool frame(int index, int width, int height, int delay_ms) override {
    if (headers == 0) {
      faults.push_back("frame before header");
    }
    close_frame();
    // The close_frame above has already run, so the refused frame's predecessor is still checked.
    // Returning false is how the first-frame-only target in FramesAreCompositedWithTheirDisposals
    // stops the decode.
    if (frames.size() >= max_frames) {
      return false;
    }
    // Indexes must run 0, 1, 2, ... in step with the frames stored so far.
    if (index != static_cast<int>(frames.size())) {
      faults.push_back("frame index " + std::to_string(index));
    }
    frames.push_back({index, width, height, delay_ms, {}});
    return true;
  }
  // Each row must be width x 4 bytes, e.g. 16 bytes for a 4-pixel-wide frame.
  void row(std::span<const uint8_t> rgba) override {
    if (frames.empty()) {
      faults.push_back("row before frame");
      return;
    }
    Frame& f = frames.back();
    if (rgba.size() != static_cast<std::size_t>(f.width) * 4) {
      faults.push_back("row of " + std::to_string(rgba.size()) + " bytes");
    }
    // Checked before the insert: a row that arrives when the frame already holds all its bytes (32
    // for a 4 x 2 frame) is one too many, though it is still appended.
    if (f.rgba.size() >= static_cast<std::size_t>(f.width) * f.height * 4) {
      faults.push_back("too many rows");
    }
    f.rgba.insert(f.rgba.end(), rgba.begin(), rgba.end());
  }
  // Checks that the frame handed out last got all its rows.
  void close_frame() {
    // Only the last frame needs this call from outside, since frame() checks each earlier one as
    // the next begins.
    if (!frames.empty() &&
        frames.back().rgba.size() !=
            static_cast<std::size_t>(frames.back().width) * frames.back().height * 4) {
      faults.push_back("frame " + std::to_string(frames.back().index) + " short of rows");
    }
  }
  // Whole rows handed out over all frames. For two 2 x 2 GIF frames that is 4, the count the "GIF
  // without its trailer" case expects.
  std::size_t rows() const {
    std::size_t n = 0;
    for (const Frame& f : frames) {
      n += f.rgba.size() / (static_cast<std::size_t>(f.width) * 4);
    }
    return n;
  }
};

// One decode's outcome: the return value, the error text and the target that collected the calls.
struct Decoded {
  bool ok = false;
  std::string error;
  Collect got;
};

// Decodes into a fresh Collect with the given limits (none by default). It expects non-empty error
// text exactly when the decode fails, and no ordering faults in either case.
Decoded decode(const Bytes& file, DecodeLimits limits = {}) {
  Decoded d;
  d.ok = decode_picture(file, limits, d.got, d.error);
  if (d.ok) {
    // Only on success: a refused decode may stop in the middle of a frame, and that must not count
    // as a fault.
    d.got.close_frame();
    EXPECT_TRUE(d.error.empty()) << d.error;
  } else {
    EXPECT_FALSE(d.error.empty());
  }
  // Runs after close_frame, so a short last frame of a successful decode shows up here.
  EXPECT_EQ(d.got.faults, std::vector<std::string>{});
  return d;
}

// A picture's pixels as RGBA, from 0xRRGGBBAA values.
Bytes rgba(std::initializer_list<uint32_t> pixels) {
  // Splits each 0xRRGGBBAA value into its four bytes, e.g. 0xFF000088 gives FF 00 00 88.
  Bytes out;
  for (const uint32_t p : pixels) {
    out.insert(out.end(), {static_cast<uint8_t>(p >> 24), static_cast<uint8_t>(p >> 16),
                           static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p)});
  }
  return out;
}

// "truncated: N of M rows", as numbers; false when the message is not that.
bool rows_whole(const std::string& error, long& whole, long& rows) {
  // The pattern is anchored only at the start, so trailing text after "rows" still matches.
  std::smatch m;
  static const std::regex form("^truncated: ([0-9]+) of ([0-9]+) rows");
  if (!std::regex_search(error, m, form)) {
    return false;
  }
  // Both groups are digits only, so stol always has a number to read here.
  whole = std::stol(m[1]);
  rows = std::stol(m[2]);
  return true;
}

// Reads four bytes at p as a big-endian value, the form of PNG chunk lengths; the caller keeps p
// at least four bytes from the end.
uint32_t be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
// Appends v big-endian, as PNG chunk lengths, sizes and CRCs are stored.
void put_be32(Bytes& b, uint32_t v) {
  b.insert(b.end(), {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                     static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
}
// Appends the low n bytes of v, least significant first; e.g. v 12 with n 2 gives 0C 00.
void put_le(Bytes& b, uint32_t v, int n) {
  for (int i = 0; i < n; ++i) {
    b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
}

// ---------------------------------------------------------------- sniffing

TEST(Sniff, FirstBytesChooseTheKindAndNothingElseDoes) {
  // An empty kind means sniff_kind must not recognise the bytes. Among them are a PNG signature
  // cut to four bytes, a RIFF that is not WEBP, P8, and a P6 followed by a letter rather than
  // white space.
  const struct {
    std::string bytes;
    std::string_view kind;
  } cases[] = {
      {"\x89PNG\r\n\x1A\n....", "PNG"},
      {"\xFF\xD8\xFF\xE0", "JPEG"},
      {"GIF87a..", "GIF"},
      {"GIF89a..", "GIF"},
      {"RIFF\x10\0\0\0WEBPVP8 "s, "WebP"},
      {"BM\x36\0\0\0"s, "BMP"},
      {"P1\n", "PNM"},
      {"P4 ", "PNM"},
      {"P6\r", "PNM"},
      {"P7\n", "PNM"},
      {"II*\0"s, "TIFF"},
      {"MM\0*"s, "TIFF"},
      {"GIF88a..", ""},
      {"RIFF\x10\0\0\0WAVEfmt "s, ""},
      {"P8\n", ""},
      {"P6x", ""},
      {"\x89PNG", ""},
      {"hello", ""},
  };
  // Unrecognised inputs are also decoded, to check the refusal text and that header() is never
  // reached.
  for (const auto& c : cases) {
    const Bytes b = bytes_of(c.bytes);
    EXPECT_EQ(sniff_kind(b), c.kind) << c.bytes;
    if (c.kind.empty()) {
      const Decoded d = decode(b);
      EXPECT_EQ(d.error, "not a PNG, JPEG, GIF, BMP, PNM, WebP or TIFF picture") << c.bytes;
      EXPECT_EQ(d.got.headers, 0);
    }
  }
  // An empty file gets its own message rather than the one for unknown formats.
  EXPECT_EQ(decode({}).error, "the file is empty");
}

// ---------------------------------------------------------------- PNG

struct PngKind {
  const char* name;
  // Colour type codes as the PNG standard numbers them: 0 gray, 2 RGB, 3 palette, 4 gray with
  // alpha, 6 RGBA.
  uint8_t color;  // PNG colour type
  uint8_t depth;
  bool interlace;
  // Adds a tRNS chunk. For a palette it gives the odd entries alpha 100; otherwise it names one
  // gray or one RGB value as fully transparent.
  bool trns;
};

// Samples per pixel. Gray and palette both fall to the default of 1.
int png_channels(uint8_t color) {
  switch (color) {
    case SPNG_COLOR_TYPE_TRUECOLOR:
      return 3;
    case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA:
      return 2;
    case SPNG_COLOR_TYPE_TRUECOLOR_ALPHA:
      return 4;
    default:
      return 1;
  }
}

struct PngPicture {
  Bytes file;
  Bytes expected;  // RGBA
};

// A w x h PNG of kind `k` whose samples cycle through the values its depth
// holds, and the RGBA it shows: low depths scaled up exactly, 16-bit samples
// are 8-bit values times 257, the palette a ramp of colours, tRNS making one
// gray, one colour or the odd palette entries transparent.
PngPicture make_png(const PngKind& k, uint32_t w, uint32_t h) {
  // Palette pictures have one channel, an index into the PLTE built below.
  const int channels = png_channels(k.color);
  const bool palette = k.color == SPNG_COLOR_TYPE_INDEXED;
  // 16-bit pictures generate 8-bit values here and widen them by 257 when packing, so their
  // samples also stop at 255.
  const uint32_t top = k.depth == 16 ? 255 : (1U << k.depth) - 1;  // largest sample
  std::vector<uint32_t> samples(std::size_t{w} * h * channels);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // A spread of values that wraps at the depth's range. For depth 1 the first samples are 0, 1,
    // 0, 1, 0, then 1 (i = 5 gives 35 + 1 = 36, even... 36 % 2 = 0), so the 1-bit pattern is 0, 1,
    // 0, 1, 0, 0.
    samples[i] = (i * 7 + i / 5) % (top + 1);
  }
  // For low depths, v times 255 over top, e.g. depth 2 sample 2 gives 170. For 16 bits v is
  // already the 8-bit value, since v x 257 / 257 = v.
  auto level = [&](uint32_t v) { return static_cast<uint8_t>(k.depth == 16 ? v : v * 255 / top); };
  // The casts wrap at 256; e.g. entry 3 is (39, 252, 47), since 303 - 256 = 47.
  auto palette_color = [](uint32_t i) {
    return std::array<uint8_t, 3>{static_cast<uint8_t>(i * 13), static_cast<uint8_t>(255 - i),
                                  static_cast<uint8_t>(i * 101)};
  };
  // Taken from pixel 1's own samples (sample 1 for gray, samples 3 to 5 for RGB), so the
  // transparent colour does occur in the picture.
  const uint32_t clear_gray = samples[1];
  const std::array<uint32_t, 3> clear_rgb = {samples[3], samples[4], samples[5]};

  PngPicture pic;
  for (std::size_t p = 0; p < std::size_t{w} * h; ++p) {
    const uint32_t* s = &samples[p * channels];
    uint8_t r, g, b, a = 255;
    if (palette) {
      const auto c = palette_color(s[0]);
      r = c[0], g = c[1], b = c[2];
      // Must match the type3_alpha values written below: odd indexes 100, even 255.
      a = k.trns && s[0] % 2 == 1 ? 100 : 255;
    } else if (channels <= 2) {
      r = g = b = level(s[0]);
      // Compares unwidened samples. At 16 bits both the pixel and the tRNS value are these values
      // times 257, so equality carries over.
      a = channels == 2 ? level(s[1]) : (k.trns && s[0] == clear_gray ? 0 : 255);
    } else {
      r = level(s[0]), g = level(s[1]), b = level(s[2]);
      const bool clear = s[0] == clear_rgb[0] && s[1] == clear_rgb[1] && s[2] == clear_rgb[2];
      // RGB with tRNS is transparent only where all three samples equal pixel 1's.
      a = channels == 4 ? level(s[3]) : (k.trns && clear ? 0 : 255);
    }
    pic.expected.insert(pic.expected.end(), {r, g, b, a});
  }

  // The samples as PNG stores them: packed from the high bit, 16-bit ones
  // in host order (libspng's SPNG_FMT_PNG).
  const std::size_t row_bytes = (std::size_t{w} * channels * k.depth + 7) / 8;
  // Rows are whole bytes: 13 pixels of 1-bit gray take (13 + 7) / 8 = 2 bytes, 13 of 16-bit RGB
  // take 78. Zeroed because low depths OR their bits in.
  Bytes image(row_bytes * h, 0);
  for (uint32_t y = 0; y < h; ++y) {
    uint8_t* row = image.data() + std::size_t{y} * row_bytes;
    for (std::size_t i = 0; i < std::size_t{w} * channels; ++i) {
      const uint32_t v = samples[(std::size_t{y} * w * channels) + i];
      if (k.depth == 16) {
        // Times 257 maps 0..255 exactly onto 0..65535, e.g. 128 becomes 0x8080.
        const uint16_t wide = static_cast<uint16_t>(v * 257);
        std::memcpy(row + i * 2, &wide, 2);
      } else if (k.depth == 8) {
        row[i] = static_cast<uint8_t>(v);
      } else {
        const std::size_t bit = i * k.depth;
        // The first sample takes the highest bits. E.g. depth 2, i = 1 starts at bit 2 and is
        // shifted left by 8 - 2 - 2 = 4.
        row[bit / 8] |= static_cast<uint8_t>(v << (8 - k.depth - bit % 8));
      }
    }
  }

  // The encoder writes into its own memory buffer, fetched below with spng_get_png_buffer.
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  // Width, height, bit depth, colour type, compression 0, filter 0, and interlace 1 for Adam7.
  spng_ihdr ihdr{w, h, k.depth, k.color, 0, 0, static_cast<uint8_t>(k.interlace ? 1 : 0)};
  EXPECT_EQ(spng_set_ihdr(ctx, &ihdr), 0);
  if (palette) {
    spng_plte plte{};
    // One palette entry for every index the depth can hold, e.g. 16 at depth 4.
    plte.n_entries = top + 1;
    for (uint32_t i = 0; i <= top; ++i) {
      const auto c = palette_color(i);
      plte.entries[i] = {c[0], c[1], c[2], 0};
    }
    EXPECT_EQ(spng_set_plte(ctx, &plte), 0);
  }
  if (k.trns) {
    spng_trns trns{};
    if (palette) {
      // An alpha for every palette entry, odd ones 100, matching the expected pixels above.
      trns.n_type3_entries = top + 1;
      for (uint32_t i = 0; i <= top; ++i) {
        trns.type3_alpha[i] = i % 2 == 1 ? 100 : 255;
      }
    } else {
      // tRNS values are on the samples' own scale, so at 16 bits they are widened by 257 like the
      // pixel data.
      const uint16_t scale = k.depth == 16 ? 257 : 1;
      trns.gray = static_cast<uint16_t>(clear_gray * scale);
      trns.red = static_cast<uint16_t>(clear_rgb[0] * scale);
      trns.green = static_cast<uint16_t>(clear_rgb[1] * scale);
      trns.blue = static_cast<uint16_t>(clear_rgb[2] * scale);
    }
    EXPECT_EQ(spng_set_trns(ctx, &trns), 0);
  }
  // SPNG_ENCODE_FINALIZE ends the file, so IEND is in the buffer fetched next.
  EXPECT_EQ(spng_encode_image(ctx, image.data(), image.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE),
            0);
  std::size_t size = 0;
  int err = 0;
  // The buffer is copied into pic.file and then released with std::free.
  auto* out = static_cast<uint8_t*>(spng_get_png_buffer(ctx, &size, &err));
  pic.file.assign(out, out + size);
  std::free(out);
  spng_ctx_free(ctx);
  return pic;
}

// Each colour type at several depths, with and without tRNS, plus four interlaced kinds; the
// colour numbers are the PNG codes listed at PngKind.
constexpr PngKind kPngKinds[] = {
    {"gray 1", 0, 1, false, false},
    {"gray 2", 0, 2, false, false},
    {"gray 4", 0, 4, false, false},
    {"gray 8", 0, 8, false, false},
    {"gray 16", 0, 16, false, false},
    {"gray 8 tRNS", 0, 8, false, true},
    {"gray 2 tRNS", 0, 2, false, true},
    {"gray 16 tRNS", 0, 16, false, true},
    {"gray+alpha 8", 4, 8, false, false},
    {"gray+alpha 16", 4, 16, false, false},
    {"RGB 8", 2, 8, false, false},
    {"RGB 16", 2, 16, false, false},
    {"RGB 8 tRNS", 2, 8, false, true},
    {"RGBA 8", 6, 8, false, false},
    {"RGBA 16", 6, 16, false, false},
    {"palette 1", 3, 1, false, false},
    {"palette 2 tRNS", 3, 2, false, true},
    {"palette 4", 3, 4, false, false},
    {"palette 8 tRNS", 3, 8, false, true},
    {"interlaced gray 1", 0, 1, true, false},
    {"interlaced RGBA 16", 6, 16, true, false},
    {"interlaced palette 4 tRNS", 3, 4, true, true},
    {"interlaced RGB 8", 2, 8, true, false},
};

TEST(Png, EveryColourTypeAndDepthDecodesToItsPixels) {
  for (const PngKind& k : kPngKinds) {
    SCOPED_TRACE(k.name);
    // 13 x 11: partial bytes at low depths, every Adam7 pass partly filled.
    const PngPicture pic = make_png(k, 13, 11);
    const Decoded d = decode(pic.file);
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.got.info.kind, "PNG");
    EXPECT_EQ(d.got.info.width, 13);
    EXPECT_EQ(d.got.info.height, 11);
    EXPECT_EQ(d.got.info.frames, 1);
    // Alpha is expected from a tRNS chunk or from colour types 4 and 6, and from nothing else.
    EXPECT_EQ(d.got.info.alpha, k.trns || k.color == 4 || k.color == 6);
    if (k.interlace) {
      // An interlaced picture is expected to report at least a whole frame of RGBA: 572 bytes, or
      // 1144 at 16 bits, where 8 bytes a pixel are counted.
      EXPECT_GE(d.got.info.memory, 13 * 11 * (k.depth == 16 ? 8 : 4));
    }
    ASSERT_EQ(d.got.frames.size(), 1U);
    // Still pictures report a delay of 0.
    EXPECT_EQ(d.got.frames[0].delay, 0);
    EXPECT_EQ(d.got.frames[0].rgba, pic.expected);
  }
}

// Inserts a chunk before IEND (or right after IHDR), its CRC made right.
Bytes with_chunk(const Bytes& png, const std::string& type, const Bytes& data, bool early) {
  // Chunk layout: length, type, data, then a CRC over type and data, so the CRC skips the 4-byte
  // length.
  Bytes chunk;
  put_be32(chunk, static_cast<uint32_t>(data.size()));
  chunk.insert(chunk.end(), type.begin(), type.end());
  chunk.insert(chunk.end(), data.begin(), data.end());
  put_be32(chunk, static_cast<uint32_t>(crc32(0, chunk.data() + 4, chunk.size() - 4)));
  Bytes out = png;
  // 8 + 25 is past the signature and IHDR (4 + 4 + 13 + 4 bytes). png.size() - 12 is the start of
  // IEND, a chunk with no data, taken as the file's last.
  const std::size_t at = early ? 8 + 25 : png.size() - 12;
  out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), chunk.begin(), chunk.end());
  return out;
}

TEST(Png, SixteenBitSamplesRoundToEightBits) {
  // One gray row: 0x01FF is 1.99 in 8 bits (its high byte would say 1).
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  // A 5 x 1 gray picture of 16-bit samples, not interlaced.
  spng_ihdr ihdr{5, 1, 16, 0, 0, 0, 0};
  spng_set_ihdr(ctx, &ihdr);
  // In host order, as make_png passes them with SPNG_FMT_PNG. The expected values round value /
  // 257: 0x0080 is 0.498, giving 0, and 0x8080 gives 128 exactly.
  const uint16_t samples[] = {0x0000, 0x0080, 0x01FF, 0x8080, 0xFFFF};
  ASSERT_EQ(spng_encode_image(ctx, samples, sizeof samples, SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE), 0);
  std::size_t size = 0;
  int err = 0;
  auto* out = static_cast<uint8_t*>(spng_get_png_buffer(ctx, &size, &err));
  const Bytes file(out, out + size);
  std::free(out);
  spng_ctx_free(ctx);
  const Decoded d = decode(file);
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(d.got.frames[0].rgba,
            rgba({0x000000FF, 0x000000FF, 0x020202FF, 0x808080FF, 0xFFFFFFFF}));
}

TEST(Png, MetadataChunksCostNothingWhateverTheirSize) {
  const PngPicture pic = make_png({"RGB 8", 2, 8, false, false}, 6, 4);
  // 4 MiB of text; a zTXt of 1 MB that inflates to 1 GiB; a damaged iCCP;
  // an Exif block: none of them reaches the pixels.
  Bytes text = bytes_of("Comment");
  // tEXt: the keyword, its NUL, then 'x' up to 4 MiB in all.
  text.push_back(0);
  text.resize(4 << 20, 'x');
  // The zTXt: one deflate block of 1 MiB of zeros, flushed to a byte
  // boundary, a thousand times over, then the end of the stream.
  Bytes ztxt = bytes_of("Bomb");
  // zTXt: the keyword's NUL and compression method 0.
  ztxt.insert(ztxt.end(), {0, 0});
  {
    const Bytes zeros(1 << 20, 0);
    Bytes block(1 << 16);
    z_stream z{};
    deflateInit(&z, 9);
    z.next_in = const_cast<Bytef*>(zeros.data());
    z.avail_in = static_cast<uInt>(zeros.size());
    z.next_out = block.data();
    z.avail_out = static_cast<uInt>(block.size());
    // Z_FULL_FLUSH ends the output on a byte boundary with no history carried over, so the
    // compressed block can be repeated and each copy still decodes to 1 MiB of zeros.
    deflate(&z, Z_FULL_FLUSH);
    const Bytes once(block.data() + 2, z.next_out);  // less the zlib header
    // The two zlib header bytes, written once before all the repeats.
    ztxt.insert(ztxt.end(), block.data(), block.data() + 2);
    // The trailer must match all 1 GiB of zeros, so the one-MiB checksum is combined with itself
    // once for every repeat after the first.
    uLong sum = adler32(0, zeros.data(), static_cast<uInt>(zeros.size()));
    const uLong one = sum;
    for (int i = 0; i < 1024; ++i) {
      ztxt.insert(ztxt.end(), once.begin(), once.end());
      // The first copy's checksum is already in sum.
      if (i > 0) {
        sum = adler32_combine(sum, one, static_cast<z_off_t>(zeros.size()));
      }
    }
    ztxt.insert(ztxt.end(), {0x03, 0x00});  // an empty final block
    // The checksum ends the zlib stream, big-endian.
    put_be32(ztxt, static_cast<uint32_t>(sum));
    deflateEnd(&z);
  }
  // Profile name "icc", its NUL and method 0, then bytes that are not a zlib stream; 12 bytes in
  // all.
  const Bytes iccp = bytes_of(std::string("icc\0\0garbage", 12));
  const Bytes exif = bytes_of("MM\x00*nonsense"s);
  // The three early chunks are each put right after IHDR, so the last inserted comes first. eXIf
  // goes just before IEND.
  Bytes file = with_chunk(pic.file, "tEXt", text, true);
  file = with_chunk(file, "zTXt", ztxt, true);
  file = with_chunk(file, "iCCP", iccp, true);
  file = with_chunk(file, "eXIf", exif, false);
  const Decoded d = decode(file);
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(d.got.frames[0].rgba, pic.expected);
  // Though the added chunks total over 5 MB, the decode is expected to report under 1 MiB of
  // memory.
  EXPECT_LT(d.got.info.memory, 1 << 20);
}

TEST(Png, DamageTheLibraryFindsIsRefusedWithItsReason) {
  const PngPicture pic = make_png({"RGB 8", 2, 8, false, false}, 6, 4);
  Bytes crc = pic.file;
  // Confirms the encoder put IDAT first after IHDR, at offset 33, before the CRC's position is
  // worked out from it.
  ASSERT_EQ(std::memcmp(&crc[33 + 4], "IDAT", 4), 0);
  // The CRC follows the 8 bytes of length and type plus the data. Flipping its low bit leaves
  // everything else intact.
  crc[33 + 8 + be32(&crc[33])] ^= 1;  // IDAT's CRC
  EXPECT_EQ(decode(crc).error, "damaged PNG: invalid chunk checksum");
  // A palette picture without its palette.
  const PngPicture indexed = make_png({"palette 4", 3, 4, false, false}, 6, 4);
  // Rebuilt chunk by chunk from offset 8. Each chunk takes its data length plus 12, and every
  // chunk but PLTE is kept.
  Bytes no_plte;
  for (std::size_t at = 8; at + 12 <= indexed.file.size();) {
    const std::size_t whole = be32(&indexed.file[at]) + 12;
    if (std::memcmp(&indexed.file[at + 4], "PLTE", 4) != 0) {
      no_plte.insert(no_plte.end(), &indexed.file[at], &indexed.file[at] + whole);
    }
    at += whole;
  }
  // The signature is put back in front.
  no_plte.insert(no_plte.begin(), indexed.file.begin(), indexed.file.begin() + 8);
  const Decoded d = decode(no_plte);
  EXPECT_EQ(d.error, "damaged PNG: missing PLTE for indexed image");
  // The missing palette is expected to be found before any header() call.
  EXPECT_EQ(d.got.headers, 0);
}

// ---------------------------------------------------------------- GIF

struct GifFrame {
  // The frame's place on the logical screen and its size. It may reach past the screen, or lie
  // wholly outside it.
  int left = 0, top = 0, width = 0, height = 0;
  Bytes pixels = {};  // palette indexes, rows in natural order
  // The graphics control disposal code; these tests use 1 to keep, 2 to clear and 3 to restore, as
  // their comments describe.
  int disposal = 0;
  int delay = 0;  // hundredths of a second
  // -1 writes no transparent index.
  int transparent = -1;
  bool interlace = false;
  std::vector<uint32_t> map = {};  // a local colour map, 0xRRGGBB
};

// giflib's output callback. It appends every byte to the Bytes in UserData and reports all n
// written.
int gif_write(GifFileType* gif, const GifByteType* data, int n) {
  auto* out = static_cast<Bytes*>(gif->UserData);
  out->insert(out->end(), data, data + n);
  return n;
}

// An empty list gives nullptr, so the descriptor is written without a colour map.
ColorMapObject* gif_map(const std::vector<uint32_t>& colors) {
  if (colors.empty()) {
    return nullptr;
  }
  std::vector<GifColorType> c;
  c.reserve(colors.size());
  for (const uint32_t v : colors) {
    c.push_back({static_cast<GifByteType>(v >> 16), static_cast<GifByteType>(v >> 8),
                 static_cast<GifByteType>(v)});
  }
  return GifMakeMapObject(static_cast<int>(c.size()), c.data());
}

// A GIF89a file through giflib's encoder; interlaced frames have their rows
// stored in the four passes' order.
Bytes make_gif(int width, int height, const std::vector<uint32_t>& global,
               const std::vector<GifFrame>& frames) {
  Bytes out;
  int err = 0;
  // &out becomes the UserData that gif_write appends to.
  GifFileType* gif = EGifOpen(&out, gif_write, &err);
  // Asks for GIF89a, the version that carries graphics control extensions.
  EGifSetGifVersion(gif, true);
  ColorMapObject* map = gif_map(global);
  EXPECT_EQ(EGifPutScreenDesc(gif, width, height, 8, 0, map), GIF_OK);
  GifFreeMapObject(map);
  for (const GifFrame& f : frames) {
    // Disposal, no user input, delay in hundredths, and the transparent index or -1.
    GraphicsControlBlock gcb{f.disposal, false, f.delay, f.transparent};
    GifByteType ext[4];
    const std::size_t n = EGifGCBToExtension(&gcb, ext);
    EXPECT_EQ(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(n), ext), GIF_OK);
    ColorMapObject* local = gif_map(f.map);
    EXPECT_EQ(EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, f.interlace, local), GIF_OK);
    GifFreeMapObject(local);
    std::vector<int> order;
    if (f.interlace) {
      // Row order for a 10-row frame: 0, 8, 4, 2, 6, 1, 3, 5, 7, 9.
      for (const auto& [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}}) {
        for (int y = start; y < f.height; y += step) {
          order.push_back(y);
        }
      }
    } else {
      for (int y = 0; y < f.height; ++y) {
        order.push_back(y);
      }
    }
    for (const int y : order) {
      // Copies row y from the natural-order pixels. A frame of height 0 writes no rows.
      Bytes row(&f.pixels[static_cast<std::size_t>(y) * f.width],
                &f.pixels[static_cast<std::size_t>(y) * f.width] + f.width);
      EXPECT_EQ(EGifPutLine(gif, row.data(), f.width), GIF_OK);
    }
  }
  // Closing writes the trailer and releases gif.
  EXPECT_EQ(EGifCloseFile(gif, &err), GIF_OK);
  return out;
}

// Colours in rgba()'s 0xRRGGBBAA form; T is fully transparent black.
constexpr uint32_t R = 0xFF0000FF, G = 0x00FF00FF, B = 0x0000FFFF, W = 0xFFFFFFFF, K = 0x000000FF,
                   T = 0x00000000;
// Global map of 4 colours: index 0 red, 1 green, 2 blue, 3 white.
const std::vector<uint32_t> kRgbw = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};

TEST(Gif, FramesAreCompositedWithTheirDisposals) {
  // 4 x 2, all red; then green over the middle of the top row, cleared to
  // transparent after; then blue at the bottom left, the canvas under it
  // restored after; then a frame all of its transparent index.
  const std::vector<GifFrame> frames = {
      {0, 0, 4, 2, Bytes(8, 0), 1, 10},
      {1, 0, 2, 1, Bytes(2, 1), 2, 20},
      {0, 1, 2, 1, Bytes(2, 2), 3, 30},
      {3, 1, 1, 1, Bytes(1, 3), 0, 40, 3},
  };
  const Decoded d = decode(make_gif(4, 2, kRgbw, frames));
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(d.got.info.kind, "GIF");
  EXPECT_EQ(d.got.info.frames, 4);
  // Alpha is expected since the disposals leave transparent pixels.
  EXPECT_TRUE(d.got.info.alpha);
  EXPECT_GE(d.got.info.memory, 2 * 4 * 2 * 4);  // the canvas and the one restored
  const std::vector<Bytes> expected = {
      rgba({R, R, R, R, R, R, R, R}),
      rgba({R, G, G, R, R, R, R, R}),
      rgba({R, T, T, R, B, B, R, R}),
      rgba({R, T, T, R, R, R, R, R}),
  };
  ASSERT_EQ(d.got.frames.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(d.got.frames[i].width, 4);
    EXPECT_EQ(d.got.frames[i].height, 2);
    // Delays of 10, 20, 30 and 40 hundredths are expected as 100 to 400 ms.
    EXPECT_EQ(d.got.frames[i].delay, static_cast<int>(i + 1) * 100);
    EXPECT_EQ(d.got.frames[i].rgba, expected[i]);
  }

  // A target that wants the first frame only stops the decode there.
  Collect first;
  // The second frame() call answers false. The decode still counts as a success and keeps one
  // frame.
  first.max_frames = 1;
  std::string error;
  EXPECT_TRUE(decode_picture(make_gif(4, 2, kRgbw, frames), {}, first, error));
  EXPECT_EQ(first.frames.size(), 1U);
}

// The last frame of each.
TEST(Gif, StillsInterlacingClippingAndColourMaps) {
  // Indexes 0..3 repeating, for the 1 x 10 interlaced case.
  Bytes ten(10);
  for (int i = 0; i < 10; ++i) {
    ten[i] = static_cast<uint8_t>(i % 4);
  }
  const struct {
    const char* name;
    int width, height;
    std::vector<uint32_t> global;
    std::vector<GifFrame> frames;
    Bytes expected;
    bool alpha;
  } cases[] = {
      {"still", 2, 2, kRgbw, {{0, 0, 2, 2, {0, 1, 2, 3}}}, rgba({R, G, B, W}), false},
      {"interlaced rows come back in order",
       1,
       10,
       kRgbw,
       {{0, 0, 1, 10, ten, 0, 0, -1, true}},
       rgba({R, G, B, W, R, G, B, W, R, G}),
       false},
      {"a local map over the global one",
       2,
       1,
       kRgbw,
       {{0, 0, 2, 1, {0, 1}, 0, 0, -1, false, {0x000000, 0xFFFFFF}}},
       rgba({K, W}),
       false},
      {"clipped at the right and bottom, the rest transparent",
       3,
       2,
       kRgbw,
       {{2, 1, 2, 2, {1, 1, 1, 1}}},
       rgba({T, T, T, T, T, G}),
       true},
      {"a frame wholly outside the screen leaves the canvas as it was",
       2,
       1,
       kRgbw,
       {{0, 0, 2, 1, {3, 3}}, {5, 5, 2, 2, {0, 0, 0, 0}}},
       rgba({W, W}),
       false},

      {"transparent index", 2, 1, kRgbw, {{0, 0, 2, 1, {1, 2}, 0, 0, 2}}, rgba({G, T}), true},
  };
  // Each case checks only its last frame, its size and alpha. None of them sets a delay, so 0 is
  // expected.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded d = decode(make_gif(c.width, c.height, c.global, c.frames));
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.got.info.width, c.width);
    EXPECT_EQ(d.got.info.height, c.height);
    EXPECT_EQ(d.got.info.alpha, c.alpha);
    ASSERT_EQ(d.got.frames.size(), c.frames.size());
    EXPECT_EQ(d.got.frames.back().rgba, c.expected);
    EXPECT_EQ(d.got.frames.back().delay, 0);
  }

  // A frame of no rows, its data only the end of its blocks (giflib's
  // encoder writes not even that), between two frames.
  Bytes file = make_gif(2, 1, kRgbw, {{0, 0, 2, 1, {3, 3}}, {0, 0, 2, 0}, {0, 0, 1, 1, {1}}});
  const uint8_t empty[] = {0x2C, 0, 0, 0, 0, 2, 0, 0, 0};
  // The search relies on these descriptor bytes occurring only at the empty frame.
  const auto at = std::search(file.begin(), file.end(), std::begin(empty), std::end(empty));
  ASSERT_NE(at, file.end());
  file.insert(at + 11, 0);  // after the descriptor's flags and the code size
  const Decoded d = decode(file);
  ASSERT_TRUE(d.ok) << d.error;
  ASSERT_EQ(d.got.frames.size(), 3U);
  // The third frame's green over the first frame's white: G then W.
  EXPECT_EQ(d.got.frames[2].rgba, rgba({G, W}));
}

TEST(Gif, MissingOrShortColourMapsGiveDefaults) {
  // Written with a four-colour global map, then the map cut to two entries
  // (indexes 2 and 3 past its end: black), or taken out (a gray ramp).
  const Bytes file = make_gif(4, 1, kRgbw, {{0, 0, 4, 1, {0, 1, 2, 3}}});
  // Byte 10 follows the 6-byte signature and the 4 size bytes. 0x87 keeps the global-map flag and
  // the size bits; size 1 means 2^(1+1) = 4 entries.
  ASSERT_EQ(file[10] & 0x87, 0x81);  // a global map of 4 entries
  Bytes shorter = file;
  // Size bits 0 mean 2 entries.
  shorter[10] = static_cast<uint8_t>((file[10] & ~0x07) | 0x00);
  // The global map starts at 13 with 3 bytes an entry, so bytes 6 to 11 of it are entries 2 and 3.
  shorter.erase(shorter.begin() + 13 + 6, shorter.begin() + 13 + 12);
  Decoded d = decode(shorter);
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(d.got.frames[0].rgba, rgba({R, G, K, K}));

  Bytes none = file;
  // With the flag cleared and all 12 map bytes gone, index i is expected to show as gray i, i, i.
  none[10] = static_cast<uint8_t>(file[10] & ~0x80);
  none.erase(none.begin() + 13, none.begin() + 13 + 12);
  d = decode(none);
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(d.got.frames[0].rgba, rgba({K, 0x010101FF, 0x020202FF, 0x030303FF}));
}

// ---------------------------------------------------------------- BMP

// A BMP file: the 14-byte header, an information header of `info` bytes
// (12: the core one) holding the masks or followed by them, the palette
// (BGR0, or BGR after the core header) and the pixel data as given.
struct BmpLayout {
  uint32_t info = 40;
  // Bits per pixel: 1, 2, 4, 8, 16, 24 or 32 in the tests that decode.
  int bits = 24;
  // The header's compression field; the tests use 0 to 4 and 6.
  uint32_t compression = 0;
  std::vector<uint32_t> palette = {};  // 0xRRGGBB
  uint32_t colors = 0;                 // the header's count of colours used
  std::vector<uint32_t> masks = {};    // red, green, blue(, alpha)
  bool masks_after = false;            // after a 40-byte header rather than in a longer one
  int32_t width = 0, height = 0;       // a negative height: top-down
};

Bytes make_bmp(const BmpLayout& s, const Bytes& data) {
  Bytes info;
  // The 12-byte header holds width and height in 2 bytes each and has no compression field.
  if (s.info == 12) {
    put_le(info, 12, 4);
    put_le(info, static_cast<uint32_t>(s.width), 2);
    put_le(info, static_cast<uint32_t>(s.height), 2);
    put_le(info, 1, 2);
    put_le(info, static_cast<uint32_t>(s.bits), 2);
  } else {
    put_le(info, s.info, 4);
    put_le(info, static_cast<uint32_t>(s.width), 4);
    put_le(info, static_cast<uint32_t>(s.height), 4);
    put_le(info, 1, 2);
    put_le(info, static_cast<uint32_t>(s.bits), 2);
    put_le(info, s.compression, 4);
    // Image size, two equal resolution fields, colours used and colours important (0).
    put_le(info, static_cast<uint32_t>(data.size()), 4);
    put_le(info, 2835, 4);
    put_le(info, 2835, 4);
    put_le(info, s.colors, 4);
    put_le(info, 0, 4);
    if (!s.masks_after) {
      for (const uint32_t m : s.masks) {
        put_le(info, m, 4);
      }
    }
    // Pads the header to s.info bytes. In-header masks sit from byte 40, e.g. four of them fill a
    // 56-byte header exactly.
    info.resize(s.info, 0);
    if (s.masks_after) {
      for (const uint32_t m : s.masks) {
        put_le(info, m, 4);
      }
    }
  }
  // Palette entries are stored blue, green, red, with a zero fourth byte except after the 12-byte
  // header.
  for (const uint32_t c : s.palette) {
    info.insert(info.end(), {static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8),
                             static_cast<uint8_t>(c >> 16)});
    if (s.info != 12) {
      info.push_back(0);
    }
  }
  Bytes f = {'B', 'M'};
  // File size, reserved 0, then the pixel data's offset: past the header, the information header
  // and any masks and palette.
  put_le(f, static_cast<uint32_t>(14 + info.size() + data.size()), 4);
  put_le(f, 0, 4);
  put_le(f, static_cast<uint32_t>(14 + info.size()), 4);
  f.insert(f.end(), info.begin(), info.end());
  f.insert(f.end(), data.begin(), data.end());
  return f;
}

// Rows of pixels packed at `bits` each, padded to 4 bytes: `values` are
// palette indexes (1..8 bits) or whole little-endian pixels (16, 24, 32).
Bytes bmp_rows(const std::vector<uint32_t>& values, int width, int bits) {
  Bytes out;
  // Rows are rounded up to 32 bits: width 3 at 8 bits gives 4 bytes, at 24 bits 12 (9 plus 3
  // padding).
  const std::size_t stride = (static_cast<std::size_t>(width) * bits + 31) / 32 * 4;
  // As many rows as whole widths of values; bottom row first, as the file stores them unless the
  // height is negative.
  for (std::size_t y = 0; y < values.size() / width; ++y) {
    Bytes row(stride, 0);
    for (int x = 0; x < width; ++x) {
      const uint32_t v = values[y * width + x];
      if (bits < 8) {
        const std::size_t bit = static_cast<std::size_t>(x) * bits;
        // The leftmost pixel takes the highest bits of its byte.
        row[bit / 8] |= static_cast<uint8_t>(v << (8 - bits - bit % 8));
      } else {
        for (int i = 0; i < bits / 8; ++i) {
          // Each 16-, 24- or 32-bit pixel is written least significant byte first.
          row[x * bits / 8 + i] = static_cast<uint8_t>(v >> (8 * i));
        }
      }
    }
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

const std::vector<uint32_t> kEight = {0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00,
                                      0x0000FF, 0xFFFF00, 0x00FFFF, 0xFF00FF};
constexpr uint32_t Y = 0xFFFF00FF, C = 0x00FFFFFF;

TEST(Bmp, EveryHeaderAndDepthDecodesToItsPixels) {
  // 3 x 2 pictures; rows are given bottom first unless the height is
  // negative. `expected` is top first.
  const std::vector<uint32_t> idx = {0, 1, 2, 3, 4, 5};  // bottom row 0 1 2, top row 3 4 5
  // idx's top row is 3 4 5 (G B Y) and its bottom row 0 1 2 (K W R), listed top first.
  const Bytes eight_top_first = rgba({G, B, Y, K, W, R});
  const struct {
    const char* name;
    BmpLayout layout;
    std::vector<uint32_t> values;
    Bytes expected;
    bool alpha = false;
  } cases[] = {
      {"1 bit", {40, 1, 0, {0x000000, 0xFFFFFF}}, {0, 1, 1, 1, 0, 0}, rgba({W, K, K, K, W, W})},
      {"2 bits",
       {40, 2, 0, {0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00}},
       {0, 1, 2, 3, 2, 1},
       rgba({G, R, W, K, W, R})},
      {"4 bits", {40, 4, 0, kEight}, idx, eight_top_first},
      {"8 bits", {40, 8, 0, kEight}, idx, eight_top_first},
      {"8 bits, core header, 3-byte palette", {12, 8, 0, kEight}, idx, eight_top_first},
      {"8 bits, OS/2 header of 64 bytes", {64, 8, 0, kEight}, idx, eight_top_first},
      {"8 bits, short palette: past its end is its first colour",
       {40, 8, 0, {0xFF0000, 0x00FF00}, 2},
       {0, 1, 7, 1, 200, 0},
       rgba({G, R, R, R, G, R})},
      {"8 bits top-down", {40, 8, 0, kEight, 0, {}, false, 3, -2}, idx, rgba({K, W, R, G, B, Y})},
      {"16 bits, 5-5-5",
       {40, 16},
       {0x0000, 0x7FFF, 0x7C00, 0x03E0, 0x001F, 0x7FE0},
       rgba({G, B, Y, K, W, R})},
      {"16 bits, 5-6-5 masks after the header",
       {40, 16, 3, {}, 0, {0xF800, 0x07E0, 0x001F}, true},
       {0x0000, 0xFFFF, 0xF800, 0x07E0, 0x001F, 0xFFE0},
       rgba({G, B, Y, K, W, R})},
      {"16 bits, 4-4-4-4 with alpha in a V3 header",
       {56, 16, 3, {}, 0, {0x0F00, 0x00F0, 0x000F, 0xF000}},
       {0xF000, 0xFFFF, 0x8F00, 0xF0F0, 0x000F, 0xFFF0},
       rgba({0x00FF00FF, 0x0000FF00, 0xFFFF00FF, 0x000000FF, 0xFFFFFFFF, 0xFF000088}),
       true},
      {"24 bits",
       {40, 24},
       {0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00},
       rgba({G, B, Y, K, W, R})},
      {"32 bits, the fourth byte alpha",
       {40, 32},
       {0xFF000000, 0x80FFFFFF, 0x00FF0000, 0xFF00FF00, 0x100000FF, 0xFFFFFF00},
       rgba({0x00FF00FF, 0x0000FF10, 0xFFFF00FF, 0x000000FF, 0xFFFFFF80, 0xFF000000}),
       true},
      {"32 bits, every fourth byte 0: opaque",
       {40, 32},
       {0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00},
       rgba({G, B, Y, K, W, R})},
      {"32 bits, masks with alpha in a V4 header",
       {108, 32, 3, {}, 0, {0x0000FF00, 0x00FF0000, 0xFF000000, 0x000000FF}},
       {0x000000FF, 0xFFFFFFFF, 0x0000FFFF, 0x00FF00FF, 0xFF000040, 0x00FFFFFF},
       rgba({0x00FF00FF, 0x0000FF40, 0xFFFF00FF, 0x000000FF, 0xFFFFFFFF, 0xFF0000FF}),
       true},
      {"32 bits, masks in a V5 header, alpha all 0",
       {124, 32, 3, {}, 0, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}},
       {0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00},
       rgba({G, B, Y, K, W, R})},
      {"32 bits, 10-bit masks, alpha in 16 bytes after the header",
       {40, 32, 6, {}, 0, {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000}, true},
       {0xC0000000, 0xFFFFFFFF, 0xFFF00000, 0xC00FFC00, 0xC00003FF, 0xFFFFFC00},
       rgba({0x00FF00FF, 0x0000FFFF, 0xFFFF00FF, 0x000000FF, 0xFFFFFFFF, 0xFF0000FF})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BmpLayout layout = c.layout;
    // Layouts given without a size get 3 x 2, the size bmp_rows below is called with.
    if (layout.width == 0) {
      layout.width = 3;
      layout.height = 2;
    }
    // The rows are always packed 3 pixels wide, at the layout's depth.
    const Decoded d = decode(make_bmp(layout, bmp_rows(c.values, 3, layout.bits)));
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.got.info.kind, "BMP");
    EXPECT_EQ(d.got.info.width, 3);
    EXPECT_EQ(d.got.info.height, 2);
    EXPECT_EQ(d.got.info.alpha, c.alpha);
    ASSERT_EQ(d.got.frames.size(), 1U);
    EXPECT_EQ(d.got.frames[0].rgba, c.expected);
  }
}

// Blue 1 in 5 bits is 8.2, so 8.
TEST(Bmp, ScaledChannelsRound) {
  // 5-bit 16 and 6-bit 33 are 131.6 and 133.6 in 8 bits.
  const BmpLayout layout{40, 16, 3, {}, 0, {0xF800, 0x07E0, 0x001F}, true, 2, 1};
  // The second pixel is 0, so black.
  const Decoded d = decode(make_bmp(layout, bmp_rows({(16 << 11) | (33 << 5) | 1, 0}, 2, 16)));
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(d.got.frames[0].rgba, rgba({0x848608FF, K}));
}

TEST(Bmp, RleRunsEscapesAndUnwrittenPixels) {
  // Palette red, green, blue, white. Unwritten pixels take the first colour.
  const std::vector<uint32_t> rgbw = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
  const struct {
    const char* name;
    int bits, width, height;
    Bytes data;
    Bytes expected;  // top first
  } cases[] = {
      {"RLE8: a run, end of row, a move, end of bitmap",
       8,
       4,
       3,
       {2, 1, 0, 0, 0, 2, 1, 1, 1, 2, 0, 1},
       rgba({R, B, R, R, R, R, R, R, G, G, R, R})},
      {"RLE8: pixels as they are, an odd count padded",
       8,
       3,
       1,
       {0, 3, 1, 2, 3, 0, 0, 1},
       rgba({G, B, W})},
      {"RLE8: a run past the row's end is dropped",
       8,
       2,
       2,
       {4, 1, 0, 0, 1, 2, 0, 1},
       rgba({B, R, G, G})},
      {"RLE4: alternating runs and pixels as they are",
       4,
       9,
       2,
       {5, 0x12, 0, 3, 0x31, 0x20, 0, 0, 0, 1},
       rgba({R, R, R, R, R, R, R, R, R, G, B, G, B, G, W, G, B, R})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Compression 1 goes with 8 bits (RLE8), 2 with 4 bits (RLE4).
    const BmpLayout layout{40,      c.bits,  c.bits == 8 ? 1U : 2U, rgbw, 0, {}, false,
                           c.width, c.height};
    const Decoded d = decode(make_bmp(layout, c.data));
    ASSERT_TRUE(d.ok) << d.error;
    // The RLE decode is expected to report at least one byte per pixel of memory.
    EXPECT_GE(d.got.info.memory, c.width * c.height);
    EXPECT_FALSE(d.got.info.alpha);
    ASSERT_EQ(d.got.frames.size(), 1U);
    EXPECT_EQ(d.got.frames[0].rgba, c.expected);
  }
  // Cut after the first row's end: one row whole.
  const BmpLayout layout{40, 8, 1, rgbw, 0, {}, false, 4, 3};
  EXPECT_EQ(decode(make_bmp(layout, {2, 1, 0, 0, 0, 2})).error, "truncated: 1 of 3 rows");
}

TEST(Bmp, DamagedHeadersAreRefusedWithTheirReason) {
  // 8-bit rows 3 pixels wide; each case's header alone decides the refusal.
  const Bytes px = bmp_rows({0, 1, 2, 3, 4, 5}, 3, 8);
  const struct {
    BmpLayout layout;
    std::string error;
  } cases[] = {
      {{100, 8, 0, kEight, 0, {}, false, 3, 2}, "damaged BMP: an information header of 100 bytes"},
      {{40, 7, 0, kEight, 0, {}, false, 3, 2}, "damaged BMP: 7 bits per pixel"},
      {{40, 8, 2, kEight, 0, {}, false, 3, 2}, "damaged BMP: compression 2 with 8 bits per pixel"},
      {{40, 8, 0, {}, 0, {}, false, 3, 2}, "damaged BMP: its palette is missing"},
      {{40, 8, 0, kEight, 0, {}, false, 0, 2}, "damaged BMP: its size is 0x2"},
      {{40, 8, 4, kEight, 0, {}, false, 3, 2}, "BMP files holding a JPEG are not read"},
      {{64, 24, 3, {}, 0, {}, false, 3, 2}, "OS/2 BMP files in Huffman coding are not read"},
  };
  // Each header is expected to be refused before header() is called.
  for (const auto& c : cases) {
    const Decoded d = decode(make_bmp(c.layout, px));
    EXPECT_EQ(d.error, c.error);
    EXPECT_EQ(d.got.headers, 0);
  }
}

// ---------------------------------------------------------------- PNM

TEST(Pnm, EveryKindDecodesToItsPixels) {
  const struct {
    const char* name;
    std::string file;
    int width, height;
    Bytes expected;
    bool alpha = false;
  } cases[] = {
      {"P1 with a comment", "P1\n# two rows\n3 2\n0 1 0\n1 1 0\n", 3, 2, rgba({W, K, W, K, K, W})},
      {"P1 digits run together", "P1 3 2 010110", 3, 2, rgba({W, K, W, K, K, W})},
      {"P2 maxval 15", "P2 3 1 15\n0 8 15\n", 3, 1, rgba({K, 0x888888FF, W})},
      {"P3 maxval 1000, rounding, a sample over maxval", "P3\n2 1\n1000\n1000 0 500 0 1000 2000\n",
       2, 1, rgba({0xFF0080FF, C})},
      {"P4, rows padded to bytes", "P4\n10 2\n\xB0\x40\x00\xC0"s, 10, 2,
       rgba({K, W, K, K, W, W, W, W, W, K, W, W, W, W, W, W, W, W, K, K})},
      {"P5 maxval 255", "P5 3 1 255\n\x00\x80\xFF"s, 3, 1, rgba({K, 0x808080FF, W})},
      {"P5 maxval 100, a sample over it", "P5 2 1 100\n\x32\xC8"s, 2, 1, rgba({0x808080FF, W})},
      {"P5 maxval 65535 rounds", "P5 3 1 65535\n\x01\xFF\x80\x80\xFF\xFF"s, 3, 1,
       rgba({0x020202FF, 0x808080FF, W})},
      {"P6 maxval 255", "P6 1 1 255\n\x10\x20\x30"s, 1, 1, rgba({0x102030FF})},
      {"P6 maxval 1000, two bytes a sample", "P6 1 1 1000\n\x03\xE8\x00\x00\x01\xF4"s, 1, 1,
       rgba({0xFF0080FF})},
      {"P7 GRAYSCALE",
       "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\nENDHDR\n\x00\xFF"s, 2, 1,
       rgba({K, W})},
      {"P7 BLACKANDWHITE: 1 is white",
       "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 1\nMAXVAL 1\nTUPLTYPE BLACKANDWHITE\nENDHDR\n\x00\x01"s, 2, 1,
       rgba({K, W})},
      {"P7 GRAYSCALE_ALPHA, 16-bit",
       "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 2\nMAXVAL 65535\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n"
       "\xFF\xFF\x80\x80"s,
       1, 1, rgba({0xFFFFFF80}), true},
      {"P7 RGB with a comment",
       "P7\n# made here\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n\x01\x02\x03"s,
       1, 1, rgba({0x010203FF})},
      {"P7 RGB_ALPHA",
       "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n\x01\x02\x03\x04"s,
       1, 1, rgba({0x01020304}), true},
      {"P7 without a tuple type: the depth says",
       "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 2\nMAXVAL 255\nENDHDR\n\x40\x00"s, 1, 1, rgba({0x40404000}),
       true},
      {"two pictures in one file: the first", "P5 1 1 255\n\x10P5 1 1 255\n\x20"s, 1, 1,
       rgba({0x101010FF})},
  };
  // Each file is one picture, read with default limits.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded d = decode(bytes_of(c.file));
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.got.info.kind, "PNM");
    EXPECT_EQ(d.got.info.width, c.width);
    EXPECT_EQ(d.got.info.height, c.height);
    EXPECT_EQ(d.got.info.alpha, c.alpha);
    ASSERT_EQ(d.got.frames.size(), 1U);
    EXPECT_EQ(d.got.frames[0].rgba, c.expected);
  }
}

TEST(Pnm, DamagedFilesAreRefusedWithTheirReason) {
  const struct {
    std::string file;
    std::string error;
  } cases[] = {
      {"P5 2 1 0\n\x00\x00"s, "damaged PNM: maxval 0"},
      {"P5 2 1 65536\n\x00\x00"s, "damaged PNM: maxval 65536"},
      {"P3 0 1 255\n", "damaged PNM: its size is 0x1"},
      {"P5 2 x 255\n", "damaged PNM: its size is not two numbers"},
      {"P5 2 1 255x\x00\x00"s, "damaged PNM: its header does not end in white space"},
      {"P2 2 1 255\n1 x\n", "damaged PNM: a sample is not a number"},
      {"P1 2 1 0 2", "damaged PBM: a pixel is neither 0 nor 1"},
      {"P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE CMYK\nENDHDR\n....",
       "PAM files of tuple type CMYK are not read"},
      {"P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE GRAYSCALE\nENDHDR\n...",
       "damaged PAM: GRAYSCALE of depth 3"},
      {"P7\nWIDTH 1\nHEIGHT 1\nMAXVAL 255\nENDHDR\n.",
       "damaged PAM: its header lacks WIDTH, "
       "HEIGHT, DEPTH or MAXVAL"},
  };
  // Only the error text is compared; decode() already checks that it is not empty.
  for (const auto& c : cases) {
    EXPECT_EQ(decode(bytes_of(c.file)).error, c.error) << c.file;
  }
}

// ---------------------------------------------------------------- every format

// A small sound file of each format, and its size.
struct Sample {
  const char* name;
  Bytes file;
  int width, height;
};

// 8 x 5 pictures of every kind the tests make, for the truncation and limit tests.
std::vector<Sample> samples() {
  // Indexes 0..7 repeating; the 24-bit BMP takes them as little pixel values.
  std::vector<uint32_t> idx(std::size_t{8} * 5);
  for (std::size_t i = 0; i < idx.size(); ++i) {
    idx[i] = i % 8;
  }
  return {
      {"PNG", make_png({"RGB 8", 2, 8, false, false}, 8, 5).file, 8, 5},
      {"PNG interlaced", make_png({"gray 4", 0, 4, true, false}, 8, 5).file, 8, 5},
      {"GIF", make_gif(8, 5, kRgbw, {{0, 0, 8, 5, Bytes(40, 1)}}), 8, 5},
      {"GIF interlaced", make_gif(8, 5, kRgbw, {{0, 0, 8, 5, Bytes(40, 2), 0, 0, -1, true}}), 8, 5},
      {"BMP 24", make_bmp({40, 24, 0, {}, 0, {}, false, 8, 5}, bmp_rows(idx, 8, 24)), 8, 5},
      {"BMP 4", make_bmp({40, 4, 0, kEight, 0, {}, false, 8, 5}, bmp_rows(idx, 8, 4)), 8, 5},
      {"PNM P6", bytes_of("P6 8 5 255\n" + std::string(std::size_t{8} * 5 * 3, 'x')), 8, 5},
      {"PNM P7",
       bytes_of("P7\nWIDTH 8\nHEIGHT 5\nDEPTH 2\nMAXVAL 999\nENDHDR\n" +
                std::string(std::size_t{8} * 5 * 4, '\x01')),
       8, 5},
  };
}

TEST(Decoders, EveryPrefixOfAFileIsRefusedAsTruncated) {
  // PNG needs its IEND, GIF its trailer; BMP rows here have no padding to
  // spare. Where the rows were counted, the rows handed out are the ones
  // named whole.
  for (const Sample& s : samples()) {
    SCOPED_TRACE(s.name);
    // The shortest prefix each format is sniffed from: the PNG signature, "GIF89a", "BM", or
    // "P6"/"P7" plus white space. Cutting from there keeps every part recognised, so it is refused
    // as truncated rather than as unknown.
    const std::size_t magic =
        s.file[0] == 0x89 ? 8 : (s.file[0] == 'G' ? 6 : (s.file[0] == 'B' ? 2 : 3));
    bool partial = false;  // some cut leaves some rows whole, not all
    // Every proper prefix; the whole file is not tried here.
    for (std::size_t cut = magic; cut < s.file.size(); ++cut) {
      SCOPED_TRACE(cut);
      const Bytes part(s.file.begin(), s.file.begin() + static_cast<std::ptrdiff_t>(cut));
      const Decoded d = decode(part);
      ASSERT_FALSE(d.ok);
      // rfind with position 0 returns 0 only when the text starts with "truncated".
      EXPECT_EQ(d.error.rfind("truncated", 0), 0U) << d.error;
      long whole = 0;
      long rows = 0;
      // Only messages of the "N of M rows" form are checked in detail; GIF's other forms only have
      // to start with "truncated".
      if (rows_whole(d.error, whole, rows)) {
        EXPECT_EQ(rows, s.height);
        EXPECT_LT(whole, rows);
        partial = partial || whole > 0;
        // A decoder may refuse before handing out any row. When it has handed some out, their
        // count must be exactly the whole rows named.
        if (d.got.rows() > 0) {
          EXPECT_EQ(d.got.rows(), static_cast<std::size_t>(whole));
        }
      }
    }
    // Each sample needs at least one cut that leaves some rows whole but not all.
    EXPECT_TRUE(partial);
  }
}

TEST(Decoders, CutShortAsciiAndAnimationsAreRefused) {
  // Two 2 x 2 frames, so a whole animation is 4 rows.
  const std::vector<GifFrame> frames = {{0, 0, 2, 2, {0, 1, 2, 3}, 1, 5},
                                        {0, 0, 2, 2, {3, 2, 1, 0}, 1, 5}};
  const Bytes gif = make_gif(2, 2, kRgbw, frames);
  const struct {
    const char* name;
    Bytes file;
    std::string error;
    std::size_t rows;  // handed out before the refusal
  } cases[] = {
      {"P2 cut in its second row", bytes_of("P2 2 3 255\n1 2\n3"), "truncated: 1 of 3 rows", 1},
      {"P1 cut in its first row", bytes_of("P1 4 2 01"), "truncated: 0 of 2 rows", 0},
      {"P3 with no samples", bytes_of("P3 1 1 255\n"), "truncated: 0 of 1 rows", 0},
      {"GIF without its trailer", Bytes(gif.begin(), gif.end() - 1),
       "truncated: the file ends after frame 2", 4},
      // 4 bytes of codes cannot hold 10000 x 10000 pixels: refused before
      // the 400 MB canvas is made.
      {"GIF frame too large for its data",
       {'G', 'I', 'F', '8',  '9',  'a',  0x10, 0x27, 0x10, 0x27, 0,    0,    0, 0x2C, 0,
        0,   0,   0,   0x10, 0x27, 0x10, 0x27, 0,    2,    2,    0x44, 0x01, 0, 0x3B},
       "truncated: 4 bytes of data cannot hold the first frame's 100000000 pixels",
       0},
  };
  // For the GIF without its trailer, both frames' rows are handed out before the refusal.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded d = decode(c.file);
    EXPECT_FALSE(d.ok);
    // A prefix compare, since a message may go on past the expected text.
    EXPECT_EQ(d.error.substr(0, c.error.size()), c.error) << d.error;
    EXPECT_EQ(d.got.rows(), c.rows);
  }
}

TEST(Decoders, PicturesOverTheLimitAreRefusedFromTheHeader) {
  // A valid IHDR with a correct CRC for 65535 x 65535 RGB and no image data, so only the header
  // can cause the refusal.
  Bytes png = bytes_of("\x89PNG\r\n\x1A\n");
  {
    Bytes ihdr = bytes_of("IHDR");
    put_be32(ihdr, 65535);
    put_be32(ihdr, 65535);
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
    put_be32(png, 13);
    png.insert(png.end(), ihdr.begin(), ihdr.end());
    put_be32(png, static_cast<uint32_t>(crc32(0, ihdr.data(), static_cast<uInt>(ihdr.size()))));
  }
  const Bytes gif_screen = {'G', 'I', 'F', '8', '9', 'a', 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0x3B};
  const Bytes gif_frame = {'G',  'I', 'F', '8', '9', 'a',  10,   0,    10,   0, 0, 0, 0,
                           0x2C, 0,   0,   0,   0,   0xFF, 0xFF, 0xFF, 0xFF, 0, 2, 0, 0x3B};
  // Neither BMP has pixel data; a negative height must be refused too.
  const Bytes bmp = make_bmp({40, 24, 0, {}, 0, {}, false, 65535, 65535}, {});
  const Bytes bmp_top_down = make_bmp({40, 24, 0, {}, 0, {}, false, 65535, -65535}, {});
  const Bytes bmp_core = make_bmp({12, 24, 0, {}, 0, {}, false, 65535, 65535}, {});
  const Bytes files[] = {png,
                         gif_screen,
                         gif_frame,
                         bmp,
                         bmp_top_down,
                         bmp_core,
                         bytes_of("P6\n65535 65535\n255\n"),
                         bytes_of("P4 65535\n# wide\n65535\n"),
                         bytes_of("P1 65535 65535 0"),
                         bytes_of("P7\nWIDTH 65535\nHEIGHT 65535\nDEPTH 3\nMAXVAL 255\n"
                                  "TUPLTYPE RGB\nENDHDR\n")};
  for (const Bytes& f : files) {
    const Decoded d = decode(f);
    // The same text for every format: 65535 x 65535 is about 4.3 billion pixels, over the default
    // 100 million.
    EXPECT_EQ(d.error, "65535x65535 pixels is more than the 100 million luimake decodes")
        << sniff_kind(f);
    // The limit is applied before header() is called.
    EXPECT_EQ(d.got.headers, 0);
  }
}

TEST(Decoders, TheLimitAndTheTargetsNoAreHeld) {
  for (const Sample& s : samples()) {
    SCOPED_TRACE(s.name);
    const int64_t pixels = int64_t{s.width} * s.height;
    // A limit of exactly the picture's pixel count passes; one fewer is refused with
    // too_many_pixels' own message.
    Decoded d = decode(s.file, {pixels});
    EXPECT_TRUE(d.ok) << d.error;
    EXPECT_GT(d.got.info.memory, 0);
    d = decode(s.file, {pixels - 1});
    EXPECT_EQ(d.error, too_many_pixels(s.width, s.height, {pixels - 1}));
    EXPECT_EQ(d.got.headers, 0);

    // A target that says no to the header ends the decode with the target's own error text, after
    // exactly one header() call and no frames.
    Collect no;
    no.accept = false;
    std::string error;
    EXPECT_FALSE(decode_picture(s.file, {}, no, error));
    EXPECT_EQ(error, "no thanks");
    EXPECT_EQ(no.headers, 1);
    EXPECT_TRUE(no.frames.empty());
  }
}

}  // namespace
