// luimake end to end, in-process: every kind of picture decodes to the same
// levels, graypak's bytes from graypak's inputs, resizing in linear light,
// the panel geometry, bad pictures, usage errors, and the outputs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vips/vips.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <new>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/c_export.h"
#include "core/codec/decode.h"
#include "core/format/pack.h"
#include "core/pixels/panel.h"
#include "core/quality/quality.h"
#include "luimake/budget.h"
#include "luimake/compare.h"
#include "luimake/convert.h"
#include "luimake/luimake.h"
#include "luimake/panels.h"
#include "luimake/picture.h"
#include "luiview/luiview.h"
#include "support.h"

// Allocation failure on demand: while `fail_allocations_from` is set, every
// request of that many bytes or more fails, as it would on a machine with
// little memory left.
namespace {
std::atomic<std::size_t> fail_allocations_from{0};
}  // namespace

// GCC takes std::free here for a mismatch with the built-in operator new
// it knows; these two are a pair.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  const std::size_t from = fail_allocations_from.load(std::memory_order_relaxed);
  void* p = from != 0 && size >= from ? nullptr : std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) {
    throw std::bad_alloc();
  }
  return p;
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
// The nothrow form too (std::stable_sort's buffer comes from it and goes back
// through the sized delete above), so that every new and delete are one pair.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  const std::size_t from = fail_allocations_from.load(std::memory_order_relaxed);
  return from != 0 && size >= from ? nullptr : std::malloc(size == 0 ? 1 : size);
}
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

using namespace testing_support;
using namespace graypak;
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

const fs::path kSample = fs::path(GRAYPAK_SOURCE_DIR) / "examples" / "photo.bmp";

using MakeResult = ToolResult;

// luimake run in-process, with `input` as its standard input.
MakeResult run_luimake(const std::vector<std::string>& args, const Bytes& input = {}) {
  std::FILE* in = std::tmpfile();
  if (!input.empty()) {
    std::fwrite(input.data(), 1, input.size(), in);
  }
  std::rewind(in);
  MakeResult r = run_tool("luimake", args, [in](auto argv, std::FILE* out, std::FILE* err) {
    return graypak::run_luimake(argv, in, out, err);
  });
  std::fclose(in);
  return r;
}

// luiview's C export of a .lui file (--c -o HEADER LUI...); its exit status.
int run_luiview_c(const std::vector<std::string>& files, const std::string& header) {
  std::vector<std::string> args = {"luiview", "--c", "-o", header};
  args.insert(args.end(), files.begin(), files.end());
  std::vector<const char*> argv;
  for (const auto& a : args) {
    argv.push_back(a.c_str());
  }
  std::FILE* sink = std::tmpfile();
  const int status = run_luiview(argv, sink, sink);
  std::fclose(sink);
  return status;
}

// The level plane of a .lui file.
Bytes levels_of(const Bytes& lui) {
  const LuiDecode d = decode_lui(lui);
  EXPECT_EQ(d.error, LuiError::none) << lui_error_message(d);
  return d.image.levels;
}

// ---------------------------------------------------------------------------
// Pictures made in the test

// An 8x4 picture with no symmetry in four grays, one per level of the plain
// quantizer (20, 100, 160, 240 sit mid-way between its thresholds, so a
// decoder that is off by a little still gives the same levels). `index` is
// 3 - level: the palette index of a pixel.
constexpr int kW = 8;
constexpr int kH = 4;
constexpr uint8_t kIndex[kH][kW] = {
    {0, 0, 1, 2, 3, 3, 3, 0},
    {1, 0, 0, 0, 2, 2, 1, 0},
    {3, 2, 1, 0, 0, 0, 0, 1},
    {0, 0, 0, 3, 3, 1, 1, 2},
};
constexpr uint8_t kPalette[4] = {240, 160, 100, 20};

Bytes fixture_levels() {
  Bytes l;
  for (const auto& row : kIndex) {
    for (const uint8_t i : row) {
      l.push_back(static_cast<uint8_t>(3 - (kPalette[i] >> 6)));
    }
  }
  return l;
}

// The fixture as RGB rows top first, each gray as a slightly coloured pixel
// whose average and luma fall in the same level.
Bytes fixture_rgb() {
  Bytes px;
  for (const auto& row : kIndex) {
    for (const uint8_t i : row) {
      const uint8_t g = kPalette[i];
      px.insert(px.end(), {static_cast<uint8_t>(g + 4), g, static_cast<uint8_t>(g - 4)});
    }
  }
  return px;
}

// `image` (taken over) saved by libvips with a saver's suffix and options
// (".png[palette]").
Bytes encoded(VipsImage* image, VipsInterpretation interpretation, const std::string& suffix) {
  image->Type = interpretation;
  void* buf = nullptr;
  std::size_t len = 0;
  EXPECT_EQ(vips_image_write_to_buffer(image, suffix.c_str(), &buf, &len, nullptr), 0)
      << suffix << ": " << vips_error_buffer();
  g_object_unref(image);
  Bytes b(static_cast<uint8_t*>(buf), static_cast<uint8_t*>(buf) + len);
  g_free(buf);
  return b;
}

// Pixels saved by libvips with a saver's suffix and options.
Bytes saved(const Bytes& pixels, int width, int height, int bands, const std::string& suffix,
            VipsInterpretation interpretation = VIPS_INTERPRETATION_sRGB) {
  return encoded(vips_image_new_from_memory_copy(pixels.data(), pixels.size(), width, height, bands,
                                                 VIPS_FORMAT_UCHAR),
                 interpretation, suffix);
}

// One band of 8-bit grays saved as a 16-bit gray picture (each gray v as v * 257).
Bytes saved16(const Bytes& grays, int width, int height, const std::string& suffix) {
  std::vector<uint16_t> wide(grays.begin(), grays.end());
  for (uint16_t& v : wide) {
    v = static_cast<uint16_t>(v * 257);
  }
  return encoded(vips_image_new_from_memory_copy(wide.data(), 2 * wide.size(), width, height, 1,
                                                 VIPS_FORMAT_USHORT),
                 VIPS_INTERPRETATION_GREY16, suffix);
}

// A BMP file of the fixture with `bits` per pixel, written here byte by byte:
// 1, 4, 8 (palette), 16 (5-5-5), 24 or 32 (BGRX); `info` is the size of the
// information header (40, or 108 and 124 for V4 and V5); `top_down` stores
// the rows top first (a negative height); `rle8` compresses 8-bit rows.
Bytes fixture_bmp(int bits, uint32_t info = 40, bool top_down = false, bool rle8 = false) {
  const bool paletted = bits <= 8;
  const uint32_t colours = paletted ? 1u << bits : 0;
  Bytes data;
  for (int r = 0; r < kH; ++r) {
    const int y = top_down ? r : kH - 1 - r;
    Bytes row;
    if (rle8) {
      for (int x = 0; x < kW; ++x) {
        row.insert(row.end(), {1, kIndex[y][x]});
      }
      row.insert(row.end(), {0, static_cast<uint8_t>(r == kH - 1 ? 1 : 0)});
      data.insert(data.end(), row.begin(), row.end());
      continue;
    }
    uint32_t acc = 0;
    int used = 0;
    for (int x = 0; x < kW; ++x) {
      const uint8_t g = kPalette[kIndex[y][x]];
      if (paletted) {
        // 1-bit pictures hold two of the grays: index 0 and 1 stand for 240 and 20.
        const uint8_t index = bits == 1 ? (kIndex[y][x] >= 2 ? 1 : 0) : kIndex[y][x];
        acc = acc << bits | index;
        used += bits;
        if (used == 8) {
          row.push_back(static_cast<uint8_t>(acc));
          acc = 0;
          used = 0;
        }
      } else if (bits == 16) {
        const unsigned v = (g >> 3) << 10 | (g >> 3) << 5 | g >> 3;
        row.insert(row.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
      } else {
        row.insert(row.end(), {g, g, g});
        if (bits == 32) {
          row.push_back(0);
        }
      }
    }
    while (row.size() % 4 != 0) {
      row.push_back(0);
    }
    data.insert(data.end(), row.begin(), row.end());
  }
  const uint32_t offset = 14 + info + 4 * colours;
  Bytes f(offset);
  f[0] = 'B';
  f[1] = 'M';
  put32(f, 2, static_cast<uint32_t>(offset + data.size()));
  put32(f, 10, offset);
  put32(f, 14, info);
  put32(f, 18, kW);
  put32(f, 22, top_down ? static_cast<uint32_t>(-kH) : kH);
  put16(f, 26, 1);
  put16(f, 28, static_cast<uint32_t>(bits));
  put32(f, 30, rle8 ? 1 : 0);
  put32(f, 34, static_cast<uint32_t>(data.size()));
  put32(f, 46, colours);
  for (uint32_t c = 0; c < colours; ++c) {
    const uint8_t g = bits == 1 ? (c == 0 ? 240 : 20) : c < 4 ? kPalette[c] : 0;
    f[14 + info + 4 * c] = f[14 + info + 4 * c + 1] = f[14 + info + 4 * c + 2] = g;
  }
  f.insert(f.end(), data.begin(), data.end());
  return f;
}

Bytes fixture_two_level_levels() {
  Bytes l = fixture_levels();
  for (uint8_t& v : l) {
    v = v >= 2 ? 3 : 0;  // 240 -> level 0, 160 -> 0, 100 -> 3, 20 -> 3
  }
  return l;
}

class LuimakeTest : public ::testing::Test {
 protected:
  // libvips makes the test's pictures; luimake itself reads them without it.
  static void SetUpTestSuite() { ASSERT_EQ(VIPS_INIT("luimake_tests"), 0) << vips_error_buffer(); }
};

// ---------------------------------------------------------------------------

TEST_F(LuimakeTest, EveryKindOfPictureGivesTheSameLevels) {
  const Bytes rgb = fixture_rgb();
  Bytes gray;
  for (std::size_t i = 0; i < rgb.size(); i += 3) {
    gray.push_back(rgb[i + 1]);
  }
  struct Case {
    const char* name;
    Bytes file;
    Bytes levels;
  };
  const Bytes want = fixture_levels();
  const Case cases[] = {
      {"PNG", saved(rgb, kW, kH, 3, ".png"), want},
      {"PNG palette", saved(rgb, kW, kH, 3, ".png[palette]"), want},
      {"PNG gray, 16-bit", saved16(gray, kW, kH, ".png"), want},
      {"PNG interlaced", saved(rgb, kW, kH, 3, ".png[interlace]"), want},
      {"GIF", saved(rgb, kW, kH, 3, ".gif"), want},
      {"TIFF", saved(rgb, kW, kH, 3, ".tif"), want},
      {"WebP", saved(rgb, kW, kH, 3, ".webp[lossless]"), want},
      {"PNM", saved(rgb, kW, kH, 3, ".ppm"), want},
      {"JPEG", saved(rgb, kW, kH, 3, ".jpg[Q=100]"), want},
      {"JPEG progressive", saved(rgb, kW, kH, 3, ".jpg[Q=100,interlace]"), want},
      {"BMP 24-bit", fixture_bmp(24), want},
      {"BMP 24-bit top-down", fixture_bmp(24, 40, true), want},
      {"BMP 32-bit", fixture_bmp(32), want},
      {"BMP 16-bit", fixture_bmp(16), want},
      {"BMP 8-bit palette", fixture_bmp(8), want},
      {"BMP 8-bit RLE", fixture_bmp(8, 40, false, true), want},
      {"BMP 4-bit palette", fixture_bmp(4), want},
      {"BMP 1-bit palette", fixture_bmp(1), fixture_two_level_levels()},
      {"BMP V4 header", fixture_bmp(24, 108), want},
      {"BMP V5 header", fixture_bmp(24, 124), want},
  };
  Settings settings;
  settings.quantizer = find_quantizer("nodither");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const GrayMode mode : {GrayMode::average, GrayMode::luma}) {
      settings.tone.gray = mode;
      Converted out;
      std::string error;
      ASSERT_TRUE(convert_picture(c.file, settings, out, error)) << error;
      EXPECT_EQ(out.width, kW);
      EXPECT_EQ(out.height, kH);
      EXPECT_EQ(levels_of(out.made.lui), c.levels);
    }
  }
}

TEST_F(LuimakeTest, GraypaksInputsGiveGraypaksBytes) {
  const Bytes sample = read_file(kSample);
  ASSERT_FALSE(sample.empty()) << kSample;
  // The same pixels as a PNG: the way in plays no part.
  Bytes rgb(3 * 320 * 240);
  for (std::size_t y = 0; y < 240; ++y) {
    for (std::size_t x = 0; x < 320; ++x) {
      const uint8_t* p = &sample[54 + (239 - y) * 960 + 3 * x];
      uint8_t* q = &rgb[3 * (y * 320 + x)];
      q[0] = p[2];
      q[1] = p[1];
      q[2] = p[0];
    }
  }
  const Bytes png = saved(rgb, 320, 240, 3, ".png");
  for (const std::string name : {"ordered", "nodither", "diffuse"}) {
    SCOPED_TRACE(name);
    ScratchDir dir;
    write_file(dir / "photo.bmp", sample);
    write_file(dir / "same.png", png);
    ASSERT_EQ(run_graypak({"-" + name, (dir / "photo.bmp").string()}).status, 0);
    const Bytes want = read_file(dir / "photo.lui");
    ASSERT_FALSE(want.empty());
    fs::create_directory(dir / "out");
    const MakeResult r =
        run_luimake({"--gray", "average", "-q", name, "--out-dir", (dir / "out").string(),
                     (dir / "photo.bmp").string(), (dir / "same.png").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(dir / "out" / "photo.lui"), want);
    EXPECT_EQ(read_file(dir / "out" / "same.lui"), want);
  }
}

// A width x height RGBA picture from a function of (x, y).
template <class F>
Bytes rgba_picture(int width, int height, F pixel) {
  Bytes px;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::array<uint8_t, 4> p = pixel(x, y);
      px.insert(px.end(), p.begin(), p.end());
    }
  }
  return px;
}

Picture loaded(const Bytes& file, const Placement& placement) {
  Picture p;
  std::string error;
  EXPECT_TRUE(load_picture(file, placement, {}, p, error)) << error;
  return p;
}

TEST_F(LuimakeTest, ShrinkingAveragesLightNotCodeValues) {
  // Opaque pictures and pictures with alpha take different ways: both.
  for (const int bands : {3, 4}) {
    SCOPED_TRACE(bands);
    Bytes px;
    for (int y = 0; y < 64; ++y) {
      for (int x = 0; x < 64; ++x) {
        px.insert(px.end(), static_cast<std::size_t>(bands), (x + y) % 2 == 0 ? 0 : 255);
        if (bands == 4) {
          px.back() = 255;
        }
      }
    }
    const Picture half = loaded(saved(px, 64, 64, bands, ".png"), {32, 32, Fit::contain, 0});
    ASSERT_EQ(half.rgba.size(), 32u * 32 * 4);
    // Away from the edges every pixel is half the light: sRGB 188.
    for (int y = 4; y < 28; ++y) {
      for (int x = 4; x < 28; ++x) {
        const uint8_t* p = &half.rgba[4 * static_cast<std::size_t>(y * 32 + x)];
        ASSERT_NEAR(p[0], 188, 3) << x << "," << y;
        ASSERT_EQ(p[3], 255);
      }
    }
  }
}

TEST_F(LuimakeTest, FitRotationAndOrientationPlaceThePicture) {
  // 40x20: the left half black, the right half white.
  const Bytes wide = saved(rgba_picture(40, 20,
                                        [](int x, int) {
                                          const uint8_t v = x < 20 ? 0 : 255;
                                          return std::array<uint8_t, 4>{v, v, v, 255};
                                        }),
                           40, 20, 4, ".png");
  const auto at = [](const Picture& p, int x, int y) {
    const uint8_t* q = &p.rgba[4 * static_cast<std::size_t>(y * p.width + x)];
    return std::array<int, 2>{q[0], q[3]};  // red, alpha
  };
  const Picture contain = loaded(wide, {20, 20, Fit::contain, 0});
  EXPECT_EQ(at(contain, 10, 2)[1], 0);   // margin above: transparent
  EXPECT_EQ(at(contain, 10, 17)[1], 0);  // and below
  EXPECT_EQ(at(contain, 2, 10), (std::array<int, 2>{0, 255}));
  EXPECT_EQ(at(contain, 17, 10), (std::array<int, 2>{255, 255}));
  const Picture cover = loaded(wide, {20, 20, Fit::cover, 0});  // the middle 20 columns
  EXPECT_EQ(at(cover, 4, 0), (std::array<int, 2>{0, 255}));
  EXPECT_EQ(at(cover, 15, 19), (std::array<int, 2>{255, 255}));
  const Picture stretch = loaded(wide, {8, 40, Fit::stretch, 0});
  EXPECT_EQ(at(stretch, 0, 0), (std::array<int, 2>{0, 255}));
  EXPECT_EQ(at(stretch, 7, 39), (std::array<int, 2>{255, 255}));
  // Turned clockwise, its own size: 20x40, black on top.
  const Picture turned = loaded(wide, {0, 0, Fit::contain, 90});
  ASSERT_EQ(turned.width, 20);
  ASSERT_EQ(turned.height, 40);
  EXPECT_EQ(at(turned, 10, 5)[0], 0);
  EXPECT_EQ(at(turned, 10, 35)[0], 255);

  // A phone's photo: stored on its side, EXIF orientation 6 (turn clockwise
  // to show). It comes out upright: 20x40, black on top; then turned further.
  VipsImage* image = vips_image_new_from_buffer(wide.data(), wide.size(), "", nullptr);
  ASSERT_NE(image, nullptr);
  VipsImage* copy = nullptr;
  ASSERT_EQ(vips_copy(image, &copy, nullptr), 0);
  vips_image_set_int(copy, "orientation", 6);
  void* buf = nullptr;
  std::size_t len = 0;
  ASSERT_EQ(vips_jpegsave_buffer(copy, &buf, &len, "Q", 100, nullptr), 0);
  const Bytes jpeg(static_cast<uint8_t*>(buf), static_cast<uint8_t*>(buf) + len);
  g_free(buf);
  g_object_unref(copy);
  g_object_unref(image);
  const Picture upright = loaded(jpeg, {0, 0, Fit::contain, 0});
  ASSERT_EQ(upright.width, 20);
  ASSERT_EQ(upright.height, 40);
  EXPECT_LT(at(upright, 10, 5)[0], 30);
  EXPECT_GT(at(upright, 10, 35)[0], 225);
  const Picture upside = loaded(jpeg, {0, 0, Fit::contain, 180});
  EXPECT_GT(at(upside, 10, 5)[0], 225);
}

TEST_F(LuimakeTest, CmykJpegAndTransparencyOverTheBackground) {
  // CMYK: no ink is white, full black ink is black.
  const Bytes cmyk = saved(
      rgba_picture(8, 4,
                   [](int x, int) {
                     return std::array<uint8_t, 4>{0, 0, 0, static_cast<uint8_t>(x < 4 ? 0 : 255)};
                   }),
      8, 4, 4, ".jpg[Q=100]", VIPS_INTERPRETATION_CMYK);
  Settings s;
  s.quantizer = find_quantizer("nodither");
  Converted out;
  std::string error;
  ASSERT_TRUE(convert_picture(cmyk, s, out, error)) << error;
  const Bytes levels = levels_of(out.made.lui);
  EXPECT_EQ(levels[1], 0);
  EXPECT_GE(levels[6], 2);  // the profile's black is very dark, if not 0

  // Transparent pixels take the background, half-transparent ones half its light.
  const Bytes ghost = saved(
      rgba_picture(8, 4,
                   [](int x, int) {
                     return std::array<uint8_t, 4>{0, 0, 0, static_cast<uint8_t>(x < 4 ? 0 : 128)};
                   }),
      8, 4, 4, ".png");
  for (const auto& [background, left, right] :
       {std::tuple{Rgb{255, 255, 255}, 0, 1}, std::tuple{Rgb{0, 0, 0}, 3, 3}}) {
    s.tone.background = background;
    ASSERT_TRUE(convert_picture(ghost, s, out, error)) << error;
    const Bytes l = levels_of(out.made.lui);
    EXPECT_EQ(l[0], left);
    EXPECT_EQ(l[7], right);  // 188 over white: level 1
  }
}

// ---------------------------------------------------------------------------
// Bad pictures, usage, outputs

TEST_F(LuimakeTest, BadPicturesAreNamedAndTheOthersStillConverted) {
  ScratchDir dir;
  const Bytes png = saved(fixture_rgb(), kW, kH, 3, ".png");
  const Bytes jpeg = saved(fixture_rgb(), kW, kH, 3, ".jpg");
  const Bytes gif = saved(fixture_rgb(), kW, kH, 3, ".gif");
  const Bytes bmp = fixture_bmp(24);
  const auto cut = [](const Bytes& b, std::size_t keep) {
    return Bytes(b.begin(), b.begin() + keep);
  };
  // The picture data of the PNG with one byte changed: its checksum fails.
  Bytes corrupt_png = png;
  corrupt_png[png.size() / 2] ^= 0x55;
  // A GIF whose LZW code size is impossible, and a BMP of 7 bits a pixel.
  Bytes corrupt_gif = gif;
  for (std::size_t i = 0; i + 10 < gif.size(); ++i) {
    if (gif[i] == 0x2C) {  // the image descriptor; the code size follows it
      corrupt_gif[i + 10] = 0x0F;
      break;
    }
  }
  Bytes corrupt_bmp = fixture_bmp(8);
  corrupt_bmp[28] = 7;
  Bytes corrupt_jpeg = jpeg;
  for (std::size_t i = jpeg.size() / 2; i < jpeg.size() - 2; ++i) {
    corrupt_jpeg[i] = 0xFF;  // markers where the entropy-coded data should be
  }
  // A PNG that claims 100000 x 100000 pixels in a few hundred bytes.
  Bytes bomb = png;
  for (const std::size_t at : {16u, 20u}) {
    bomb[at] = 0x00, bomb[at + 1] = 0x01, bomb[at + 2] = 0x86, bomb[at + 3] = 0xA0;
  }
  const uint32_t crc = static_cast<uint32_t>(crc32(0, &bomb[12], 17));
  for (int k = 0; k < 4; ++k) {
    bomb[29 + static_cast<std::size_t>(k)] = static_cast<uint8_t>(crc >> (24 - 8 * k));
  }
  const std::vector<std::pair<std::string, Bytes>> bad = {
      {"truncated_png.png", cut(png, png.size() / 2)},
      {"truncated_jpg.jpg", cut(jpeg, jpeg.size() / 2)},
      {"truncated_gif.gif", cut(gif, gif.size() / 2)},
      {"truncated_bmp.bmp", cut(bmp, bmp.size() - 10)},
      {"corrupt_png.png", corrupt_png},
      {"corrupt_jpg.jpg", corrupt_jpeg},
      {"corrupt_gif.gif", corrupt_gif},
      {"corrupt_bmp.bmp", corrupt_bmp},
      {"bomb.png", bomb},
      {"empty.png", {}},
      {"text.png", {'h', 'e', 'l', 'l', 'o', '\n'}},
  };
  std::vector<std::string> args = {"-j", "2"};
  std::set<std::string> listing = {"good.png", "good.lui", "sub"};
  for (const auto& [name, bytes] : bad) {
    write_file(dir / name, bytes);
    args.push_back((dir / name).string());
    listing.insert(name);
  }
  fs::create_directory(dir / "sub");
  write_file(dir / "good.png", png);
  args.push_back((dir / "sub").string());
  args.push_back((dir / "missing.png").string());
  args.push_back((dir / "good.png").string());
  const MakeResult r = run_luimake(args);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(files_in(dir.path), listing);
  // Each picture's own reason, whatever the jobs: the decoders hold their
  // messages per call, so pictures decoded at once never swap them.
  for (const char* jobs : {"1", "4"}) {
    std::vector<std::string> again = args;
    again[1] = jobs;
    fs::remove(dir / "good.lui");
    EXPECT_EQ(run_luimake(again).err, r.err) << "-j" << jobs;
  }
  // One line per bad picture, in the order given, naming it; the good one's
  // line last.
  std::vector<std::string> lines;
  std::istringstream text(r.err);
  for (std::string line; std::getline(text, line);) {
    lines.push_back(line);
  }
  ASSERT_EQ(lines.size(), bad.size() + 3) << r.err;
  for (std::size_t i = 0; i < bad.size(); ++i) {
    EXPECT_TRUE(lines[i].starts_with("luimake: " + (dir / bad[i].first).string() + ": "))
        << lines[i];
  }
  EXPECT_EQ(lines[bad.size()], "luimake: " + (dir / "sub").string() + ": Is a directory");
  EXPECT_EQ(lines[bad.size() + 1],
            "luimake: " + (dir / "missing.png").string() + ": No such file or directory");
  EXPECT_TRUE(lines.back().starts_with((dir / "good.png").string() + " -> ")) << lines.back();
  for (const auto& [file, kind] : {std::pair{"truncated_png.png", "PNG"},
                                   {"corrupt_png.png", "PNG"},
                                   {"truncated_jpg.jpg", "JPEG"},
                                   {"corrupt_jpg.jpg", "JPEG"},
                                   {"truncated_gif.gif", "GIF"},
                                   {"corrupt_gif.gif", "GIF"},
                                   {"truncated_bmp.bmp", "BMP"},
                                   {"corrupt_bmp.bmp", "BMP"}}) {
    EXPECT_NE(r.err.find(std::string(file) + ": damaged or cut-short " + kind + ": "),
              std::string::npos)
        << file << "\n"
        << r.err;
  }
  // A file cut short says how much of it there was.
  for (const char* file : {"truncated_png.png", "truncated_jpg.jpg", "truncated_bmp.bmp"}) {
    const std::size_t at = r.err.find(std::string(file) + ": ");
    ASSERT_NE(at, std::string::npos) << file;
    const std::string line = r.err.substr(at, r.err.find('\n', at) - at);
    EXPECT_TRUE(std::regex_search(line, std::regex(": truncated: [0-9]+ of 4 rows$"))) << line;
  }
  EXPECT_NE(r.err.find("empty.png: the file is empty"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("text.png: not a PNG, JPEG"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("more than the 100 million luimake decodes"), std::string::npos) << r.err;
}

TEST_F(LuimakeTest, UsageErrorsExitTwoAndWriteNothing) {
  ScratchDir dir;
  const std::string f = (dir / "a.png").string();
  write_file(f, saved(fixture_rgb(), kW, kH, 3, ".png"));
  write_file(dir / "a.jpg", saved(fixture_rgb(), kW, kH, 3, ".jpg"));
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--bogus", f},
      {"--size", "250", f},
      {"--size", "0x10", f},
      {"--fit", "fill", f},
      {"--rotate", "45", f},
      {"--gamma", "0", f},
      {"--contrast", "101", f},
      {"--background", "#12345", f},
      {"--gray", "red", f},
      {"-q", "Ordered", f},
      {"--light", "sepia", f},
      {"--compare", f, (dir / "a.jpg").string()},
      {"--compare", "-q", "search", f},
      {"--compare", "--c", f},
      {"--compare", "--png", f},
      {"--compare", "--frames", (dir / "f.h").string(), f},
      {"--compare", "-o", "-", f},
      {"--compare", "-o", f, f},  // over the picture itself
      {"--method", "zip", f},
      {"-j", "0", f},
      {"--name", "2x", "--c", f},
      {"--name", "x", f},
      {"--force", f},
      {"-o", (dir / "x.lui").string(), f, f},
      {"--frames", (dir / "f.h").string(), "--c", f},
      {"--out-dir", (dir / "none").string(), f},
      {f, (dir / "a.jpg").string()},  // both would write a.lui
      {"-", "-"},
      {"-o", f, f},  // over the picture itself
      {f, "--size"},
      {"--max-bytes", "0", f},
      {"--max-bytes", "1T", f},
      {"--max-bytes", "9999999999G", f},
      {"--max-pixels", "", f},
      {"--memory", "-5", f},
      {"--memory", "M", f},
      {"--panel", "waveshare-2.9-v2", "--size", "128x296", f},
      {"--size", "128x296", "--panel", "waveshare-2.9-v2", f},
      {"--panel", "waveshare-2.9", f},
      {"--panel", "waveshare-4.26", "--frames", (dir / "f.h").string(), f},
      {"--panels", f, f},
      {"--panels", (dir / "none.txt").string(), "--panel", "waveshare-2.9-v2", f},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(command_line("luimake", args));
    const MakeResult r = run_luimake(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("luimake: ")) << r.err;
    EXPECT_NE(r.err.find("luimake --help"), std::string::npos) << r.err;
    EXPECT_EQ(files_in(dir.path), (std::set<std::string>{"a.png", "a.jpg"}));
  }
}

TEST_F(LuimakeTest, WidthsNotAMultipleOfFourRunAcrossRowEnds) {
  Settings s;
  s.placement = {5, 4, Fit::stretch, 0};
  s.quantizer = find_quantizer("diffuse");
  Converted out;
  std::string error;
  ASSERT_TRUE(convert_picture(saved(fixture_rgb(), kW, kH, 3, ".png"), s, out, error)) << error;
  const LuiDecode d = decode_lui(out.made.lui);
  ASSERT_EQ(d.error, LuiError::none);
  EXPECT_EQ(d.image.width, 5);
  EXPECT_EQ(d.image.levels.size(), 20u);
  EXPECT_EQ(levels_of(out.made.lui), out.made.levels);
}

// A panel one file holds gives NAME.lui; a larger one whose pixel count is a
// multiple of 4, bands and their table; any other size is refused with the
// nearest heights that work.
TEST_F(LuimakeTest, PanelSizesGiveAFileBandsOrTheNearestThatWork) {
  struct Case {
    const char* size;
    std::size_t bands;    // 0: refused, 1: one .lui file
    const char* message;  // what the refusal says
  };
  const Case cases[] = {
      {"250x121", 0,
       "a .lui file cannot hold 250x121: width x height must be a multiple of 4 and "
       "at most 262140 (a payload of 65535 bytes); nearest that work: 250x120 or "
       "250x122"},
      {"3x5", 0, "nearest that work: 3x4 or 3x8"},
      {"801x481", 0,
       "a .lui file cannot hold 801x481, nor can bands of .lui files: width x height "
       "must be a multiple of 4; nearest that work: 801x480 or 801x484"},
      {"250x122", 1, nullptr},
      {"400x300", 1, nullptr},   // 30000 bytes
      {"1020x257", 1, nullptr},  // 262140 pixels, the most one file holds
      {"1020x258", 2, nullptr},
      {"400x700", 2, nullptr},
      {"512x512", 2, nullptr},
      {"800x480", 2, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    ScratchDir dir;
    write_file(dir / "a.png", saved(fixture_rgb(), kW, kH, 3, ".png"));
    const MakeResult r = run_luimake({"--quiet", "--size", c.size, (dir / "a.png").string()});
    if (c.bands == 0) {
      EXPECT_EQ(r.status, 2);
      EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
      EXPECT_EQ(files_in(dir.path), std::set<std::string>{"a.png"});
      continue;
    }
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::set<std::string> want = {"a.png"};
    if (c.bands == 1) {
      want.insert("a.lui");
      const LuiDecode d = decode_lui(read_file(dir / "a.lui"));
      EXPECT_EQ(std::to_string(d.image.width) + "x" + std::to_string(d.image.height), c.size);
    } else {
      want.insert("a.bands");
      for (std::size_t i = 0; i < c.bands; ++i) {
        want.insert("a." + std::to_string(i) + ".lui");
      }
      const ToolResult v =
          run_tool("luiview", {"--check", (dir / "a.bands").string()}, run_luiview);
      EXPECT_EQ(v.status, 0) << v.err;
      EXPECT_NE(v.out.find(": " + std::string(c.size) + " in "), std::string::npos) << v.out;
    }
    EXPECT_EQ(files_in(dir.path), want);
  }
}

// Bands are outputs like any other: named after -o or the picture, in
// --out-dir, previewed whole with --png, and refused where several files
// cannot go.
TEST_F(LuimakeTest, BandsAreNamedAsTheFileWouldBeAndPreviewedWhole) {
  ScratchDir dir;
  const Bytes png = saved(fixture_rgb(), kW, kH, 3, ".png");
  write_file(dir / "a.png", png);
  fs::create_directories(dir / "out");
  const std::string a = (dir / "a.png").string();
  MakeResult r = run_luimake({"--size", "800x480", "--png", a});
  ASSERT_EQ(r.status, 0) << r.err;
  const Bytes band0 = read_file(dir / "a.0.lui");
  const Bytes band1 = read_file(dir / "a.1.lui");
  EXPECT_EQ(r.err, a + " -> " + (dir / "a.bands").string() + " and 2 bands: 800x480, " +
                       std::string(quantizers()[0].name) + ", " +
                       method_option(read_lui_header(band0)->method) + ", " +
                       std::to_string(band0.size() + band1.size()) + " bytes\n");
  const std::string table =
      "lui-bands 800x480\n# first row, then its .lui file, top to bottom\n"
      "0 a.0.lui\n240 a.1.lui\n";
  EXPECT_EQ(read_file(dir / "a.bands"), Bytes(table.begin(), table.end()));
  // The preview is luiview's of the table, the whole picture.
  const Bytes preview = read_file(dir / "a.bands.png");
  ASSERT_EQ(run_tool("luiview", {"-o", (dir / "view.png").string(), (dir / "a.bands").string()},
                     run_luiview)
                .status,
            0);
  EXPECT_EQ(read_file(dir / "view.png"), preview);
  EXPECT_FALSE(preview.empty());

  r = run_luimake({"--quiet", "--size", "800x480", "-o", (dir / "out" / "big.lui").string(), a});
  EXPECT_EQ(r.status, 0) << r.err;
  r = run_luimake({"--quiet", "--size", "800x480", "--out-dir", (dir / "out").string(), a});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(files_in(dir / "out"), (std::set<std::string>{"a.0.lui", "a.1.lui", "a.bands",
                                                          "big.0.lui", "big.1.lui", "big.bands"}));
  EXPECT_EQ(read_file(dir / "out" / "big.0.lui"), band0);

  const std::pair<std::vector<std::string>, const char*> refused[] = {
      {{"--frames", (dir / "f.h").string(), a},
       "--frames takes a panel one .lui file holds (at most 262140 pixels); 800x480 is stored "
       "as bands of .lui files (--c writes their header)"},
      {{"--c", "-o", "-", a}, "800x480 is stored as bands, several files: not on standard output"},
      {{"-o", "-", a}, "800x480 is stored as bands, several files: not on standard output"},
      {{"-"}, "800x480 is stored as bands, several files: not on standard output"},
  };
  for (const auto& [args, message] : refused) {
    std::vector<std::string> all = {"--size", "800x480"};
    all.insert(all.end(), args.begin(), args.end());
    SCOPED_TRACE(command_line("luimake", all));
    const std::set<std::string> before = files_in(dir.path);
    r = run_luimake(all, png);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
    EXPECT_EQ(files_in(dir.path), before);
  }
}

// --c of a panel stored as bands writes, after the bands and their table,
// the header luiview --c writes of that table: the same text, named after
// the table or --name.
TEST_F(LuimakeTest, TheBandsHeaderIsLuiviewsOfTheirTable) {
  ScratchDir dir;
  write_file(dir / "a.png", saved(fixture_rgb(), kW, kH, 3, ".png"));
  const std::string a = (dir / "a.png").string();
  const auto text_of = [&](const char* name) {
    const Bytes b = read_file(dir / name);
    return std::string(b.begin(), b.end());
  };
  struct Case {
    const char* name;   // --name, or none
    const char* table;  // the table in the header
    const char* count;  // its count's macro
  };
  for (const Case& c : {Case{"", "a", "A_BANDS"}, Case{"shot", "shot", "SHOT_BANDS"}}) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"--quiet", "--size", "800x480", "--c", a};
    std::vector<std::string> view = {"--c", (dir / "a.bands").string()};
    if (*c.name != '\0') {
      args.insert(args.begin(), {"--name", c.name});
      view.insert(view.begin(), {"--name", c.name});
    }
    const MakeResult r = run_luimake(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string made = text_of("a.h");
    char want[256];
    std::snprintf(want, sizeof want,
                  "static const luidec_band %s[%s] LUIDEC_FLASH = {\n    {{%s_0_data, %zu}, 0},\n"
                  "    {{%s_1_data, %zu}, 240},\n};\n",
                  c.table, c.count, c.table, read_file(dir / "a.0.lui").size(), c.table,
                  read_file(dir / "a.1.lui").size());
    EXPECT_NE(made.find(want), std::string::npos) << made;
    // luiview writes over luimake's header quietly: it is ours.
    const ToolResult v = run_tool("luiview", view, run_luiview);
    ASSERT_EQ(v.status, 0) << v.err;
    EXPECT_EQ(text_of("a.h"), made);
  }
}

// The fixture turned `k` columns to the left, as RGB rows, and its levels:
// frame k of the test's animations, each unlike the others.
Bytes turned(const Bytes& per_pixel, int k, int channels) {
  Bytes out;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const std::size_t at =
          static_cast<std::size_t>(channels) * static_cast<std::size_t>(y * kW + (x + k) % kW);
      out.insert(out.end(), per_pixel.begin() + static_cast<std::ptrdiff_t>(at),
                 per_pixel.begin() + static_cast<std::ptrdiff_t>(at) + channels);
    }
  }
  return out;
}

// An animation of `frames` frames of the fixture, each turned one column
// more, saved by libvips (".gif", ".webp[lossless]") with these delays in ms.
Bytes animation(const std::string& suffix, const std::vector<int>& delays) {
  Bytes pixels;
  for (std::size_t k = 0; k < delays.size(); ++k) {
    const Bytes frame = turned(fixture_rgb(), static_cast<int>(k), 3);
    pixels.insert(pixels.end(), frame.begin(), frame.end());
  }
  VipsImage* image = vips_image_new_from_memory_copy(
      pixels.data(), pixels.size(), kW, kH * static_cast<int>(delays.size()), 3, VIPS_FORMAT_UCHAR);
  vips_image_set_int(image, "page-height", kH);
  vips_image_set_array_int(image, "delay", delays.data(), static_cast<int>(delays.size()));
  vips_image_set_int(image, "loop", 0);
  return encoded(image, VIPS_INTERPRETATION_sRGB, suffix);
}

// --frames: every frame of every picture in order, each with its delay.
TEST_F(LuimakeTest, FramesKeepEveryFrameOfAnAnimationWithItsDelay) {
  const std::vector<int> delays = {100, 250, 40};
  struct Case {
    const char* kind;
    Bytes file;
  };
  const Case cases[] = {{"GIF", animation(".gif", delays)},
                        {"WebP", animation(".webp[lossless]", delays)}};
  Settings settings;
  settings.quantizer = find_quantizer("nodither");
  settings.every_frame = true;
  ScratchDir dir;
  std::vector<std::string> args = {"-q", "nodither", "--frames", (dir / "anim.h").string()};
  std::vector<Bytes> files;  // every frame's, in order
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    Converted out;
    std::string error;
    ASSERT_TRUE(convert_picture(c.file, settings, out, error)) << error;
    EXPECT_EQ(out.picture_frames, 3);
    ASSERT_EQ(out.frames.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
      EXPECT_EQ(levels_of(out.frames[k].lui), turned(fixture_levels(), static_cast<int>(k), 1))
          << "frame " << k;
      EXPECT_EQ(out.frames[k].delay_ms, delays[k]);
      files.push_back(out.frames[k].lui);
    }
    EXPECT_TRUE(out.made.lui.empty());
    const std::string name = std::string("anim_") + c.kind;
    write_file(dir / name, c.file);
    args.push_back((dir / name).string());
  }
  // A still among them is one frame, shown for 0 ms: the mark of a still.
  const Bytes still = saved(fixture_rgb(), kW, kH, 3, ".png");
  Converted out;
  std::string error;
  ASSERT_TRUE(convert_picture(still, settings, out, error)) << error;
  ASSERT_EQ(out.frames.size(), 1u);
  EXPECT_EQ(out.frames[0].delay_ms, 0);
  files.push_back(out.frames[0].lui);
  write_file(dir / "still.png", still);
  args.push_back((dir / "still.png").string());

  const MakeResult r = run_luimake(args);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "7 frames from 3 pictures -> " + (dir / "anim.h").string() + "\n");
  // The header's arrays, in order, are the frames' files.
  const Bytes text = read_file(dir / "anim.h");
  const std::string header(text.begin(), text.end());
  const std::regex array(
      R"(static const (?:unsigned char|uint8_t) anim_(\d+)(?:_data)?\[\d+\] \w+ = \{([^}]*)\})");
  std::vector<Bytes> arrays;
  for (auto m = std::sregex_iterator(header.begin(), header.end(), array);
       m != std::sregex_iterator(); ++m) {
    EXPECT_EQ(std::stoul((*m)[1]), arrays.size());
    Bytes bytes;
    const std::string hex = (*m)[2];
    const std::regex byte(R"(0x([0-9a-f]{2}))");
    for (auto b = std::sregex_iterator(hex.begin(), hex.end(), byte); b != std::sregex_iterator();
         ++b) {
      bytes.push_back(static_cast<uint8_t>(std::stoul((*b)[1], nullptr, 16)));
    }
    arrays.push_back(bytes);
  }
  EXPECT_EQ(arrays, files);
  EXPECT_NE(header.find("#define ANIM_COUNT 7\n"), std::string::npos);
  EXPECT_NE(header.find("anim_GIF.lui, frame 3 of 3: 8x4"), std::string::npos) << header;
}

// What a frame's delay becomes in a table: browsers show 10 ms or less as
// 100 ms, and 16 bits of milliseconds hold at most 65535, with a warning.
TEST_F(LuimakeTest, DelaysAreTheBrowsersAndWhatATableCanHold) {
  const std::vector<int> delays = {0, 10, 20, 70000, 65530};
  const std::vector<int> want = {100, 100, 20, 65535, 65530};
  for (const std::string suffix : {".gif", ".webp[lossless]"}) {
    SCOPED_TRACE(suffix);
    Settings settings;
    settings.every_frame = true;
    Converted out;
    std::string error;
    ASSERT_TRUE(convert_picture(animation(suffix, delays), settings, out, error)) << error;
    ASSERT_EQ(out.frames.size(), delays.size());
    for (std::size_t k = 0; k < delays.size(); ++k) {
      EXPECT_EQ(out.frames[k].delay_ms, want[k]) << "frame " << k;
    }
    EXPECT_EQ(out.warnings,
              std::vector<std::string>{"frame 4 shows for 70000 ms, longer than the 65535 a table "
                                       "of frames holds: it is given 65535"});
  }
  ScratchDir dir;
  write_file(dir / "long.gif", animation(".gif", {70000, 80000, 100}));
  const MakeResult r =
      run_luimake({"--frames", (dir / "long.h").string(), (dir / "long.gif").string()});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "luimake: " + (dir / "long.gif").string() +
                       ": 2 frames (the first is frame 1) show for longer than the 65535 ms a "
                       "table of frames holds, up to 80000 ms: each is given 65535\n"
                       "3 frames from 1 picture -> " +
                       (dir / "long.h").string() + "\n");
}

// Every frame's file is kept until the header is written, so the budget
// holds them from the start: 100 frames of a 400x300 panel (30 KB a file at
// most) need some 3 MB more than the first frame alone.
TEST_F(LuimakeTest, TheBudgetHoldsEveryFramesFile) {
  const Bytes gif = animation(".gif", std::vector<int>(100, 100));
  Budget budget;
  budget.total = int64_t{5} << 19;  // 2.5 MiB
  Settings s;
  s.placement = {400, 300};
  s.budget = &budget;
  s.quantizer = find_quantizer("nodither");
  Converted first;
  std::string error;
  EXPECT_TRUE(convert_picture(gif, s, first, error)) << error;
  EXPECT_EQ(first.picture_frames, 100);
  s.every_frame = true;
  Converted all;
  EXPECT_FALSE(convert_picture(gif, s, all, error));
  EXPECT_TRUE(error.starts_with("needs 4.")) << error;
  EXPECT_NE(error.find("more than the 2.5 MiB memory budget"), std::string::npos) << error;
  budget.total = int64_t{6} << 20;
  EXPECT_TRUE(convert_picture(gif, s, all, error)) << error;
  EXPECT_EQ(all.frames.size(), 100u);
  EXPECT_EQ(budget.used, 0);
}

// A decoder that hands out a second frame of another size, as no real one
// does (an animation is composited on its canvas whole).
bool frames_of_two_sizes(std::span<const uint8_t>, const DecodeLimits&, DecodeTarget& target,
                         std::string& error) {
  PictureInfo info;
  info.kind = "GIF";
  info.width = kW;
  info.height = kH;
  info.frames = 2;
  int shrink = 1;
  if (!target.header(info, shrink, error)) {
    return false;
  }
  const Bytes row(std::size_t{4} * kW, 255);
  for (const int width : {kW, kW / 2}) {
    if (!target.frame(width == kW ? 0 : 1, width, kH, 100)) {
      return true;
    }
    for (int y = 0; y < kH; ++y) {
      target.row(std::span<const uint8_t>(row).first(4 * static_cast<std::size_t>(width)));
    }
  }
  return true;
}

TEST_F(LuimakeTest, AFrameOfAnotherSizeStopsTheFrames) {
  Reading reading;
  reading.decode = frames_of_two_sizes;
  int taken = 0;
  std::string error;
  const Bytes none;
  EXPECT_FALSE(load_frames(
      none, Placement{}, reading, [](int, int, int) { return int64_t{0}; },
      [&](Picture&, int, int, std::string&) { return ++taken > 0; }, error));
  EXPECT_EQ(error, "frame 2 is 4x4, not the 8x4 of the first");
  EXPECT_EQ(taken, 1);
}

// An output of one picture takes one frame: the others are named in a
// warning, never dropped in silence, and the run still succeeds.
TEST_F(LuimakeTest, AnOutputOfOneFrameWarnsOfTheFramesLeftOut) {
  ScratchDir dir;
  write_file(dir / "anim.gif", animation(".gif", {100, 100, 100}));
  write_file(dir / "still.gif", saved(fixture_rgb(), kW, kH, 3, ".gif"));
  const std::string anim = (dir / "anim.gif").string();
  const std::string warning =
      "luimake: " + anim + ": 3 frames; only the first is converted (--frames keeps them all)\n";
  const std::vector<std::string> outputs[] = {{}, {"--c"}, {"--png"}, {"--compare"}};
  for (const std::vector<std::string>& flags : outputs) {
    for (const bool quiet : {false, true}) {
      std::vector<std::string> args = flags;
      if (quiet) {
        args.emplace_back("--quiet");
      }
      args.push_back(anim);
      SCOPED_TRACE(command_line("luimake", args));
      const MakeResult r = run_luimake(args);
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err.starts_with(warning), !quiet) << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), quiet ? 0 : 2) << r.err;
    }
  }
  const MakeResult r = run_luimake({(dir / "still.gif").string()});
  EXPECT_EQ(r.err.find("frames"), std::string::npos) << r.err;
}

TEST_F(LuimakeTest, DefaultSizeKeepsWhatFitsAndShrinksTheRest) {
  const std::array<int, 4> cases[] = {
      {640, 480, 320, 240},
      {3000, 2000, 320, 213},
      {250, 122, 250, 122},
      {122, 250, 122, 250},
      {400, 300, 400, 300},
      {250, 121, 250, 120},
      {70000, 2, 320, 1},
      {3, 1, 4, 1},
      // As wide as a file holds and too short to trim: narrower, not wider.
      {65535, 3, 65532, 3},
      {65535, 1, 65532, 1},
  };
  for (const auto& [w, h, want_w, want_h] : cases) {
    const PanelSize p = default_panel_size(w, h);
    EXPECT_EQ(p.width, want_w) << w << "x" << h;
    EXPECT_EQ(p.height, want_h) << w << "x" << h;
    EXPECT_TRUE(storable_size(p.width, p.height));
  }
  // A long thin picture covering a square panel: the middle is cut out first,
  // never the whole enlarged to cover it.
  Bytes strip(3 * 4000 * 2, 200);
  const Picture covered = loaded(saved(strip, 4000, 2, 3, ".png"), {20, 20, Fit::cover, 0});
  EXPECT_EQ(covered.width, 20);
  EXPECT_EQ(covered.height, 20);
  EXPECT_NEAR(covered.rgba[0], 200, 2);
}

TEST_F(LuimakeTest, HelpListsTheQuantizersAndLightsFromTheTables) {
  const MakeResult help = run_luimake({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.starts_with("Usage: luimake [options] PICTURE...\n")) << help.out;
  const auto lists = [&](const auto& table) {
    for (const auto& row : table) {
      EXPECT_NE(help.out.find("    " + std::string(row.name) + " "), std::string::npos) << row.name;
      EXPECT_NE(help.out.find(std::string(row.good_for)), std::string::npos) << row.name;
    }
  };
  lists(quantizers());
  lists(kLights);
  for (const char* option : {"--light", "--levels G0,G1,G2,G3", "--compare", "-q NAME", "--size",
                             "--panel NAME", "--list-panels", "--panels FILE"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
  // It fits a screen.
  std::istringstream lines(help.out);
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    EXPECT_LE(line.size(), 80u) << line;
  }
  EXPECT_LE(count, 40);
  EXPECT_EQ(run_luimake({"--version"}).out, "luimake 2.2\n");
}

TEST_F(LuimakeTest, OutputNamesDirectoriesAndStandardStreams) {
  ScratchDir dir;
  const Bytes png = saved(fixture_rgb(), kW, kH, 3, ".png");
  write_file(dir / "frame_001", png);
  write_file(dir / "frame_002", png);
  write_file(dir / "logo.v2.png", png);
  fs::create_directory(dir / "out");
  MakeResult r = run_luimake({"--quiet", (dir / "frame_001").string(), (dir / "frame_002").string(),
                              (dir / "logo.v2.png").string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(files_in(dir.path),
            (std::set<std::string>{"frame_001", "frame_001.lui", "frame_002", "frame_002.lui",
                                   "logo.v2.png", "logo.v2.lui", "out"}));
  const Bytes lui = read_file(dir / "frame_001.lui");
  r = run_luimake(
      {"--png", "--c", "--out-dir", (dir / "out").string(), (dir / "logo.v2.png").string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, (dir / "logo.v2.png").string() + " -> " +
                       (dir / "out" / "logo.v2.lui").string() + ": 8x4, " +
                       std::string(quantizers()[0].name) + ", raw, " + std::to_string(lui.size()) +
                       " bytes\n");
  // 8 packed bytes: raw is the smallest.
  EXPECT_EQ(read_lui_header(lui)->method, Method::uncompressed);
  EXPECT_EQ(files_in(dir / "out"),
            (std::set<std::string>{"logo.v2.lui", "logo.v2.h", "logo.v2.lui.png"}));

  // Standard input to standard output.
  r = run_luimake({"-"}, png);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Bytes(r.out.begin(), r.out.end()), lui);
  r = run_luimake({"-o", (dir / "out" / "piped.lui").string(), "-"}, png);
  EXPECT_EQ(read_file(dir / "out" / "piped.lui"), lui);

  // The C header is luiview's, to the byte.
  ASSERT_EQ(run_luiview_c({(dir / "out" / "logo.v2.lui").string()}, (dir / "view.h").string()), 0);
  EXPECT_EQ(read_file(dir / "view.h"), read_file(dir / "out" / "logo.v2.h"));

  // And so is a header of frames.
  r = run_luimake({"--frames", (dir / "out" / "frames.h").string(), "--method", "raw",
                   (dir / "frame_001").string(), (dir / "frame_002").string()});
  EXPECT_EQ(r.status, 0) << r.err;
  fs::create_directory(dir / "raw");
  r = run_luimake({"--quiet", "--method", "raw", "--out-dir", (dir / "raw").string(),
                   (dir / "frame_001").string(), (dir / "frame_002").string()});
  EXPECT_EQ(read_lui_header(read_file(dir / "raw" / "frame_001.lui"))->method,
            Method::uncompressed);
  ASSERT_EQ(run_luiview_c({(dir / "raw" / "frame_001.lui").string(),
                           (dir / "raw" / "frame_002.lui").string()},
                          (dir / "frames.h").string()),
            0);
  EXPECT_EQ(read_file(dir / "frames.h"), read_file(dir / "out" / "frames.h"));
}

TEST_F(LuimakeTest, ForcedMethodThatCannotBeStoredIsAnError) {
  // Noise at 400x400: 40000 packed bytes, but RLE doubles them.
  Bytes noise(400 * 400 * 3);
  uint32_t x = 1;
  for (uint8_t& v : noise) {
    x = x * 1103515245u + 12345u;
    v = static_cast<uint8_t>(x >> 16);
  }
  Settings s;
  s.method = Method::rle;
  s.quantizer = find_quantizer("diffuse");
  Converted out;
  std::string error;
  EXPECT_FALSE(convert_picture(saved(noise, 400, 400, 3, ".png"), s, out, error));
  EXPECT_NE(error.find("RLE would take"), std::string::npos) << error;
  s.method.reset();
  ASSERT_TRUE(convert_picture(saved(noise, 400, 400, 3, ".png"), s, out, error)) << error;
  EXPECT_EQ(out.width, 400);
}

// ---------------------------------------------------------------------------
// The light and --compare

// A 48x36 picture of every gray with a dark disc: some of each tone, edges
// and flat parts, for the quantizers to differ on.
Bytes tones_png() {
  return saved(rgba_picture(48, 36,
                            [](int x, int y) {
                              const int dx = x - 30;
                              const int dy = y - 18;
                              const auto g = static_cast<uint8_t>(
                                  dx * dx + dy * dy < 100 ? 40 : x * 255 / 47 - y / 2);
                              return std::array<uint8_t, 4>{g, g, static_cast<uint8_t>(g / 2), 255};
                            }),
               48, 36, 4, ".png");
}

// The core's result for a picture file, computed here step by step.
Made made_by_core(const Bytes& file, const Settings& s) {
  Picture p;
  std::string error;
  EXPECT_TRUE(load_picture(file, s.placement, {}, p, error)) << error;
  Made made;
  EXPECT_TRUE(make_lui(p.rgba, p.width, p.height, s, made, error)) << error;
  return made;
}

TEST_F(LuimakeTest, LightReachesTheHalftonesAndOnlyThem) {
  ScratchDir dir;
  const Bytes png = tones_png();
  write_file(dir / "t.png", png);
  for (const Quantizer& q : quantizers()) {
    SCOPED_TRACE(q.name);
    std::set<std::string> outputs;
    for (const Named<Light>& light : kLights) {
      const std::string out = (dir / (std::string(light.name) + ".lui")).string();
      const MakeResult r =
          run_luimake({"--quiet", "-q", std::string(q.name), "--light", std::string(light.name),
                       "-o", out, (dir / "t.png").string()});
      ASSERT_EQ(r.status, 0) << r.err;
      Settings s;
      s.quantizer = &q;
      s.halftone.light = light.value;
      const Bytes lui = read_file(out);
      EXPECT_EQ(lui, made_by_core(png, s).lui) << light.name;
      outputs.emplace(lui.begin(), lui.end());
    }
    // graypak's own three know nothing of light; every halftone draws this
    // picture differently in each.
    const bool halftone = q.mixes_light;
    EXPECT_EQ(outputs.size(), halftone ? kLights.size() : 1u);
  }
}

// A panel's grays, given with --levels, reach the halftones and only them,
// the --png preview draws each level as its gray, and values that are not
// four falling grays are refused with the reason.
TEST_F(LuimakeTest, LevelsAreAimedAtAndPreviewed) {
  ScratchDir dir;
  const Bytes png = tones_png();
  const std::string in = (dir / "t.png").string();
  write_file(in, png);
  const LevelGrays panel = {230, 150, 90, 20};
  for (const Quantizer& q : quantizers()) {
    SCOPED_TRACE(q.name);
    const std::string usual = (dir / "usual.lui").string();
    const std::string out = (dir / "panel.lui").string();
    ASSERT_EQ(run_luimake({"--quiet", "-q", std::string(q.name), "-o", usual, in}).status, 0);
    const MakeResult r = run_luimake({"--quiet", "-q", std::string(q.name), "--levels",
                                      "230,150,90,20", "--png", "-o", out, in});
    ASSERT_EQ(r.status, 0) << r.err;
    Settings s;
    s.quantizer = &q;
    s.halftone.grays = panel;
    const Made made = made_by_core(png, s);
    EXPECT_EQ(read_file(out), made.lui);
    // graypak's three keep graypak's thresholds; every halftone draws this
    // picture otherwise for other grays.
    EXPECT_EQ(read_file(out) == read_file(usual), !q.mixes_light);
    // The preview: 8-bit gray, each pixel its level's gray.
    const Bytes preview = read_file(out + ".png");
    ASSERT_GT(preview.size(), 26u);
    EXPECT_EQ(preview[24], 8) << "bit depth";
    // From the bytes: libvips keeps pictures it read from a file by name.
    VipsImage* image = vips_image_new_from_buffer(preview.data(), preview.size(), "", nullptr);
    ASSERT_NE(image, nullptr) << vips_error_buffer();
    std::size_t size = 0;
    auto* mem = static_cast<uint8_t*>(vips_image_write_to_memory(image, &size));
    const Bytes grays(mem, mem + size);
    g_free(mem);
    g_object_unref(image);
    Bytes want(made.levels.size());
    shown_grays(made.levels, want, panel);
    EXPECT_EQ(grays, want);
  }
  const std::string four =
      "luimake: --levels must be four grays from 0 to 255, G0,G1,G2,G3: what the panel shows "
      "for levels 0 to 3, not '";
  const std::string fall =
      "luimake: --levels must fall from level 0 to level 3, each gray darker than the one "
      "before, not '";
  const std::pair<const char*, const std::string*> bad[] = {
      {"240,160,90", &four},     {"240,160,90,20,0", &four},
      {"256,160,90,20", &four},  {"240,160,90,-1", &four},
      {"240,,90,20", &four},     {"a,b,c,d", &four},
      {"240 160 90 20", &four},  {"", &four},
      {"240,160,160,20", &fall}, {"20,90,160,240", &fall},
      {"255,0,85,170", &fall},
  };
  for (const auto& [value, message] : bad) {
    SCOPED_TRACE(value);
    const MakeResult r = run_luimake({"--levels", value, in});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, *message + value + "'\nTry 'luimake --help' for more information.\n");
  }
  EXPECT_EQ(files_in(dir.path),
            (std::set<std::string>{"t.png", "usual.lui", "panel.lui", "panel.lui.png"}));
}

// The rows of --compare's table: name, bytes, method, PSNR, SSIM, as printed.
std::vector<std::array<std::string, 5>> table_rows(const std::string& out) {
  std::vector<std::array<std::string, 5>> rows;
  std::istringstream lines(out);
  bool in_table = false;
  for (std::string line; std::getline(lines, line);) {
    if (in_table) {
      std::istringstream fields(line);
      std::array<std::string, 5> row;
      for (std::string& f : row) {
        fields >> f;
      }
      rows.push_back(row);
    }
    in_table = in_table || line.starts_with("quantizer ");
  }
  return rows;
}

std::string formatted(const char* f, double v) {
  char text[32];
  std::snprintf(text, sizeof text, f, v);
  return text;
}

// The grays of a sheet luimake wrote, checked to be one band of the
// layout's size; empty when it is not.
Bytes read_sheet(const fs::path& path, const SheetLayout& l) {
  VipsImage* sheet = vips_image_new_from_file(path.c_str(), nullptr);
  EXPECT_NE(sheet, nullptr) << vips_error_buffer();
  if (sheet == nullptr) {
    return {};
  }
  Bytes px;
  if (vips_image_get_width(sheet) == l.width && vips_image_get_height(sheet) == l.height &&
      vips_image_get_bands(sheet) == 1 && vips_image_get_format(sheet) == VIPS_FORMAT_UCHAR) {
    std::size_t size = 0;
    auto* mem = static_cast<uint8_t*>(vips_image_write_to_memory(sheet, &size));
    px.assign(mem, mem + size);
    g_free(mem);
  }
  EXPECT_EQ(px.size(), static_cast<std::size_t>(l.width) * static_cast<std::size_t>(l.height))
      << path << ": " << vips_image_get_width(sheet) << "x" << vips_image_get_height(sheet) << ", "
      << vips_image_get_bands(sheet) << " bands";
  g_object_unref(sheet);
  return px;
}

TEST_F(LuimakeTest, CompareShowsEveryQuantizerAsLuimakeWritesIt) {
  const Bytes png = tones_png();
  const std::vector<std::string> plain;
  const std::vector<std::string> adjusted = {"--size", "32x24",    "--fit",    "cover", "--light",
                                             "gamma",  "--invert", "--method", "raw"};
  const std::vector<std::string> panel = {"--levels", "230,150,90,20"};
  for (const std::vector<std::string>& options : {plain, adjusted, panel}) {
    const bool sized = options.size() > 2;
    SCOPED_TRACE(options.empty() ? "no options" : options[0]);
    ScratchDir dir;
    const std::string in = (dir / "t.png").string();
    write_file(in, png);
    std::vector<std::string> args = options;
    args.insert(args.end(), {"--compare", in});
    const MakeResult r = run_luimake(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(files_in(dir.path), (std::set<std::string>{"t.png", "t.compare.png"}));
    EXPECT_EQ(r.err, in + " -> " + (dir / "t.compare.png").string() + ": " +
                         (sized ? "32x24" : "48x36") + ", " + std::to_string(quantizers().size()) +
                         " quantizers\n");

    // Each row: the file luimake writes with that quantizer and the same
    // options, and the core's figures for it, the levels shown as the
    // panel's grays.
    Settings s;
    s.placement = sized ? Placement{32, 24, Fit::cover, 0} : Placement{};
    s.halftone.light = sized ? Light::gamma : HalftoneOptions{}.light;
    s.tone.invert = sized;
    if (sized) {
      s.method = Method::uncompressed;
    }
    if (options == panel) {
      s.halftone.grays = {230, 150, 90, 20};
    }
    const int w = sized ? 32 : 48;
    const int h = sized ? 24 : 36;
    const auto rows = table_rows(r.out);
    ASSERT_EQ(rows.size(), quantizers().size()) << r.out;
    std::vector<Bytes> shown;
    Bytes gray;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const Quantizer& q = quantizers()[i];
      SCOPED_TRACE(q.name);
      std::vector<std::string> one = options;
      one.insert(one.end(),
                 {"--quiet", "-q", std::string(q.name), "-o", (dir / "one.lui").string(), in});
      ASSERT_EQ(run_luimake(one).status, 0);
      const Bytes lui = read_file(dir / "one.lui");
      s.quantizer = &q;
      const Made made = made_by_core(png, s);
      ASSERT_EQ(made.lui, lui);
      const Quality quality_now = quality(made.gray, made.levels, w, h, {}, s.halftone.grays);
      EXPECT_EQ(rows[i],
                (std::array<std::string, 5>{
                    std::string(q.name), std::to_string(lui.size()), method_option(made.method),
                    formatted("%.2f", quality_now.psnr), formatted("%.4f", quality_now.ssim)}));
      shown.emplace_back(made.levels.size());
      shown_grays(made.levels, shown.back(), s.halftone.grays);
      gray = made.gray;
    }

    // The sheet: one gray picture of the layout's size, holding the gray
    // source and each result, every pixel a scale x scale square.
    const SheetLayout l = sheet_layout(w, h, static_cast<int>(rows.size()) + 1);
    EXPECT_EQ(l.scale, 2);
    const Bytes px = read_sheet(dir / "t.compare.png", l);
    ASSERT_FALSE(px.empty());
    for (int t = 0; t <= static_cast<int>(rows.size()); ++t) {
      const Bytes& want = t == 0 ? gray : shown[static_cast<std::size_t>(t - 1)];
      const auto [x0, y0] = l.picture_at(t);
      int wrong = 0;
      for (int y = 0; y < l.scale * h; ++y) {
        for (int x = 0; x < l.scale * w; ++x) {
          wrong += px[static_cast<std::size_t>(y0 + y) * static_cast<std::size_t>(l.width) +
                      static_cast<std::size_t>(x0 + x)] !=
                   want[static_cast<std::size_t>(y / l.scale * w + x / l.scale)];
        }
      }
      EXPECT_EQ(wrong, 0) << "tile " << t;
    }
  }
}

// A panel stored as bands is compared as luimake would store it: every
// band's bytes together, and the bands' method, or "mixed".
TEST_F(LuimakeTest, CompareOfABandedPanelCountsEveryBand) {
  ScratchDir dir;
  const std::string in = (dir / "t.png").string();
  write_file(in, tones_png());
  const MakeResult r = run_luimake({"--compare", "--size", "1020x258", in});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with(in + ": 1020x258 in 2 bands, ")) << r.out;
  const auto rows = table_rows(r.out);
  ASSERT_EQ(rows.size(), quantizers().size()) << r.out;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::string q(quantizers()[i].name);
    SCOPED_TRACE(q);
    ASSERT_EQ(run_luimake(
                  {"--quiet", "--size", "1020x258", "-q", q, "-o", (dir / "one.lui").string(), in})
                  .status,
              0);
    const Bytes top = read_file(dir / "one.0.lui");
    const Bytes bottom = read_file(dir / "one.1.lui");
    const Method a = read_lui_header(top)->method;
    const Method b = read_lui_header(bottom)->method;
    EXPECT_EQ(rows[i][1], std::to_string(top.size() + bottom.size()));
    EXPECT_EQ(rows[i][2], a == b ? method_option(a) : "mixed");
  }
}

TEST_F(LuimakeTest, CompareLabelsEveryTileInThreeLinesUnderItsPicture) {
  ScratchDir dir;
  const std::string in = (dir / "t.png").string();
  write_file(in, tones_png());
  const MakeResult r = run_luimake({"--compare", "--quiet", in});
  ASSERT_EQ(r.status, 0) << r.err;
  const int tiles = static_cast<int>(quantizers().size()) + 1;
  const SheetLayout l = sheet_layout(48, 36, tiles);
  const Bytes px = read_sheet(dir / "t.compare.png", l);
  ASSERT_FALSE(px.empty());
  const auto at = [&](int x, int y) {
    return px[static_cast<std::size_t>(y) * static_cast<std::size_t>(l.width) +
              static_cast<std::size_t>(x)];
  };

  // Ink is allowed only in the tiles: each picture in its frame, its ramp
  // and its crop, and under them the label, three lines of 16-pixel type 19
  // pixels apart.
  Bytes allowed(px.size(), 0);
  for (int t = 0; t < tiles; ++t) {
    SCOPED_TRACE("tile " + std::to_string(t));
    const auto [x0, y0] = l.picture_at(t);
    for (int y = y0 - 1; y < y0 + l.cell_height; ++y) {
      for (int x = x0 - 1; x <= x0 + l.cell_width; ++x) {
        allowed[static_cast<std::size_t>(y) * static_cast<std::size_t>(l.width) +
                static_cast<std::size_t>(x)] = 1;
      }
    }
    // The runs of rows under the crop's frame that hold dark ink, the dot of
    // an i counted in its line: one run a line.
    const int frame_bottom = y0 + l.label_y - 8;
    std::vector<std::array<int, 2>> runs;
    for (int y = frame_bottom + 1; y < y0 + l.cell_height; ++y) {
      bool ink = false;
      for (int x = x0; x < x0 + l.cell_width; ++x) {
        ink = ink || at(x, y) < 96;
      }
      if (ink && !runs.empty() && runs.back()[1] >= y - 2) {
        runs.back()[1] = y + 1;
      } else if (ink) {
        runs.push_back({y, y + 1});
      }
    }
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_GT(runs[0][0], frame_bottom + 1) << "apart from the frame";
    EXPECT_LT(runs[2][1], y0 + l.cell_height) << "the last line whole, not cut off by the cell";
    for (const auto& [top, end] : runs) {
      EXPECT_GE(end - top, 8) << "16-pixel type";
    }
    // Lines 2 and 3 start with digits, capitals or ascenders: their tops
    // are one line apart.
    EXPECT_NEAR(runs[2][0] - runs[1][0], 19, 1);
  }
  std::size_t stray = 0;
  for (std::size_t i = 0; i < px.size(); ++i) {
    if (allowed[i] == 0 && px[i] != 232) {
      ++stray;
    }
  }
  EXPECT_EQ(stray, 0u) << "pixels outside every tile";
}

TEST_F(LuimakeTest, CompareTakesItsFontsFromLuimakeFontDirAndSaysWhenTheyAreMissing) {
  ScratchDir dir;
  const std::string in = (dir / "t.png").string();
  write_file(in, tones_png());
  ASSERT_EQ(run_luimake({"--compare", "--quiet", "-o", (dir / "default.png").string(), in}).status,
            0);
  struct Case {
    const char* folder;
    std::vector<const char*> fonts;  // linked into the folder from the installed ones
    bool draws;
  };
  const Case cases[] = {
      {"both", {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf"}, true},
      {"regular", {"DejaVuSans.ttf"}, false},
      {"bold", {"DejaVuSans-Bold.ttf"}, false},
      {"none", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    const fs::path folder = dir / c.folder;
    fs::create_directory(folder);
    for (const char* font : c.fonts) {
      fs::create_symlink(fs::path(GRAYPAK_FONT_DIR) / font, folder / font);
    }
    setenv("LUIMAKE_FONT_DIR", folder.c_str(), 1);
    const MakeResult r =
        run_luimake({"--compare", "--quiet", "-o", (folder / "s.png").string(), in});
    unsetenv("LUIMAKE_FONT_DIR");
    if (c.draws) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(read_file(folder / "s.png"), read_file(dir / "default.png"));
    } else {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err,
                "luimake: " + in +
                    ": cannot draw the labels: no DejaVuSans.ttf and DejaVuSans-Bold.ttf in " +
                    folder.string() +
                    " (install fonts-dejavu-core, or set LUIMAKE_FONT_DIR to their folder)\n");
      EXPECT_FALSE(fs::exists(folder / "s.png"));
    }
  }
}

// Under each picture of the sheet: the ramp from black to white drawn by the
// same quantizer with the same light, at the picture's scale, and the
// busiest part of the picture at 4x; for the gray source, the ramp itself
// and the source's crop.
TEST_F(LuimakeTest, CompareDrawsEachRampAndTheBusiestPartAtFourTimes) {
  ScratchDir dir;
  const Bytes png = tones_png();
  const std::string in = (dir / "t.png").string();
  write_file(in, png);
  ASSERT_EQ(run_luimake({"--compare", "--quiet", "--light", "balanced", in}).status, 0);
  constexpr int kPw = 48;
  constexpr int kPh = 36;
  const int tiles = static_cast<int>(quantizers().size()) + 1;
  const SheetLayout l = sheet_layout(kPw, kPh, tiles);
  const Bytes px = read_sheet(dir / "t.compare.png", l);
  ASSERT_FALSE(px.empty());
  Settings s;
  s.halftone.light = Light::balanced;
  const Bytes gray = made_by_core(png, s).gray;
  const Crop crop = busiest_window(gray, kPw, kPh, kPw / 4, kPh / 4);
  Bytes ramp_grays(std::size_t{kPw} * kRampRows);
  ramp(ramp_grays, kPw, kRampRows);
  // Whether the sheet at (x0, y0) holds `plane` (`stride` wide) from `c`,
  // each pixel a scale x scale square.
  const auto holds = [&](int x0, int y0, const Bytes& plane, int stride, const Crop& c, int scale) {
    int wrong = 0;
    for (int y = 0; y < scale * c.height; ++y) {
      for (int x = 0; x < scale * c.width; ++x) {
        wrong += px[static_cast<std::size_t>(y0 + y) * static_cast<std::size_t>(l.width) +
                    static_cast<std::size_t>(x0 + x)] !=
                 plane[static_cast<std::size_t>((c.y + y / scale) * stride + c.x + x / scale)];
      }
    }
    return wrong;
  };
  for (int t = 0; t < tiles; ++t) {
    SCOPED_TRACE("tile " + std::to_string(t));
    const auto [x0, y0] = l.picture_at(t);
    Bytes picture = gray;
    Bytes ramp_shown = ramp_grays;
    if (t > 0) {
      const Quantizer& q = quantizers()[static_cast<std::size_t>(t - 1)];
      s.quantizer = &q;
      shown_grays(made_by_core(png, s).levels, picture);
      Bytes levels = ramp_grays;
      run_quantizer(q, levels, kPw, kRampRows, s.halftone);
      shown_grays(levels, ramp_shown);
    }
    EXPECT_EQ(holds(x0, y0 + l.ramp_y, ramp_shown, kPw, {0, 0, kPw, kRampRows}, l.scale), 0);
    EXPECT_EQ(holds(x0, y0 + l.crop_y, picture, kPw, crop, kCropScale), 0);
  }
}

// The busiest window is the one holding the most difference between
// neighbouring pixels: a small checkered patch on a flat plane, found
// wherever it lies, and the top-left window of a flat plane.
TEST(LuimakeCompare, BusiestWindowFindsTheDetail) {
  constexpr int kW = 40;
  constexpr int kH = 30;
  for (const auto& [px, py] : {std::pair{13, 7}, std::pair{0, 0}, std::pair{35, 26}}) {
    Bytes plane(std::size_t{kW} * kH, 120);
    for (int y = py; y < py + 4; ++y) {
      for (int x = px; x < px + 5; ++x) {
        plane[static_cast<std::size_t>(y * kW + x)] = (x + y) % 2 == 0 ? 20 : 220;
      }
    }
    const Crop c = busiest_window(plane, kW, kH, 5, 4);
    EXPECT_EQ(c.width, 5);
    EXPECT_EQ(c.height, 4);
    // The patch's own window holds its differences and those along two of
    // its edges; the window one to the left and up holds all four edges,
    // less two of its inner rows and columns, and the patch wins only where
    // it sits at the plane's edge.
    EXPECT_LE(std::abs(c.x - px), 1) << px;
    EXPECT_LE(std::abs(c.y - py), 1) << py;
  }
  const Crop flat = busiest_window(Bytes(std::size_t{kW} * kH, 9), kW, kH, 5, 4);
  EXPECT_EQ(flat.x + flat.y, 0);
}

TEST_F(LuimakeTest, SheetLayoutMagnifiesSmallPanelsAndKeepsTilesApart) {
  const std::array<int, 3> cases[] = {{320, 240, 2}, {400, 300, 2}, {122, 250, 2},
                                      {16, 8, 2},    {480, 272, 1}, {400, 655, 1}};
  for (const auto& [w, h, scale] : cases) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    const int tiles = static_cast<int>(quantizers().size()) + 1;
    const SheetLayout l = sheet_layout(w, h, tiles);
    EXPECT_EQ(l.scale, scale);
    EXPECT_GE(l.columns * l.rows, tiles);
    EXPECT_LT((l.rows - 1) * l.columns, tiles) << "no empty row";
    EXPECT_GE(l.cell_width, scale * w);
    EXPECT_GT(l.cell_height, scale * h) << "room for a label";
    for (int i = 0; i < tiles; ++i) {
      const auto [x, y] = l.picture_at(i);
      EXPECT_GT(x, 0);
      EXPECT_GT(y, 0);
      EXPECT_LT(x + l.cell_width, l.width);
      EXPECT_LT(y + l.cell_height, l.height);
      for (int j = 0; j < i; ++j) {
        const auto [xj, yj] = l.picture_at(j);
        EXPECT_TRUE(xj + l.cell_width < x || yj + l.cell_height < y) << i << " overlaps " << j;
      }
    }
  }
}

TEST_F(LuimakeTest, CompareWritesWhereToldAndNothingForABadPicture) {
  ScratchDir dir;
  const std::string in = (dir / "t.png").string();
  write_file(in, tones_png());
  write_file(dir / "bad.png", {'n', 'o', 't', '\n'});
  fs::create_directory(dir / "out");

  MakeResult r = run_luimake({"--compare", "--quiet", "-o", (dir / "sheet.png").string(), in});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out + r.err, "");
  EXPECT_TRUE(read_file(dir / "sheet.png").size() > 8 &&
              read_file(dir / "sheet.png")[1] == 'P')  // \x89PNG
      << "a PNG file";
  r = run_luimake({"--compare", "--quiet", "--out-dir", (dir / "out").string(), in});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(dir / "out" / "t.compare.png"), read_file(dir / "sheet.png"));

  const std::set<std::string> before = files_in(dir.path);
  for (const std::string& bad : {(dir / "bad.png").string(), (dir / "missing.png").string()}) {
    r = run_luimake({"--compare", bad});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("luimake: " + bad + ": ")) << r.err;
    EXPECT_EQ(files_in(dir.path), before);
  }
}

// ---------------------------------------------------------------------------
// Faults: the program stopped by signals, inputs and outputs that should be
// refused

// Starts luimake, the program, with `args`, its standard output and error
// thrown away and the signals it may catch at their default; its process id.
pid_t start_luimake(const std::vector<std::string>& args) {
  std::vector<std::string> all = {LUIMAKE_PROGRAM};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) {
    argv.push_back(a.data());
  }
  argv.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigset_t caught;
  sigemptyset(&none);
  sigemptyset(&caught);
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    sigaddset(&caught, sig);
  }
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &caught);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  const int err = posix_spawn(&pid, argv[0], &files, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attr);
  EXPECT_EQ(err, 0) << LUIMAKE_PROGRAM;
  return err == 0 ? pid : -1;
}

// Every file in `dir` by name, with its bytes.
std::map<std::string, Bytes> contents(const fs::path& dir) {
  std::map<std::string, Bytes> files;
  for (const std::string& name : files_in(dir)) {
    files[name] = read_file(dir / name);
  }
  return files;
}

// A batch stopped at any moment, by a signal it can catch or by one it
// cannot, leaves only whole outputs: every file there is, to the byte, the
// one a run left to finish writes, and no temporary file is left. The
// pictures are noise, so that their outputs are large and writing them is
// much of the run.
TEST_F(LuimakeTest, StoppedBatchLeavesOnlyWholeOutputs) {
  ScratchDir dir;
  Bytes noise(320 * 240);
  std::mt19937 rng(7);
  for (uint8_t& v : noise) {
    v = static_cast<uint8_t>(rng());
  }
  write_file(dir / "noise.png", saved(noise, 320, 240, 1, ".png", VIPS_INTERPRETATION_B_W));
  const fs::path out = dir / "out";
  std::vector<std::string> args = {"-j2", "-q",      "nodither",  "--png",
                                   "--c", "--quiet", "--out-dir", out.string()};
  for (int i = 0; i < 60; ++i) {
    const fs::path link = dir / std::string("p").append(std::to_string(1000 + i)).append(".png");
    fs::create_symlink(dir / "noise.png", link);
    args.push_back(link.string());
  }

  // The whole outputs, from a run left to finish, and how long it takes.
  fs::create_directory(out);
  const auto start = std::chrono::steady_clock::now();
  const pid_t whole_run = start_luimake(args);
  ASSERT_GT(whole_run, 0);
  int status = 0;
  ASSERT_EQ(waitpid(whole_run, &status, 0), whole_run);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const auto run_time = std::chrono::steady_clock::now() - start;
  const std::map<std::string, Bytes> whole = contents(out);
  ASSERT_EQ(whole.size(), 180u);

  // SIGKILL leaves what it finds: only files that never have a name before
  // they are whole are safe from it, which needs unnamed temporary files.
  const int probe = open(dir.path.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  const bool unnamed = probe >= 0;
  if (unnamed) {
    close(probe);
  }
  const unsigned seed = std::random_device()();
  SCOPED_TRACE("seed " + std::to_string(seed));
  rng.seed(seed);
  std::uniform_int_distribution<long> moment(
      0, std::chrono::duration_cast<std::chrono::microseconds>(run_time).count());
  // Eight runs for each signal, fewer where the program is slow (a sanitizer
  // build): a stopped run takes half a whole one on average.
  const int runs =
      static_cast<int>(std::clamp<int64_t>(std::chrono::seconds(6) / (3 * run_time / 2), 2, 8));
  for (const int sig : {SIGINT, SIGTERM, SIGKILL}) {
    if (sig == SIGKILL && !unnamed) {
      continue;
    }
    for (int run = 0; run < runs; ++run) {
      fs::remove_all(out);
      fs::create_directory(out);
      const pid_t pid = start_luimake(args);
      ASSERT_GT(pid, 0);
      std::this_thread::sleep_for(std::chrono::microseconds(moment(rng)));
      kill(pid, sig);
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFEXITED(status) ? WEXITSTATUS(status) == 0 : WTERMSIG(status) == sig);
      for (const auto& [name, bytes] : contents(out)) {
        const auto it = whole.find(name);
        EXPECT_TRUE(it != whole.end() && it->second == bytes)
            << strsignal(sig) << ": " << name << " is not a whole output";
      }
    }
  }
  if (!unnamed) {
    GTEST_SKIP() << "no unnamed temporary files here: SIGKILL not tried";
  }
}

// Two pictures whose outputs are one file, by whatever paths they are named,
// are refused before anything is written, as two of the same name are: the
// outputs are told apart by their directory's device and inode and their
// name there, after the symbolic links at their paths. Pictures of the same
// name in two directories are no clash.
TEST_F(LuimakeTest, OutputsThatAreOneFileByAnyPathAreRefused) {
  ScratchDir dir;
  const Bytes png = saved(fixture_rgb(), kW, kH, 3, ".png");
  fs::create_directories(dir / "d" / "sub");
  fs::create_directory(dir / "e");
  write_file(dir / "d" / "x.png", png);
  write_file(dir / "d" / "x.jpg", saved(fixture_rgb(), kW, kH, 3, ".jpg"));
  write_file(dir / "e" / "x.png", png);
  write_file(dir / "d" / "pic", png);  // no extension: a name --frames may take
  fs::create_directory_symlink("d", dir / "l");
  fs::create_directory_symlink("d/sub", dir / "s");
  // Links at the names of outputs, leading to another output of the run.
  fs::create_symlink("y.lui", dir / "d" / "y.h");
  fs::create_symlink("y.lui", dir / "d" / "y.lui.png");
  const std::string x = (dir / "d" / "x.png").string();
  const std::string d = (dir / "d").string();
  const std::string relative = fs::relative(dir / "d" / "x.jpg", fs::current_path()).string();
  struct Case {
    const char* form;
    std::vector<std::string> args;
    bool refused;
  };
  const Case cases[] = {
      {"a linked directory", {x, (dir / "l" / "x.jpg").string()}, true},
      {"dot", {x, d + "/./x.jpg"}, true},
      {"doubled slash", {x, d + "//x.jpg"}, true},
      {"relative and absolute", {x, relative}, true},
      {"dot-dot after a link", {x, (dir / "s" / ".." / "x.jpg").string()}, true},
      {"--out-dir by a link",
       {"--out-dir", (dir / "l").string(), x, (dir / "e" / "x.png").string()},
       true},
      {"--c to a link to -o", {"--c", "-o", d + "/y.lui", x}, true},
      {"--png to a link to -o", {"--png", "-o", d + "/y.lui", x}, true},
      {"--frames over a picture", {"--frames", (dir / "l" / "pic").string(), d + "/pic"}, true},
      {"the bands of two pictures", {"--size", "800x480", x, (dir / "l" / "x.jpg").string()}, true},
      {"a band over a picture", {"--size", "800x480", "-o", d + "/p", d + "/p.1.lui"}, true},
      {"two directories", {x, (dir / "e" / "x.png").string()}, false},
      {"letter case", {x, (dir / "e" / "X.png").string()}, false},
  };
  fs::copy_file(dir / "e" / "x.png", dir / "e" / "X.png");
  fs::copy_file(dir / "d" / "x.png", dir / "d" / "p.1.lui");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.form) + ": " + command_line("luimake", c.args));
    const std::set<std::string> before_d = files_in(dir / "d");
    const std::set<std::string> before_e = files_in(dir / "e");
    std::vector<std::string> args = {"--quiet"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const MakeResult r = run_luimake(args);
    if (!c.refused) {
      EXPECT_EQ(r.status, 0) << r.err;
      continue;
    }
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.err.find(" would both write ") != std::string::npos ||
                r.err.find(", which is the picture ") != std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("; nothing was written"), std::string::npos) << r.err;
    EXPECT_EQ(files_in(dir / "d"), before_d);
    EXPECT_EQ(files_in(dir / "e"), before_e);
  }
}

// --c and --frames replace a header luimake or luiview wrote, by this
// version's marker or an earlier one's first lines, and refuse before
// anything is read or written one of the user's, unless --force.
TEST_F(LuimakeTest, HeadersOfTheUsersAreNotReplacedUnlessForced) {
  ScratchDir dir;
  write_file(dir / "x.png", saved(fixture_rgb(), kW, kH, 3, ".png"));
  const std::string x = (dir / "x.png").string();
  const std::string hand = "/* x.h: my panel's pins */\n#define PIN_CS 10\n";
  const std::string old =
      "/* x.lui: 8x6, Delta 1, 40 bytes */\n#ifndef X_LUI_H\n#define X_LUI_H\n\n#define "
      "X_LUI_WIDTH 8\n";
  const auto text_of = [&](const fs::path& f) {
    const Bytes b = read_file(f);
    return std::string(b.begin(), b.end());
  };
  // The header of one picture, of frames, and of a picture stored as bands
  // (whose first output, a band, must not be written either).
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"x.h", {"--c", x}},
      {"anim.h", {"--frames", (dir / "anim.h").string(), x}},
      {"big.h", {"--size", "800x480", "--c", "-o", (dir / "big.lui").string(), x}},
  };
  for (const auto& [output, given] : cases) {
    const fs::path h = dir / output;
    std::vector<std::string> args = given;
    SCOPED_TRACE(command_line("luimake", args));
    write_file(h, Bytes(hand.begin(), hand.end()));
    fs::remove(dir / "x.lui");
    MakeResult r = run_luimake(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "luimake: " + h.string() +
                         ": not replaced: it is not a header luimake or luiview wrote (--force "
                         "replaces it)\n");
    EXPECT_EQ(text_of(h), hand);
    EXPECT_FALSE(fs::exists(dir / "x.lui")) << "nothing is written";
    EXPECT_FALSE(fs::exists(dir / "big.0.lui")) << "nothing is written";

    args.insert(args.begin(), "--force");
    r = run_luimake(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(text_of(h).starts_with(kCHeaderMarker));
    args.erase(args.begin());
    // Now ours, and an earlier version's, it is replaced quietly.
    for (const std::string& before : {text_of(h), old}) {
      write_file(h, Bytes(before.begin(), before.end()));
      r = run_luimake(args);
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_TRUE(text_of(h).starts_with(kCHeaderMarker));
    }
  }
}

// An output name whose extension names another kind of file is a usage
// error, with nothing written; a header under a C source file's name is
// written, with a warning (it works when included).
TEST_F(LuimakeTest, OutputNamesWhoseExtensionSaysOtherwise) {
  ScratchDir dir;
  write_file(dir / "x.png", saved(fixture_rgb(), kW, kH, 3, ".png"));
  const std::string x = (dir / "x.png").string();
  const auto at = [&](const char* name) { return (dir / name).string(); };
  const std::vector<std::string> refused[] = {
      {"-o", at("out.png"), x},
      {"-o", at("out.h"), x},
      {"--c", "-o", at("out.jpg"), x},
      {"--frames", at("anim.lui"), x},
      {"--compare", "-o", at("sheet.lui"), x},
  };
  for (const std::vector<std::string>& args : refused) {
    SCOPED_TRACE(command_line("luimake", args));
    const MakeResult r = run_luimake(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(args[args.size() - 2] + " names "), std::string::npos) << r.err;
    EXPECT_EQ(files_in(dir.path), (std::set<std::string>{"x.png"}));
  }
  MakeResult r = run_luimake({"--frames", at("anim.c"), x});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("luimake: warning: --frames " + at("anim.c") + " names a C source file"),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(fs::exists(dir / "anim.c"));
  r = run_luimake({"--quiet", "-o", at("raw"), x});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(fs::exists(dir / "raw"));
}

// Inputs are bounded: a file of more bytes than --max-bytes (default
// 256 MiB) is refused, a regular one from its size and one that never ends
// (a device, standard input) once that much has come. The message names it,
// and the other pictures are still converted.
TEST_F(LuimakeTest, InputsPastTheByteLimitFailAloneAndTheOthersConvert) {
  ScratchDir dir;
  fs::create_directory(dir / "out");
  const std::string out = (dir / "out").string();
  // A gray picture of exactly 1 KiB: a 14-byte header and 1010 pixels.
  Bytes pgm = {'P', '5', '\n', '1', '0', ' ', '1', '0', '1', '\n', '2', '5', '5', '\n'};
  pgm.resize(1024, 128);
  write_file(dir / "a.pgm", pgm);
  write_file(dir / "b.png", saved(fixture_rgb(), kW, kH, 3, ".png"));
  const std::string a = (dir / "a.pgm").string();
  const std::string b = (dir / "b.png").string();
  // A sparse file of a terabyte: refused at once, never read.
  { std::ofstream huge(dir / "huge.png"); }
  fs::resize_file(dir / "huge.png", uintmax_t{1} << 40);
  const std::string huge = (dir / "huge.png").string();

  std::FILE* zero = std::fopen("/dev/zero", "rb");
  ASSERT_NE(zero, nullptr);
  const auto run = [zero](const std::vector<std::string>& args) {
    return run_tool("luimake", args, [zero](auto argv, std::FILE* o, std::FILE* e) {
      return graypak::run_luimake(argv, zero, o, e);
    });
  };
  const std::string too_many = " (raise it with --max-bytes)\n";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{a, "/dev/zero", huge, b},
       "luimake: /dev/zero: more than 256 MiB" + too_many + "luimake: " + huge +
           ": more than 256 MiB" + too_many},
      {{"--max-bytes", "64K", a, "-", b}, "luimake: -: more than 64 KiB" + too_many},
      {{"--max-bytes", "1K", a, b}, ""},
      {{"--max-bytes", "1023", a, b}, "luimake: " + a + ": more than 1023 bytes" + too_many},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(command_line("luimake", c.args));
    fs::remove_all(dir / "out");
    fs::create_directory(dir / "out");
    std::vector<std::string> args = {"--quiet", "--out-dir", out};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const MakeResult r = run(args);
    EXPECT_EQ(r.status, c.err.empty() ? 0 : 1);
    EXPECT_EQ(r.err, c.err);
    // The pictures within the limit are converted all the same.
    std::set<std::string> want = {"b.lui"};
    if (c.err.find(a) == std::string::npos) {
      want.insert("a.lui");
    }
    EXPECT_EQ(files_in(dir / "out"), want);
  }
  std::fclose(zero);
}

// What a picture needs from the run's memory budget is reserved from its
// header: one that needs more than the whole budget is refused before it is
// decoded, the others are converted, at any -j; and the pixel limit is the
// one given.
TEST_F(LuimakeTest, PicturesBeyondTheBudgetOrThePixelLimitFailAlone) {
  ScratchDir dir;
  // An interlaced PNG is decoded whole: 1000 x 1000 x 4 bytes, and the
  // resampler sums its rows 1000 pixels wide.
  VipsImage* flat = nullptr;
  ASSERT_EQ(vips_black(&flat, 1000, 1000, "bands", 3, nullptr), 0);
  write_file(dir / "interlaced.png", encoded(flat, VIPS_INTERPRETATION_sRGB, ".png[interlace]"));
  write_file(dir / "small.png", saved(fixture_rgb(), kW, kH, 3, ".png"));
  const std::string big = (dir / "interlaced.png").string();
  const std::string small = (dir / "small.png").string();
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"--memory", "2M", "-j1", big, small},
       "luimake: " + big +
           ": needs 4.3 MiB, more than the 2 MiB memory budget (raise it with "
           "--memory)\n"},
      {{"--memory", "2M", "-j4", big, small},
       "luimake: " + big +
           ": needs 4.3 MiB, more than the 2 MiB memory budget (raise it with "
           "--memory)\n"},
      {{"--memory", "64M", "-j4", big, small}, ""},
      {{"--max-pixels", "999999", big, small},
       "luimake: " + big + ": 1000x1000 pixels is more than the 999999 luimake decodes\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(command_line("luimake", c.args));
    fs::remove(dir / "small.lui");
    fs::remove(dir / "interlaced.lui");
    std::vector<std::string> args = {"--quiet", "--size", "40x30"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const MakeResult r = run_luimake(args);
    EXPECT_EQ(r.status, c.err.empty() ? 0 : 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_TRUE(fs::exists(dir / "small.lui"));
    EXPECT_EQ(fs::exists(dir / "interlaced.lui"), c.err.empty());
  }
}

// --resize nearest enlarges by whole pixels, --no-enlarge keeps a small
// picture's size, --gravity says which part cover keeps: a 2x2 checker of
// black and white on an 8x8 panel, read back as levels (3 black, 0 white).
TEST_F(LuimakeTest, ResizeEnlargeAndGravityReachThePlacement) {
  ScratchDir dir;
  write_file(dir / "checker.png", saved(Bytes{0, 255, 255, 0}, 2, 2, 1, ".png"));
  // A 2x8 column, black above white: cover on 8x8 keeps one end of it.
  Bytes column(16, 0);
  std::fill(column.begin() + 8, column.end(), 255);
  write_file(dir / "column.png", saved(column, 2, 8, 1, ".png"));
  const auto levels = [&](const std::string& picture, std::vector<std::string> flags) {
    std::vector<std::string> args = {
        "--quiet", "-q", "nodither", "--size", "8x8", "-o", (dir / "out.lui").string()};
    args.insert(args.end(), flags.begin(), flags.end());
    args.push_back((dir / picture).string());
    EXPECT_EQ(run_luimake(args).status, 0) << command_line("luimake", args);
    return levels_of(read_file(dir / "out.lui"));
  };
  // Level of the 8x8 panel at x, y for a pattern.
  const auto plane = [](auto level) {
    Bytes b(64);
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        b[static_cast<std::size_t>(8 * y + x)] = level(x, y);
      }
    }
    return b;
  };
  const auto checker = [](int x, int y) {
    return static_cast<uint8_t>((x < 4) == (y < 4) ? 3 : 0);
  };
  EXPECT_EQ(levels("checker.png", {"--resize", "nearest"}), plane(checker));
  EXPECT_EQ(levels("checker.png", {"--resize", "nearest", "--no-enlarge"}), plane([](int x, int y) {
              const bool inside = x >= 3 && x < 5 && y >= 3 && y < 5;
              return static_cast<uint8_t>(inside && (x == 3) == (y == 3) ? 3 : 0);
            }));
  // Lanczos blurs the edges between the blocks: not whole pixels.
  EXPECT_NE(levels("checker.png", {}), plane(checker));
  EXPECT_EQ(levels("column.png", {"--fit", "cover", "--gravity", "top"}),
            plane([](int, int) { return uint8_t{3}; }));
  EXPECT_EQ(levels("column.png", {"--fit", "cover", "--gravity", "bottom"}),
            plane([](int, int) { return uint8_t{0}; }));
}

// A picture that runs out of memory fails alone, named, and the batch goes
// on: every allocation of 64 KiB or more fails here, which the pixels of a
// 320x240 picture need at every step and those of an 8x4 one at none.
TEST_F(LuimakeTest, RunningOutOfMemoryFailsThePictureNotTheBatch) {
  ScratchDir dir;
  const Bytes big = saved(Bytes(320 * 240 * 3, 90), 320, 240, 3, ".png");
  write_file(dir / "big1.png", big);
  write_file(dir / "big2.png", big);
  write_file(dir / "small.png", saved(fixture_rgb(), kW, kH, 3, ".png"));
  const std::string big1 = (dir / "big1.png").string();
  const std::string big2 = (dir / "big2.png").string();
  for (const char* jobs : {"-j1", "-j2"}) {
    SCOPED_TRACE(jobs);
    fs::remove(dir / "small.lui");
    fail_allocations_from = 64 << 10;
    const MakeResult r =
        run_luimake({"--quiet", "-q", "nodither", jobs, big1, (dir / "small.png").string(), big2});
    fail_allocations_from = 0;
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "luimake: " + big1 + ": out of memory\nluimake: " + big2 + ": out of memory\n");
    EXPECT_EQ(files_in(dir.path),
              (std::set<std::string>{"big1.png", "big2.png", "small.png", "small.lui"}));
  }
}

// ---------------------------------------------------------------------------
// The memory budget

// However many threads reserve at once, what they hold together never passes
// the budget, and all of it comes back.
// The user's table lies where the test puts it, not in the home of whoever
// runs the tests: XDG_CONFIG_HOME (and HOME) for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) {
      old_ = old;
    }
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// A picture of width x height, black in its top-left quarter, dark gray in
// the rest of its top half, light gray below: every turn and mirror of it
// is told apart, and every part keeps its level through a resize.
Bytes quarters(int width, int height) {
  Bytes px;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint8_t g = y < height / 2 ? (x < width / 2 ? 0 : 100) : 200;
      px.insert(px.end(), {g, g, g});
    }
  }
  return saved(px, width, height, 3, ".png");
}

void write_text(const fs::path& path, std::string_view text) {
  write_file(path, Bytes(text.begin(), text.end()));
}

class LuimakePanelTest : public LuimakeTest {
 protected:
  ScratchDir dir;
  ScopedEnv config{"XDG_CONFIG_HOME", dir.path.c_str()};

  Bytes made(std::vector<std::string> flags, const std::string& picture = "p.png") {
    std::vector<std::string> args = {"--quiet", "-q", "nodither", "-o", (dir / "out.lui").string()};
    args.insert(args.end(), flags.begin(), flags.end());
    args.push_back((dir / picture).string());
    const MakeResult r = run_luimake(args);
    EXPECT_EQ(r.status, 0) << command_line("luimake", args) << "\n" << r.err;
    return read_file(dir / "out.lui");
  }
};

// A portrait-RAM panel seen in landscape: the file is the RAM's size, the
// picture turned a quarter clockwise into it, the very file that --size and
// --rotate give; --rotate still turns it first, for a panel mounted the
// other way up.
TEST_F(LuimakePanelTest, APanelsFileIsItsRamWithThePictureTurnedIntoIt) {
  write_file(dir / "p.png", quarters(296, 128));
  const Bytes panel = made({"--panel", "waveshare-2.9-v2"});
  EXPECT_EQ(panel, made({"--size", "128x296", "--rotate", "90"}));
  const LuiDecode d = decode_lui(panel);
  ASSERT_EQ(d.image.width, 128);
  ASSERT_EQ(d.image.height, 296);
  // Turned clockwise, the picture's top-left corner (black) is at the RAM's
  // top right, its bottom half (light) down the RAM's left side.
  const auto level = [&](int x, int y) {
    return d.image.levels[(static_cast<std::size_t>(y) * 128) + static_cast<std::size_t>(x)];
  };
  EXPECT_EQ(level(127, 0), 3);
  EXPECT_EQ(level(127, 295), 2);
  EXPECT_EQ(level(0, 0), 0);
  EXPECT_EQ(level(0, 295), 0);
  // The Adafruit panel's RAM runs the other way (270): mounted upside down,
  // it takes the same file.
  EXPECT_EQ(made({"--panel", "adafruit-2.9-gray-t5", "--rotate", "180"}), panel);
  // A landscape RAM is not turned at all.
  write_file(dir / "p.png", quarters(400, 300));
  EXPECT_EQ(made({"--panel", "waveshare-4.2"}), made({"--size", "400x300"}));
}

// --gravity names a side as the panel is seen, whichever way its RAM runs:
// turned 270, the seen top is the RAM's left and the seen left its bottom.
TEST_F(LuimakePanelTest, GravityIsTheSideAsThePanelIsSeen) {
  write_file(dir / "tall.png", quarters(128, 296));
  write_file(dir / "wide.png", quarters(900, 128));
  const std::array<const char*, 3> cases[] = {
      {"tall.png", "top", "left"},
      {"tall.png", "bottom", "right"},
      {"wide.png", "left", "bottom"},
      {"wide.png", "right", "top"},
  };
  for (const auto& [picture, gravity, ram_side] : cases) {
    SCOPED_TRACE(std::string(picture) + " " + gravity);
    EXPECT_EQ(
        made({"--panel", "adafruit-2.9-gray-t5", "--fit", "cover", "--gravity", gravity}, picture),
        made({"--size", "128x296", "--rotate", "270", "--fit", "cover", "--gravity", ram_side},
             picture));
  }
  // The top kept is the picture's top: black on the seen left, dark gray on
  // the seen right, which turned 270 are the RAM's bottom and top; the
  // bottom kept is all light.
  const Bytes top = levels_of(
      made({"--panel", "adafruit-2.9-gray-t5", "--fit", "cover", "--gravity", "top"}, "tall.png"));
  ASSERT_EQ(top.size(), 128U * 296);
  EXPECT_EQ(top[std::size_t{295} * 128], 3);
  EXPECT_EQ(top[127], 2);
  const Bytes bottom = levels_of(made(
      {"--panel", "adafruit-2.9-gray-t5", "--fit", "cover", "--gravity", "bottom"}, "tall.png"));
  EXPECT_EQ(*std::max_element(bottom.begin(), bottom.end()), 0);
}

TEST_F(LuimakePanelTest, UsageErrorsSayWhatIsWrongWithThePanel) {
  write_file(dir / "p.png", quarters(8, 8));
  const std::string p = (dir / "p.png").string();
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--panel", "waveshare-2.9", p},
       "luimake: no panel 'waveshare-2.9'; the closest are waveshare-2.9-v2, waveshare-2.7 or "
       "waveshare-4.2 (luimake --list-panels shows them all)"},
      {{"--panel", "waveshare-4.26", "--frames", (dir / "f.h").string(), p},
       "luimake: --frames takes a panel one .lui file holds (at most 262140 pixels); "
       "800x480 is stored as bands of .lui files (--c writes their header)"},
      {{"--panel", "waveshare-4.2", "--size", "8x8", p},
       "luimake: --panel gives the size: not with --size"},
      {{"--panels", p, p}, "luimake: --panels goes with --panel or --list-panels"},
      {{"--panels", (dir / "none.txt").string(), "--list-panels"},
       "luimake: " + (dir / "none.txt").string() + ": No such file or directory"},
  };
  for (const auto& [args, first_line] : cases) {
    SCOPED_TRACE(command_line("luimake", args));
    const MakeResult r = run_luimake(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), first_line);
    EXPECT_EQ(files_in(dir.path), (std::set<std::string>{"p.png"}));
  }
}

// The user's file and --panels add panels and replace built-in ones by
// name, in that order; --list-panels shows the table as luimake reads it.
TEST_F(LuimakePanelTest, UsersPanelsAddToTheTableAndReplaceByName) {
  std::filesystem::create_directories(dir / "graypak");
  write_text(dir / "graypak/panels.txt",
             "# mine\n"
             "waveshare-2.9-v2  8x16  90  ssd1680  235,160,95,30  0x24 plane-low-inverted, "
             "0x26 plane-high-inverted\n"
             "strip  4x8  0  st7789  -  0x2c rgb565-be\n");
  write_text(dir / "more.txt", "strip 16x4 180 ssd1327 - nibble-low-first\n");
  const MakeResult list = run_luimake({"--list-panels", "--panels", (dir / "more.txt").string()});
  EXPECT_EQ(list.status, 0) << list.err;
  EXPECT_NE(list.out.find("waveshare-2.9-v2: RAM 8x16, seen 16x8 (turn 90), ssd1680, grays "
                          "235,160,95,30\n"
                          "    0x24    plane-low-inverted   LUIDEC_PLANE_LOW_INVERTED\n"
                          "    0x26    plane-high-inverted  LUIDEC_PLANE_HIGH_INVERTED\n"
                          "waveshare-3.7: "),
            std::string::npos)
      << list.out;
  EXPECT_TRUE(
      list.out.ends_with("strip: RAM 16x4, seen 16x4 (turn 180), ssd1327, grays not measured\n"
                         "    data    nibble-low-first     LUIDEC_NIBBLE_LOW_FIRST\n"))
      << list.out;
  EXPECT_NE(list.out.find("waveshare-4.26: RAM 800x480, seen 800x480 (turn 0), ssd1680, grays not "
                          "measured\n    (stored as 2 bands)\n"),
            std::string::npos);
  // Every built-in panel is there, once.
  std::vector<Panel> builtin;
  std::string error;
  ASSERT_TRUE(parse_panels(builtin_panels_text(), "panels.txt", builtin, error));
  std::istringstream lines(list.out);
  std::map<std::string, int> listed;
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with(" ")) {
      ++listed[line.substr(0, line.find(':'))];
    }
  }
  for (const Panel& p : builtin) {
    EXPECT_EQ(listed[p.name], 1) << p.name;
  }
  EXPECT_EQ(listed.size(), builtin.size() + 1);  // and strip
  write_file(dir / "p.png", quarters(16, 8));
  const LuiDecode d = decode_lui(made({"--panel", "waveshare-2.9-v2"}));
  EXPECT_EQ(d.image.width, 8);
  EXPECT_EQ(d.image.height, 16);
  // The quantizers aim at the grays the row measured, unless --levels gives
  // others.
  const auto floyd = [&](std::vector<std::string> flags) {
    flags.insert(flags.end(), {"--quiet", "-q", "floyd", "-o", "-", (dir / "p.png").string()});
    const MakeResult r = run_luimake(flags);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  };
  const std::string usual = floyd({"--size", "8x16", "--rotate", "90"});
  EXPECT_EQ(floyd({"--panel", "waveshare-2.9-v2"}),
            floyd({"--size", "8x16", "--rotate", "90", "--levels", "235,160,95,30"}));
  EXPECT_NE(floyd({"--panel", "waveshare-2.9-v2"}), usual);
  EXPECT_EQ(floyd({"--panel", "waveshare-2.9-v2", "--levels", "255,170,85,0"}), usual);
  // A fault in the user's file is a usage error naming its line, but only
  // when luimake reads the table: other runs do not look at it.
  write_text(dir / "graypak/panels.txt", "\nx 8x8 0 uc8151 - planez\n");
  const MakeResult broken = run_luimake({"--list-panels"});
  EXPECT_EQ(broken.status, 2);
  EXPECT_TRUE(broken.err.starts_with("luimake: " + (dir / "graypak/panels.txt").string() +
                                     ":2: unknown layout 'planez' ("))
      << broken.err;
  EXPECT_EQ(decode_lui(made({"--size", "16x8"})).image.width, 16);
}

TEST(LuimakePanels, TheUsersTableFollowsXdgConfigHomeThenHome) {
  const struct {
    const char* xdg;
    const char* home;
    std::string want;
  } cases[] = {
      {"/cfg", "/home/u", "/cfg/graypak/panels.txt"},
      {nullptr, "/home/u", "/home/u/.config/graypak/panels.txt"},
      {"", "/home/u", "/home/u/.config/graypak/panels.txt"},
      {"relative/cfg", "/home/u", "/home/u/.config/graypak/panels.txt"},  // not absolute: ignored
      {nullptr, nullptr, ""},
  };
  for (const auto& c : cases) {
    const ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
    const ScopedEnv home("HOME", c.home);
    EXPECT_EQ(user_panels_path(), c.want) << (c.xdg != nullptr ? c.xdg : "(unset)");
  }
}

TEST(LuimakeBudget, ThreadsTogetherNeverHoldMoreThanTheBudget) {
  Budget budget;
  budget.total = 100;
  std::atomic<int64_t> held{0};
  std::atomic<int64_t> most{0};
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 rng(t);
      for (int i = 0; i < 300; ++i) {
        const int64_t bytes = 1 + static_cast<int64_t>(rng() % 100);
        std::string error;
        ASSERT_TRUE(reserve(budget, bytes, error)) << error;
        const int64_t now = held += bytes;
        for (int64_t m = most; now > m && !most.compare_exchange_weak(m, now);) {
        }
        std::this_thread::yield();
        held -= bytes;
        release(budget, bytes);
      }
    });
  }
  for (std::thread& t : threads) {
    t.join();
  }
  EXPECT_LE(most, 100);
  EXPECT_GT(most, 50) << "the threads held memory at once";
  EXPECT_EQ(budget.used, 0);
}

// A request larger than the whole budget fails at once, even while others
// hold or wait, and says why; one of the whole budget is served.
TEST(LuimakeBudget, WhatCanNeverFitFailsAtOnce) {
  Budget budget;
  budget.total = int64_t{512} << 20;
  std::string error;
  ASSERT_TRUE(reserve(budget, int64_t{300} << 20, error));
  EXPECT_FALSE(reserve(budget, int64_t{900} << 20, error));
  EXPECT_EQ(error, "needs 900 MiB, more than the 512 MiB memory budget (raise it with --memory)");
  EXPECT_FALSE(reserve(budget, budget.total + 1, error));
  EXPECT_EQ(error, "needs 512.1 MiB, more than the 512 MiB memory budget (raise it with --memory)");
  release(budget, int64_t{300} << 20);
  EXPECT_TRUE(reserve(budget, budget.total, error));
  release(budget, budget.total);

  // Amounts are never shown less than they are.
  const std::pair<int64_t, const char*> amounts[] = {
      {1, "1 byte"},
      {1023, "1023 bytes"},
      {1024, "1 KiB"},
      {1536, "1.5 KiB"},
      {(1 << 20) + 1, "1.1 MiB"},
      {int64_t{3} << 30, "3 GiB"},
      {(int64_t{1} << 30) - 1, "1024.0 MiB"},
  };
  for (const auto& [bytes, text] : amounts) {
    EXPECT_EQ(memory_amount(bytes), text) << bytes;
  }
  EXPECT_GT(default_budget(), 0);
  EXPECT_LE(default_budget(), int64_t{sysconf(_SC_PHYS_PAGES)} * sysconf(_SC_PAGESIZE) / 2);
}

// Requests are served in turn: a small one that would fit waits behind a
// large one that came first, so a stream of small ones cannot starve it.
TEST(LuimakeBudget, ALargeRequestIsServedBeforeSmallOnesThatCameLater) {
  Budget budget;
  budget.total = 100;
  std::string error;
  ASSERT_TRUE(reserve(budget, 60, error));
  const auto waiting = [&budget](uint64_t n) {
    for (;;) {
      {
        const std::lock_guard lock(budget.mutex);
        if (budget.next_ticket == n) {
          return;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  };
  std::mutex m;
  std::vector<std::string> served;
  std::thread large([&] {
    std::string e;
    EXPECT_TRUE(reserve(budget, 100, e));
    {
      const std::lock_guard lock(m);
      served.emplace_back("large");
    }
    release(budget, 100);
  });
  waiting(2);
  std::thread small([&] {
    std::string e;
    EXPECT_TRUE(reserve(budget, 10, e));
    const std::lock_guard lock(m);
    served.emplace_back("small");
    release(budget, 10);
  });
  waiting(3);
  // 60 + 10 would fit, but the large request is ahead.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  {
    const std::lock_guard lock(m);
    EXPECT_TRUE(served.empty());
  }
  release(budget, 60);
  large.join();
  small.join();
  EXPECT_EQ(served, (std::vector<std::string>{"large", "small"}));
  EXPECT_EQ(budget.used, 0);
}

// A reservation held gives its bytes back when it goes or takes others; no
// budget is no limit.
TEST(LuimakeBudget, ReservationsGiveTheirBytesBack) {
  Budget budget;
  budget.total = 100;
  std::string error;
  {
    Reservation held;
    ASSERT_TRUE(reserve(&budget, 40, held, error));
    EXPECT_EQ(budget.used, 40);
    ASSERT_TRUE(reserve(&budget, 70, held, error));
    EXPECT_EQ(budget.used, 70);
    EXPECT_FALSE(reserve(&budget, 101, held, error));
    EXPECT_EQ(budget.used, 0);
    ASSERT_TRUE(reserve(&budget, 30, held, error));
  }
  EXPECT_EQ(budget.used, 0);
  Reservation unlimited;
  EXPECT_TRUE(reserve(nullptr, int64_t{1} << 60, unlimited, error));
}

}  // namespace
