// luiview end to end, in-process: summary lines, the PNG read back with
// libpng, the BMP converted back by graypak, the C header compiled and run,
// malformed files, usage errors, and how outputs are written.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "cli/input.h"
#include "cli/names.h"
#include "cli/output_file.h"
#include "cli/preview.h"
#include "core/c_export.h"
#include "core/codec/decode.h"
#include "core/codec/encode.h"
#include "core/codec/payload.h"
#include "core/format/lui.h"
#include "core/format/pack.h"
#include "luiview/luiview.h"
#include "support.h"

namespace {

using namespace testing_support;
using namespace graypak;
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Drives luiview's entry point in-process through run_tool and checks what it produces: the
// summary lines, the PNG and BMP previews read back to levels, and the C headers compiled and run
// against luidec. It also checks the errors, usage failures and write rules around those outputs.
// Most tests build .lui files from level arrays with lui_of, write them into a fresh ScratchDir,
// run luiview and compare the files left behind with expectations this file computes itself
// (scaled, bmp_for_levels, read_png). The input reader and output writer luiview uses are tested
// directly at the end, under pipes, file-size limits and signals.
const fs::path kSample = fs::path(GRAYPAK_SOURCE_DIR) / "examples" / "photo.bmp";

using ViewResult = ToolResult;

// Returns luiview's exit status, standard output and standard error as one ToolResult. The inner
// call is qualified so that it names the tool's function rather than this same-named wrapper.
ViewResult run_luiview(const std::vector<std::string>& args) {
  return run_tool("luiview", args, [](auto argv, std::FILE* out, std::FILE* err) {
    return graypak::run_luiview(argv, out, err);
  });
}

// A .lui file holding `levels` (width * height of them, a multiple of 4)
// stored with `method`.
Bytes lui_of(int width, int height, const Bytes& levels, Method method) {
  // Four 2-bit levels go into each packed byte, so 8x2 = 16 levels need 4 bytes; a count that is
  // not a multiple of 4 would lose its last levels here.
  Bytes packed(levels.size() / 4);
  // frameconv fills `packed` from the levels. lui_file then stores those bytes with the chosen
  // method, and `.bytes` is the whole file, header included, which later tests subtract as
  // kHeaderSize.
  frameconv(levels, packed, width, height);
  return lui_file(packed, width, height, method).bytes;
}

// Seeded, so a given seed always yields the same levels and every test that uses it repeats
// exactly; each value is 0 to 3.
Bytes random_levels(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes levels(n);
  for (auto& l : levels) {
    l = static_cast<uint8_t>(rng() % 4);
  }
  return levels;
}

// Small pictures, one per method; widths that are not multiples of 4 make rows
// start inside a packed byte.
struct Picture {
  const char* name;
  int width;
  int height;
  // width * height values, each 0 to 3, row by row from the top row.
  Bytes levels;
  Method method;
};

// A width of 5 puts row 1 at level 5, the second level of the second packed byte; a width of 3
// shifts every row by another amount. The 16-wide picture uses random levels so that no method can
// shrink it.
std::vector<Picture> pictures() {
  return {
      {"rle_8x2", 8, 2, {0, 1, 2, 3, 3, 2, 1, 0, 0, 0, 0, 0, 3, 3, 3, 3}, Method::rle},
      {"delta1_5x4",
       5,
       4,
       {0, 0, 0, 0, 0, 1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 3, 3, 2, 1, 0},
       Method::delta1},
      {"delta2_3x4", 3, 4, {3, 0, 1, 2, 2, 2, 0, 0, 0, 0, 1, 3}, Method::delta2},
      {"uncompressed_16x3", 16, 3, random_levels(48, 5), Method::uncompressed},
  };
}

// The size, bit depth and color type from a PNG's header, and its pixels as
// levels (3 - sample) read through libpng.
struct PngPicture {
  uint32_t width = 0;
  uint32_t height = 0;
  int bit_depth = 0;
  // Starts at -1 so that a PNG that fails to read can never match PNG_COLOR_TYPE_GRAY, which is 0;
  // a bit_depth left at 0 likewise fails the depth checks.
  int color_type = -1;
  Bytes levels;
};

// Reads four bytes most significant first, the byte order of PNG's header fields.
uint32_t be32(const Bytes& b, std::size_t at) {
  return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}

// Takes size, depth and color type straight from the file bytes, so the test sees what luiview
// wrote rather than what libpng converts to. It then lets libpng's simplified API expand the
// pixels to 8-bit gray. A failure is recorded with ADD_FAILURE and returns the fields read so far.
PngPicture read_png(const fs::path& path) {
  PngPicture p;
  const Bytes file = read_file(path);
  // 33 bytes is the 8-byte signature, the 4-byte chunk length, the "IHDR" type at offsets 12 to
  // 15, 13 header bytes and a 4-byte CRC; width sits at 16, height at 20, bit depth at 24 and
  // color type at 25.
  if (file.size() < 33 || std::string(file.begin() + 12, file.begin() + 16) != "IHDR") {
    ADD_FAILURE() << path << " has no IHDR chunk first";
    return p;
  }
  p.width = be32(file, 16);
  p.height = be32(file, 20);
  p.bit_depth = file[24];
  p.color_type = file[25];
  // The simplified API needs a zeroed png_image with its version set before any read starts.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&image, file.data(), file.size()) == 0) {
    ADD_FAILURE() << "libpng: " << image.message;
    return p;
  }
  // Asking for PNG_FORMAT_GRAY after the header is read makes libpng hand back one 8-bit gray byte
  // per pixel, whatever depth the file stores.
  image.format = PNG_FORMAT_GRAY;
  // With that format and a row stride of 0 below, this is width * height bytes.
  Bytes gray(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, gray.data(), 0, nullptr) == 0) {
    ADD_FAILURE() << "libpng: " << image.message;
    return p;
  }
  // A 2-bit sample s expands to 85 * s, so gray 170 gives level 3 - 2 = 1 and white 255 gives
  // level 0.
  for (const uint8_t g : gray) {
    EXPECT_EQ(g % 85, 0) << "not one of the four grays: " << int{g};
    p.levels.push_back(static_cast<uint8_t>(3 - g / 85));
  }
  return p;
}

// `levels` enlarged `scale` times, nearest neighbour.
Bytes scaled(const Bytes& levels, int width, int height, int scale) {
  Bytes out;
  for (int y = 0; y < height * scale; ++y) {
    for (int x = 0; x < width * scale; ++x) {
      const int at = y / scale * width + x / scale;
      out.push_back(levels[static_cast<std::size_t>(at)]);
    }
  }
  return out;
}

// The 8x2 pictures hold 16 levels, 4 packed bytes, which is the "of 4" in each line. The byte
// count is the stored data after the header, so RLE's 2 bytes give 50.0%. Only the delta file
// names its background. The file named "c" shows that no .lui extension is needed.
TEST(LuiviewSummary, OneLinePerFileWithSizeMethodAndBackground) {
  ScratchDir dir;
  const fs::path a = dir / "a.lui";
  const fs::path b = dir / "b.lui";
  const fs::path c = dir / "c";
  write_file(a, lui_of(8, 2, Bytes(16, 0), Method::rle));     // 04 00
  write_file(b, lui_of(8, 2, Bytes(16, 2), Method::delta1));  // FC, background 0xAA
  write_file(c, lui_of(8, 2, random_levels(16, 1), Method::uncompressed));
  // --check prints one line per file in argument order and writes no previews.
  const ViewResult r = run_luiview({"--check", a.string(), b.string(), c.string()});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, a.string() + ": 8x2, RLE, 2 bytes (50.0% of 4)\n" + b.string() +
                       ": 8x2, Delta 1, background 0xAA, 1 byte (25.0% of 4)\n" + c.string() +
                       ": 8x2, Uncompressed, 4 bytes (100.0% of 4)\n");
}

TEST(LuiviewPng, PicturesComeBackLevelByLevel) {
  // Each picture is run at scale 1 and scale 3, so that both the plain and the enlarged PNG are
  // checked against the same levels.
  for (const Picture& pic : pictures()) {
    for (const int scale : {1, 3}) {
      SCOPED_TRACE(std::string(pic.name) + " scale " + std::to_string(scale));
      ScratchDir dir;
      const fs::path lui = dir / "pic.lui";
      const Bytes file = lui_of(pic.width, pic.height, pic.levels, pic.method);
      // Decoding the built file first means a fault in lui_of fails here rather than looking like
      // a luiview error.
      ASSERT_EQ(decode_lui(file).error, LuiError::none);
      write_file(lui, file);
      const ViewResult r = run_luiview({"--scale", std::to_string(scale), lui.string()});
      ASSERT_EQ(r.status, 0) << r.err;
      // The preview is named by appending .png to the whole input name, and nothing else appears
      // beside it.
      EXPECT_EQ(files_in(dir.path), (std::set<std::string>{"pic.lui", "pic.lui.png"}));
      const PngPicture png = read_png(dir / "pic.lui.png");
      EXPECT_EQ(png.width, static_cast<uint32_t>(pic.width * scale));
      EXPECT_EQ(png.height, static_cast<uint32_t>(pic.height * scale));
      // Without --levels the PNG stores each pixel as a 2-bit gray sample rather than expanding
      // it.
      EXPECT_EQ(png.bit_depth, 2);
      EXPECT_EQ(png.color_type, PNG_COLOR_TYPE_GRAY);
      EXPECT_EQ(png.levels, scaled(pic.levels, pic.width, pic.height, scale));
    }
  }
}

// Levels as graypak -nodither sees them: gray 255 - 85 * level for each pixel.
Bytes bmp_for_levels(int width, int height, const Bytes& levels) {
  // BMP files store rows bottom row first, so rows are handed to make_bmp from y = height - 1
  // down; each pixel is three equal bytes, 255 for level 0 and 0 for level 3.
  Bytes px;
  for (int y = height - 1; y >= 0; --y) {
    for (int x = 0; x < width; ++x) {
      px.insert(px.end(), 3, static_cast<uint8_t>(255 - 85 * levels[y * width + x]));
    }
  }
  return make_bmp(width, height, px);
}

// Packed bytes of four background (white) bytes, then eight bytes that differ
// from their neighbours: too varied for delta 1, just right for delta 2.
Bytes delta2_levels() {
  // Each group is 16 zero levels (four zero packed bytes) then 8 bytes split into levels. Here the
  // bytes run from 1 to 128, high bits first: byte 1 becomes levels 0, 0, 0, 1. 16 groups of 16 +
  // 32 levels give 768 = 32 x 24.
  Bytes levels;
  for (int group = 0; group < 16; ++group) {
    levels.insert(levels.end(), 16, 0);
    for (int k = 0; k < 8; ++k) {
      // The byte is never 0, so none of these eight matches the white background before it.
      const int byte = 1 + (group * 8 + k) % 255;
      for (int shift = 6; shift >= 0; shift -= 2) {
        levels.push_back(static_cast<uint8_t>(byte >> shift & 3));
      }
    }
  }
  return levels;  // 16 groups of 48 pixels: 32 x 24
}

// A .lui from graypak is previewed as a BMP, and that BMP is fed back to graypak with -nodither;
// the second .lui must equal the first byte for byte. Folders a and b keep the second run from
// writing over the first file.
TEST(LuiviewBmp, RoundTripThroughGraypakGivesTheSameFile) {
  struct Source {
    std::string name;
    Bytes bmp;
    const char* option;
  };
  std::vector<Source> sources;
  // The same photo under each dithering option gives three different level patterns, so more than
  // one method is likely to win.
  for (const char* option : {"-nodither", "-ordered", "-diffuse"}) {
    sources.push_back({std::string("photo") + option, read_file(kSample), option});
  }
  // The varied picture is built to make graypak pick delta 2; the random noise leaves nothing for
  // any method to shrink.
  sources.push_back({"varied", bmp_for_levels(32, 24, delta2_levels()), "-nodither"});
  sources.push_back({"noise", bmp_for_levels(16, 8, random_levels(128, 3)), "-nodither"});
  // An empty read means the sample photo was not found, and every later step would fail for that
  // reason alone.
  ASSERT_FALSE(sources[0].bmp.empty()) << kSample;

  std::set<Method> methods;
  for (const Source& s : sources) {
    SCOPED_TRACE(s.name);
    ScratchDir dir;
    fs::create_directory(dir / "a");
    fs::create_directory(dir / "b");
    write_file(dir / "a" / "x.bmp", s.bmp);
    ASSERT_EQ(run_graypak({s.option, (dir / "a" / "x.bmp").string()}).status, 0);
    fs::remove(dir / "a" / "x.bmp");
    const Bytes original = read_file(dir / "a" / "x.lui");
    const LuiDecode d = decode_lui(original);
    ASSERT_EQ(d.error, LuiError::none) << lui_error_message(d);
    // Every method graypak chose is collected, and the set is checked after the loop.
    methods.insert(d.image.method);

    const ViewResult r = run_luiview({"--bmp", (dir / "a" / "x.lui").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    fs::copy_file(dir / "a" / "x.lui.bmp", dir / "b" / "x.bmp");
    // -nodither fits because the preview holds only the four exact grays; its status goes
    // unchecked, since the file comparison below fails whenever it wrote nothing.
    run_graypak({"-nodither", (dir / "b" / "x.bmp").string()});
    EXPECT_EQ(read_file(dir / "b" / "x.lui"), original);
  }
  // Every method graypak writes: delta 1 is never larger than RLE, so RLE never wins.
  EXPECT_EQ(methods, (std::set<Method>{Method::uncompressed, Method::delta1, Method::delta2}));
}

// Reads n bytes least significant first, as BMP headers store them, by walking from the last byte
// back: bytes 36 00 with n = 2 give 0x0036 = 54.
uint32_t le(const Bytes& b, std::size_t at, int n) {
  uint32_t x = 0;
  for (int i = n - 1; i >= 0; --i) {
    x = x << 8 | b[at + i];
  }
  return x;
}

// bmp_bytes is called directly with the 5x4 picture at scale 3, giving 15x12 pixels. Each row is
// 45 bytes, padded to 48 so that rows stay a multiple of four bytes, and the file is 54 + 48 * 12
// = 630 bytes.
TEST(LuiviewBmp, ScaledRowsAreBottomUpAndPaddedToFourBytes) {
  const Picture pic = pictures()[1];  // 5 x 4
  const int s = 3;
  const Bytes bmp = bmp_bytes(pic.levels, pic.width, pic.height, s);
  const std::size_t w = 15;
  const std::size_t h = 12;
  const std::size_t stride = 48;  // 45 bytes of pixels and 3 of padding
  ASSERT_EQ(bmp.size(), 54 + stride * h);
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(bmp[1], 'M');
  // Offset 2 holds the file size, 10 the pixel offset 54, 14 the info header size 40, 18 and 22
  // width and height, 26 the plane count and 28 the bits per pixel.
  EXPECT_EQ(le(bmp, 2, 4), bmp.size());
  EXPECT_EQ(le(bmp, 10, 4), 54u);
  EXPECT_EQ(le(bmp, 14, 4), 40u);
  EXPECT_EQ(le(bmp, 18, 4), w);
  // A positive height is what marks the rows as stored bottom up.
  EXPECT_EQ(le(bmp, 22, 4), h);
  EXPECT_EQ(le(bmp, 26, 2), 1u);
  EXPECT_EQ(le(bmp, 28, 2), 24u);
  EXPECT_EQ(le(bmp, 30, 4), 0u);  // no compression
  const Bytes want = scaled(pic.levels, pic.width, pic.height, s);
  for (std::size_t y = 0; y < h; ++y) {
    // Picture row y lies at file row h - 1 - y, so the top row y = 0 begins at 54 + 11 * 48 = 582.
    const std::size_t row = 54 + (h - 1 - y) * stride;
    for (std::size_t x = 0; x < w; ++x) {
      const uint8_t gray = static_cast<uint8_t>(255 - 85 * want[y * w + x]);
      for (int c = 0; c < 3; ++c) {
        ASSERT_EQ(bmp[row + 3 * x + c], gray) << "x " << x << " y " << y;
      }
    }
    // Bytes 45 to 47 of each row are padding and must be zero.
    for (std::size_t pad = 3 * w; pad < stride; ++pad) {
      ASSERT_EQ(bmp[row + pad], 0) << "padding of row " << y;
    }
  }
}

// With --levels the previews show the panel's grays: the PNG becomes 8-bit
// gray, each level drawn as its gray, scaled; the BMP draws them too.
// Without, the PNG holds the levels themselves (above).
TEST(LuiviewLevels, PreviewsShowThePanelsGrays) {
  // panel[l] is the gray drawn for level l. At scale 2 the 5x4 picture becomes 10x8, and `want`
  // holds one gray byte per scaled pixel in top-down order.
  const Picture pic = pictures()[1];  // 5 x 4, delta 1
  const LevelGrays panel = {230, 150, 90, 20};
  ScratchDir dir;
  const fs::path lui = dir / "pic.lui";
  write_file(lui, lui_of(pic.width, pic.height, pic.levels, pic.method));
  Bytes want;
  for (const uint8_t l : scaled(pic.levels, pic.width, pic.height, 2)) {
    want.push_back(panel[l]);
  }
  // The PNG is expected 8 bits deep here, since the panel grays are not the four evenly spaced
  // ones a 2-bit sample can hold.
  ASSERT_EQ(run_luiview({"--scale", "2", "--levels", "230,150,90,20", lui.string()}).status, 0);
  const Bytes png = read_file(dir / "pic.lui.png");
  ASSERT_GT(png.size(), 33u);
  EXPECT_EQ(be32(png, 16), 10u);
  EXPECT_EQ(be32(png, 20), 8u);
  EXPECT_EQ(png[24], 8) << "bit depth";
  EXPECT_EQ(png[25], PNG_COLOR_TYPE_GRAY);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_NE(png_image_begin_read_from_memory(&image, png.data(), png.size()), 0) << image.message;
  image.format = PNG_FORMAT_GRAY;
  Bytes gray(PNG_IMAGE_SIZE(image));
  ASSERT_NE(png_image_finish_read(&image, nullptr, gray.data(), 0, nullptr), 0) << image.message;
  EXPECT_EQ(gray, want);

  // --levels=LIST is accepted as well as --levels LIST, and the options may come in any order.
  ASSERT_EQ(run_luiview({"--bmp", "--levels=230,150,90,20", "--scale", "2", lui.string()}).status,
            0);
  const Bytes bmp = read_file(dir / "pic.lui.bmp");
  EXPECT_EQ(bmp, bmp_bytes(pic.levels, pic.width, pic.height, 2, panel));
  // 10 pixels of 3 bytes are 30 bytes, padded to 32.
  const std::size_t stride = 32;  // 30 bytes of pixels and 2 of padding
  for (std::size_t y = 0; y < 8; ++y) {
    for (std::size_t x = 0; x < 10; ++x) {
      // Only the first of each pixel's three bytes is compared; bmp_bytes above already fixes the
      // whole file.
      EXPECT_EQ(bmp[54 + (7 - y) * stride + 3 * x], want[y * 10 + x]) << x << " " << y;
    }
  }
}

// Asks the shell whether the tool is on PATH; std::system returns 0 only when `command -v`
// succeeded.
bool have(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// luidec's sources, which a program using a header compiles with.
const fs::path kDevice = fs::path(GRAYPAK_SOURCE_DIR) / "device" / "src";

// Compiles `src` (in `dir`, as use.c) as C99 with luidec and runs it there,
// and compiles it as C++20, with every warning an error (with clang too,
// where it is installed); returns the C program's exit status, or -1 when a
// compiler refused it.
int build_and_run_c(const ScratchDir& dir, const std::string& src) {
  write_file(dir / "use.c", Bytes(src.begin(), src.end()));
  // Paths are wrapped in single quotes so that names with spaces, such as "2nd shot.h", reach the
  // compiler whole.
  const std::string d = "'" + dir.path.string() + "'";
  // The first -I finds luidec's headers, the second the generated header in the scratch folder.
  const std::string inc = " -I'" + kDevice.string() + "' -I" + d + " ";
  const std::string flags = " -Wall -Wextra -Werror -Wpedantic" + inc;
  const std::string luidec =
      " '" + (kDevice / "luidec.c").string() + "' '" + (kDevice / "luidec_image.c").string() + "'";
  std::vector<std::string> commands = {
      "c++ -x c++ -std=c++20" + flags + "-c " + d + "/use.c -o " + d + "/use_cxx.o",
      "cc -std=c99" + flags + d + "/use.c" + luidec + " -o " + d + "/use"};
  // Both clang compilers must be present before either is used.
  if (have("clang") && have("clang++")) {
    commands.push_back("clang++ -x c++ -std=c++20" + flags + "-c " + d + "/use.c -o " + d +
                       "/use_clang.o");
    commands.push_back("clang -std=c99" + flags + "-c " + d + "/use.c -o " + d + "/use_clang.o");
  }
  for (const std::string& c : commands) {
    if (std::system(c.c_str()) != 0) {
      return -1;
    }
  }
  // Running from the scratch folder makes the program's relative file names, such as back.lui,
  // land there.
  return std::system(("cd " + d + " && ./use").c_str());
}

// The input is named "2nd shot.lui" so that the identifiers need a leading underscore and an
// underscore for the space. The header goes beside it as "2nd shot.h", .lui giving way to .h.
TEST(LuiviewCHeader, CompilesAsCAndCxxAndHoldsTheFileBytes) {
  if (!have("cc") || !have("c++")) {
    GTEST_SKIP() << "no C or C++ compiler";
  }
  ScratchDir dir;
  const fs::path lui = dir / "2nd shot.lui";
  const Bytes file = lui_of(32, 24, delta2_levels(), Method::delta2);
  write_file(lui, file);
  const ViewResult r = run_luiview({"--c", lui.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  const fs::path header = dir / "2nd shot.h";
  ASSERT_TRUE(fs::exists(header));

  // Twelve bytes on every full line of the array.
  const Bytes header_bytes = read_file(header);
  const std::string text(header_bytes.begin(), header_bytes.end());
  // The marker at the start is what later lets luiview tell its own headers from a user's.
  EXPECT_TRUE(text.starts_with(kCHeaderMarker)) << text;
  std::istringstream lines(text);
  std::vector<std::size_t> per_line;
  for (std::string line; std::getline(lines, line);) {
    // Each array line starts with four spaces and "0x", and every byte is written with one "x", so
    // the count of 'x' on a line is its count of bytes.
    if (line.starts_with("    0x")) {
      per_line.push_back(static_cast<std::size_t>(std::count(line.begin(), line.end(), 'x')));
    }
  }
  ASSERT_FALSE(per_line.empty());
  // All lines but the last must hold 12 bytes.
  EXPECT_EQ(std::count(per_line.begin(), per_line.end() - 1, 12u),
            static_cast<std::ptrdiff_t>(per_line.size() - 1));
  // The last line holds what is left, or a full 12 when the size divides by 12; a 22-byte file
  // would end with a line of 10.
  EXPECT_EQ(per_line.back(), file.size() % 12 == 0 ? 12 : file.size() % 12);

  // A firmware's use of it, valid as C and as C++: the descriptor read by
  // luidec's calls (header, then every row), and the bytes written back out.
  const std::string use =
      "#include <stdio.h>\n"
      "#include \"2nd shot.h\"\n"
      "static unsigned rows;\n"
      "static void on_row(void* ctx, uint16_t y, const uint8_t* row) {\n"
      "  (void)ctx;\n"
      "  (void)row;\n"
      "  rows += y == rows;\n"
      "}\n"
      "int main(void) {\n"
      "  FILE* f;\n"
      "  luidec_info info;\n"
      "  uint32_t offset;\n"
      "  uint8_t row[LUIDEC_ROW_BYTES(LUIDEC_PACKED, _2ND_SHOT_LUI_WIDTH)];\n"
      "  if (sizeof _2nd_shot_lui_data != _2ND_SHOT_LUI_LEN) return 2;\n"
      "  if (_2ND_SHOT_LUI_WIDTH != 32 || _2ND_SHOT_LUI_HEIGHT != 24) return 2;\n"
      "  if (_2ND_SHOT_LUI_METHOD != 3) return 2;\n"
      "  if (luidec_image_header(&_2nd_shot_lui, &info, &offset) != LUIDEC_OK) return 5;\n"
      "  if (info.width != 32 || info.height != 24 || info.method != 3) return 5;\n"
      "  if (luidec_image_decode(&_2nd_shot_lui, LUIDEC_PACKED, row, sizeof row, on_row, NULL,\n"
      "                          &offset) != LUIDEC_OK || rows != 24) return 6;\n"
      "  f = fopen(\"back.lui\", \"wb\");\n"
      "  if (f == NULL) return 3;\n"
      "  if (fwrite(_2nd_shot_lui.data, 1, _2nd_shot_lui.size, f) != _2ND_SHOT_LUI_LEN) return 4;\n"
      "  return fclose(f) != 0;\n"
      "}\n";
  // The program returns 2 for a wrong macro, 5 when luidec reads the header wrongly, 6 when
  // decoding fails or rows arrive out of order, and 3 or 4 when the file cannot be written. `rows`
  // grows only when y equals the count so far, so 24 means rows 0 to 23 arrived in order.
  ASSERT_EQ(build_and_run_c(dir, use), 0);
  // The bytes the program wrote from the header's array must be the .lui file itself.
  EXPECT_EQ(read_file(dir / "back.lui"), file);

  // A firmware that takes only the numbers gets no warning for the rest.
  EXPECT_EQ(build_and_run_c(dir,
                            "#include \"2nd shot.h\"\n"
                            "int main(void) { return _2ND_SHOT_LUI_WIDTH != 32; }\n"),
            0);
}

// Three files of two sizes go into one header through -o frames.h, so the table's name comes from
// the output name. The C program expects method numbers 0, 1 and 3 for the three files in order,
// widths 8, 8 and 32, and a delay of 0 for each.
TEST(LuiviewCHeader, FramesGoIntoOneHeaderWithATable) {
  if (!have("cc") || !have("c++")) {
    GTEST_SKIP() << "no C or C++ compiler";
  }
  ScratchDir dir;
  const std::vector<Bytes> files = {lui_of(8, 2, random_levels(16, 1), Method::uncompressed),
                                    lui_of(8, 2, Bytes(16, 0), Method::rle),
                                    lui_of(32, 24, delta2_levels(), Method::delta2)};
  // args[2] is the output path, replaced further down by "-".
  std::vector<std::string> args = {"--c", "-o", (dir / "frames.h").string()};
  for (std::size_t i = 0; i < files.size(); ++i) {
    write_file(dir / ("f" + std::to_string(i) + ".lui"), files[i]);
    args.push_back((dir / ("f" + std::to_string(i) + ".lui")).string());
  }
  const ViewResult r = run_luiview(args);
  ASSERT_EQ(r.status, 0) << r.err;
  // Each frame written back from the table: its bytes, size, method and
  // delay (luiview's files are stills).
  const std::string src =
      "#include <stdio.h>\n"
      "#include \"frames.h\"\n"
      "int main(void) {\n"
      "  unsigned int i;\n"
      "  char name[16];\n"
      "  static const unsigned char kMethods[3] = {0, 1, 3};\n"
      "  if (FRAMES_COUNT != 3) return 2;\n"
      "  for (i = 0; i < FRAMES_COUNT; ++i) {\n"
      "    FILE* f;\n"
      "    luidec_info info;\n"
      "    uint32_t offset;\n"
      "    if (luidec_image_header(&frames[i].image, &info, &offset) != LUIDEC_OK) return 5;\n"
      "    if (info.method != kMethods[i] || info.width != (i == 2 ? 32 : 8)) return 5;\n"
      "    if (luidec_frame_delay(&frames[i]) != 0) return 6;\n"
      "    sprintf(name, \"back%u.lui\", i);\n"
      "    f = fopen(name, \"wb\");\n"
      "    if (f == NULL || fwrite(frames[i].image.data, 1, frames[i].image.size, f) !=\n"
      "        frames[i].image.size) return 3;\n"
      "    fclose(f);\n"
      "  }\n"
      "  return 0;\n"
      "}\n";
  // Each frame's bytes are written back as backN.lui and compared with the file it came from.
  ASSERT_EQ(build_and_run_c(dir, src), 0);
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(read_file(dir / ("back" + std::to_string(i) + ".lui")), files[i]) << i;
  }
  const std::string text = [&] {
    const Bytes h = read_file(dir / "frames.h");
    return std::string(h.begin(), h.end());
  }();
  // With frames of 8x2 and 32x24 there is no one width, so no width macro is written.
  EXPECT_EQ(text.find("#define FRAMES_WIDTH"), std::string::npos) << "sizes differ";

  // The same header on standard output when named as the file names it;
  // nothing at all when a frame is bad.
  args[2] = "-";
  args.insert(args.begin(), {"--name", "frames"});
  const ViewResult piped = run_luiview(args);
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.out, text);
  // A one-byte f1.lui is not a valid .lui. frames.h is removed first, so its absence afterwards
  // shows that nothing was written; the status is 1, a bad input rather than a usage error.
  write_file(dir / "f1.lui", Bytes{'x'});
  fs::remove(dir / "frames.h");
  const ViewResult bad = run_luiview({"--c", "-o", (dir / "frames.h").string(),
                                      (dir / "f0.lui").string(), (dir / "f1.lui").string()});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("frames.h not written"), std::string::npos) << bad.err;
  EXPECT_FALSE(fs::exists(dir / "frames.h"));
}

// c_frames_header is called directly with delays 40, 65535 and 0, the third frame repeating a.lui.
// All frames are 8x2, so the shared width and height macros appear; the repeated frame's image
// must have the size of the first frame's data array.
TEST(LuiviewCHeader, FramesCarryTheirDelaysAndShareASize) {
  if (!have("cc") || !have("c++")) {
    GTEST_SKIP() << "no C or C++ compiler";
  }
  ScratchDir dir;
  const Bytes a = lui_of(8, 2, random_levels(16, 3), Method::uncompressed);
  const Bytes b = lui_of(8, 2, Bytes(16, 2), Method::rle);
  const CFrame frames[] = {{"a.lui", a, 40}, {"b.lui", b, 65535}, {"a.lui", a, 0}};
  const std::string h = c_frames_header(frames, "anim");
  write_file(dir / "anim.h", Bytes(h.begin(), h.end()));
  ASSERT_EQ(build_and_run_c(dir,
                            "#include \"anim.h\"\n"
                            "int main(void) {\n"
                            "  if (ANIM_COUNT != 3 || ANIM_WIDTH != 8 || ANIM_HEIGHT != 2)"
                            " return 2;\n"
                            "  return luidec_frame_delay(&anim[0]) != 40 ||\n"
                            "         luidec_frame_delay(&anim[1]) != 65535 ||\n"
                            "         luidec_frame_delay(&anim[2]) != 0 ||\n"
                            "         anim[2].image.size != sizeof anim_0_data;\n"
                            "}\n"),
            0);
}

TEST(LuiviewCHeader, IdentifierFromTheFileName) {
  // A leading digit gets an underscore before it, a space, '-' or '.' becomes an underscore,
  // letters, digits and underscores stay, and an empty name stays empty.
  const std::pair<const char*, const char*> cases[] = {
      {"photo", "photo"}, {"2nd shot", "_2nd_shot"},      {"a-b.c", "a_b_c"},
      {"Z_9", "Z_9"},     {"\xc3\xa9t\xc3\xa9", "__t__"}, {"", ""},
  };
  for (const auto& [name, id] : cases) {
    EXPECT_EQ(c_identifier(name), id) << name;
  }
  // Array names drop the folder, turn dots into underscores and end in _lui, added when the name
  // has no .lui extension; band table names drop the .bands extension instead.
  EXPECT_EQ(c_array_name("dir/my.pic.lui"), "my_pic_lui");
  EXPECT_EQ(c_array_name("frame_001"), "frame_001_lui");
  EXPECT_EQ(c_bands_name("dir/my.pic.bands"), "my_pic");
  EXPECT_EQ(c_bands_name("2nd shot.bands"), "_2nd_shot");
  EXPECT_EQ(c_bands_name("table"), "table");
  // A 4x1 all-white RLE file is 22 bytes: a 20-byte header and 2 bytes of data, so the array has a
  // line of 12 bytes and a line of 10.
  const std::string h =
      c_header(lui_of(4, 1, Bytes(4, 0), Method::rle), "my.pic.lui", "my_pic_lui");
  EXPECT_NE(h.find("static const uint8_t my_pic_lui_data[MY_PIC_LUI_LEN] LUIDEC_FLASH = {\n"
                   "    0x6c, 0x75, 0x69, 0x6d, 0x00, 0x04, 0x00, 0x01, 0x6c, 0x75, 0x64, 0x31,\n"
                   "    0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x01, 0x00,\n};\n\n"
                   "static const luidec_image my_pic_lui LUIDEC_FLASH = "
                   "{my_pic_lui_data, MY_PIC_LUI_LEN};\n"),
            std::string::npos)
      << h;
  // The marker comes first, then one comment naming the file, its size, its method and its byte
  // count.
  EXPECT_TRUE(h.starts_with(std::string(kCHeaderMarker) + "/* my.pic.lui: 4x1, RLE, 22 bytes */\n"))
      << h;
  EXPECT_NE(h.find("luidec_image_decode(&my_pic_lui, "), std::string::npos) << h;
  // The include guard and the length macro are the array name in capitals; the length carries a UL
  // suffix.
  EXPECT_NE(h.find("#ifndef MY_PIC_LUI_H\n#define MY_PIC_LUI_H\n"), std::string::npos) << h;
  EXPECT_NE(h.find("#define MY_PIC_LUI_LEN 22UL\n"), std::string::npos) << h;
}

// The first lines of headers that earlier versions wrote, as they wrote them.
constexpr const char* kOldHeader =
    "/* photo.lui: 320x240, Delta 1, 6436 bytes */\n"
    "#ifndef PHOTO_LUI_H\n#define PHOTO_LUI_H\n\n#define PHOTO_LUI_WIDTH 320\n";
// Like kOldHeader, a first-lines layout that is_our_c_header still accepts, here for a header of
// frames.
constexpr const char* kOldFrames =
    "/* 3 frames of four-gray .lui pictures */\n#ifndef ANIM_H\n#define ANIM_H\n\n";
constexpr const char* kOldest =
    "/* photo.lui: 6436 bytes, Delta 1 */\nstatic const unsigned char photo_lui[] = {\n";

// Every kind of header this code writes, and the older layouts, must be recognised. A matching
// first comment alone is not enough: it fails when no guard follows or when the #ifndef and
// #define name different macros. A marker cut short and an empty text are refused too.
TEST(LuiviewCHeader, OursAreKnownByTheirFirstLines) {
  const Bytes lui = lui_of(4, 1, Bytes(4, 0), Method::rle);
  const CFrame frames[] = {{"a.lui", lui, 0}};
  const CBand bands[] = {{"a.0.lui", lui, 0}};
  const std::pair<std::string, bool> cases[] = {
      {c_header(lui, "a.lui", "a_lui"), true},
      {c_frames_header(frames, "anim"), true},
      {c_bands_header(bands, 4, 1, "a.bands", "a"), true},
      {kOldHeader, true},
      {kOldFrames, true},
      {kOldest, true},
      {std::string(kCHeaderMarker).substr(0, 40), false},  // cut inside the marker
      {"#ifndef DISPLAY_H\n#define DISPLAY_H\nvoid show(void);\n", false},
      {"/* display.h: the panel's pins */\n#ifndef DISPLAY_H\n#define DISPLAY_H\n", false},
      {"/* photo.lui: 320x240, Delta 1, 6436 bytes */\n#ifndef A_H\n#define B_H\n", false},
      {"/* photo.lui: 320x240, Delta 1, 6436 bytes */\nint main(void);\n", false},
      {"", false},
  };
  for (const auto& [start, ours] : cases) {
    EXPECT_EQ(is_our_c_header(start), ours) << start;
  }
}

// check_output_name compares the extension of an -o path with the kind of output asked for. Case
// does not matter, no extension or "-" fits, and an unknown extension such as .bin fits. The dot
// in a folder such as v1.2 is not read as an extension. .c and .ino only warn for a header, while
// an extension naming another known kind contradicts.
TEST(LuiviewCHeader, ExtensionsThatSayOtherwise) {
  struct Case {
    const char* path;
    OutputKind kind;
    NameFit fit;
  };
  const Case cases[] = {
      {"out.lui", OutputKind::lui, NameFit::fits},
      {"OUT.LUI", OutputKind::lui, NameFit::fits},
      {"out", OutputKind::lui, NameFit::fits},
      {"-", OutputKind::lui, NameFit::fits},
      {"out.bin", OutputKind::lui, NameFit::fits},
      {"v1.2/out", OutputKind::lui, NameFit::fits},
      {"out.png", OutputKind::lui, NameFit::contradicts},
      {"out.h", OutputKind::lui, NameFit::contradicts},
      {"out.jpg", OutputKind::lui, NameFit::contradicts},
      {"anim.h", OutputKind::c_header, NameFit::fits},
      {"anim.hpp", OutputKind::c_header, NameFit::fits},
      {"anim.c", OutputKind::c_header, NameFit::warn},
      {"anim.ino", OutputKind::c_header, NameFit::warn},
      {"anim.lui", OutputKind::c_header, NameFit::contradicts},
      {"anim.png", OutputKind::c_header, NameFit::contradicts},
      {"x.lui.png", OutputKind::png, NameFit::fits},
      {"x.lui", OutputKind::png, NameFit::contradicts},
      {"x.bmp", OutputKind::png, NameFit::contradicts},
      {"x.bmp", OutputKind::bmp, NameFit::fits},
      {"x.png", OutputKind::bmp, NameFit::contradicts},
  };
  for (const Case& c : cases) {
    const NameCheck check = check_output_name("-o", c.path, c.kind);
    EXPECT_EQ(check.fit, c.fit) << c.path;
    // A message exists exactly when the name does not fit, and it begins with the option and the
    // path as the user typed them.
    EXPECT_EQ(check.message.empty(), c.fit == NameFit::fits) << c.path;
    if (c.fit != NameFit::fits) {
      EXPECT_TRUE(check.message.starts_with(std::string("-o ") + c.path + " names "))
          << check.message;
    }
  }
}

// luiview replaces a header only when its first lines show that luimake or luiview wrote it, or
// when --force is given.
TEST(LuiviewCHeader, ReplacesOnlyWhatItWrote) {
  ScratchDir dir;
  const Bytes lui = lui_of(4, 1, Bytes(4, 0), Method::rle);
  write_file(dir / "a.lui", lui);
  write_file(dir / "b.lui", lui);
  const std::string hand = "#ifndef A_H\n#define A_H\nvoid show(void);\n#endif\n";
  const std::string a = (dir / "a.lui").string();
  const std::string b = (dir / "b.lui").string();
  const auto text_of = [&](const char* name) {
    const Bytes h = read_file(dir / name);
    return std::string(h.begin(), h.end());
  };

  // A header of the user's stops the run before anything is written, with
  // one line naming it, for one header or many, and for frames.
  write_file(dir / "a.h", Bytes(hand.begin(), hand.end()));
  // The check runs before any output is written: with b.lui first, b.h still does not appear. The
  // header of frames named a.h is refused the same way.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--c", a},
                                               {"--c", b, a},
                                               {"--c", "-o", (dir / "a.h").string(), a, b}}) {
    const ViewResult r = run_luiview(args);
    EXPECT_EQ(r.status, 2) << args.size();
    EXPECT_EQ(r.err, "luiview: " + (dir / "a.h").string() +
                         ": not replaced: it is not a header luimake or luiview wrote (--force "
                         "replaces it)\n");
    EXPECT_EQ(text_of("a.h"), hand);
    EXPECT_FALSE(fs::exists(dir / "b.h"));
  }
  // --force replaces it; then it is ours and is replaced quietly.
  EXPECT_EQ(run_luiview({"--c", "--force", a}).status, 0);
  // An empty name makes lui_c_header derive identifiers from the file name, as luiview does
  // without --name.
  EXPECT_EQ(text_of("a.h"), lui_c_header(lui, a, ""));
  EXPECT_EQ(run_luiview({"--c", "--name", "other", a}).status, 0);
  EXPECT_EQ(text_of("a.h"), lui_c_header(lui, a, "other"));
  // A header an earlier version wrote, and an empty file, are replaced quietly.
  for (const char* before : {kOldHeader, kOldFrames, kOldest, ""}) {
    write_file(dir / "a.h", Bytes(before, before + std::strlen(before)));
    const ViewResult r = run_luiview({"--c", a});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(text_of("a.h"), lui_c_header(lui, a, "")) << before;
  }
  EXPECT_EQ(run_luiview({"--force", a}).status, 2) << "--force goes with --c";
}

// An -o extension that contradicts the output kind is a usage error with status 2. A plain run
// writes a PNG, so x.bmp is refused, and so are x.png for --bmp and x.lui for --c.
TEST(LuiviewCHeader, OutputNamesThatSayOtherwise) {
  ScratchDir dir;
  write_file(dir / "a.lui", lui_of(4, 1, Bytes(4, 0), Method::rle));
  const std::string a = (dir / "a.lui").string();
  // Refused: a usage error, nothing written.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-o", (dir / "x.bmp").string(), a},
        {"--bmp", "-o", (dir / "x.png").string(), a},
        {"--c", "-o", (dir / "x.lui").string(), a}}) {
    const ViewResult r = run_luiview(args);
    EXPECT_EQ(r.status, 2) << args[1];
    EXPECT_NE(r.err.find(" names "), std::string::npos) << r.err;
  }
  EXPECT_EQ(files_in(dir.path), (std::set<std::string>{"a.lui"}));
  // A header named as a C source file: written, with a warning.
  const ViewResult r = run_luiview({"--c", "-o", (dir / "x.c").string(), a});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("luiview: warning: -o " + (dir / "x.c").string()), std::string::npos)
      << r.err;
  EXPECT_TRUE(fs::exists(dir / "x.c"));
}

// Each input is handled on its own. Errors go to standard error in argument order, the good file
// still gets its line and its preview, and the run ends with status 1.
TEST(LuiviewErrors, MalformedAndMissingFilesAreReportedAndTheOthersStillProcessed) {
  ScratchDir dir;
  Bytes bad = lui_of(8, 1, Bytes(8, 1), Method::rle);  // 02 55
  // The header is 20 bytes, so byte 20 is the first data byte, the RLE count the error message
  // names.
  bad[20] = 0;                                         // a zero count
  write_file(dir / "bad.lui", bad);
  write_file(dir / "good.lui", lui_of(8, 1, Bytes(8, 1), Method::rle));
  const std::string bad_path = (dir / "bad.lui").string();
  const std::string missing = (dir / "missing.lui").string();
  const std::string good = (dir / "good.lui").string();
  const ViewResult r = run_luiview({bad_path, missing, good, dir.path.string()});
  EXPECT_EQ(r.status, 1);
  // 8x1 is 8 levels, 2 packed bytes, so 2 stored bytes are 100.0%.
  EXPECT_EQ(r.out, good + ": 8x1, RLE, 2 bytes (100.0% of 2)\n");
  EXPECT_EQ(r.err, "luiview: " + bad_path + ": RLE count is not 1 to 126 at byte 20\n" +
                       "luiview: " + missing + ": No such file or directory\n" +
                       "luiview: " + dir.path.string() + ": Is a directory\n");
  EXPECT_EQ(files_in(dir.path), (std::set<std::string>{"bad.lui", "good.lui", "good.lui.png"}));
}

// Three bands of an 8x12 picture, each 8x4, and their table.
struct BandSet {
  // Each band is 8x4, 32 levels, with seeds 1, 2 and 3, so the three bands are distinct and repeat
  // across runs.
  std::vector<Bytes> levels = {random_levels(32, 1), random_levels(32, 2), random_levels(32, 3)};
  std::vector<Bytes> files;
  BandSet() {
    for (const Bytes& l : levels) {
      files.push_back(lui_of(8, 4, l, Method::delta2));
    }
  }
  static std::string table(const std::string& size = "8x12", const std::string& rows = "0 4 8",
                           const std::string& last = "p.2.lui") {
    // The three first rows are read from the space-separated string in order.
    std::istringstream r(rows);
    int a = 0;
    int b = 0;
    int c = 0;
    r >> a >> b >> c;
    return "lui-bands " + size + "\n# first row, then its .lui file\n" + std::to_string(a) +
           " p.0.lui\n" + std::to_string(b) + " p.1.lui\n" + std::to_string(c) + " " + last + "\n";
  }
};

TEST(LuiviewBands, ATableIsCheckedWithItsBandsAndPreviewedWhole) {
  ScratchDir dir;
  const BandSet set;
  for (std::size_t i = 0; i < 3; ++i) {
    write_file(dir / ("p." + std::to_string(i) + ".lui"), set.files[i]);
  }
  const std::string text = BandSet::table();
  write_file(dir / "p.bands", Bytes(text.begin(), text.end()));
  const std::string table = (dir / "p.bands").string();
  std::size_t payload = 0;
  Bytes whole;
  for (std::size_t i = 0; i < 3; ++i) {
    // The summary counts data bytes only, each band's file less its header; 8x12 is 96 levels, the
    // "of 24" packed bytes.
    payload += set.files[i].size() - kHeaderSize;
    // The bands stack top to bottom with no gaps, so their levels laid end to end are the whole
    // picture's.
    whole.insert(whole.end(), set.levels[i].begin(), set.levels[i].end());
  }
  ViewResult r = run_luiview({table});
  ASSERT_EQ(r.status, 0) << r.err;
  char line[128];
  std::snprintf(line, sizeof line, ": 8x12 in 3 bands, %zu bytes (%.1f%% of 24)\n", payload,
                100.0 * static_cast<double>(payload) / 24);
  EXPECT_EQ(r.out, table + line);
  const PngPicture png = read_png(dir / "p.bands.png");
  EXPECT_EQ(png.width, 8u);
  EXPECT_EQ(png.height, 12u);
  EXPECT_EQ(png.levels, whole);

  r = run_luiview({"--bmp", "--scale", "2", table});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(dir / "p.bands.bmp"), bmp_bytes(whole, 8, 12, 2));

  // A preview is never written over a band, by whatever name leads to it.
  fs::create_symlink("p.1.lui", dir / "view.png");
  const std::set<std::string> before = files_in(dir.path);
  r = run_luiview({"-o", (dir / "view.png").string(), table});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "luiview: " + table + ": cannot write " + (dir / "view.png").string() +
                       ": it is an input file\n");
  // --check on the same table writes nothing, so the listing is unchanged and the band keeps its
  // bytes.
  r = run_luiview({"--check", table});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(files_in(dir.path), before);
  EXPECT_EQ(read_file(dir / "p.1.lui"), set.files[1]);
}

// A band table's header holds its bands as they were checked: drawn by a
// firmware, C and C++, band by band at each band's first row, they make the
// table's whole picture.
TEST(LuiviewBands, TheHeaderOfATableDrawsTheWholePicture) {
  if (!have("cc") || !have("c++")) {
    GTEST_SKIP() << "no C or C++ compiler";
  }
  ScratchDir dir;
  const BandSet set;
  for (std::size_t i = 0; i < 3; ++i) {
    write_file(dir / ("p." + std::to_string(i) + ".lui"), set.files[i]);
  }
  const std::string text = BandSet::table();
  write_file(dir / "p.bands", Bytes(text.begin(), text.end()));
  const std::string table = (dir / "p.bands").string();
  // p.h, the header's name, is the user's: refused, then --force replaces it.
  const std::string hand = "#define PIN_CS 10\n";
  write_file(dir / "p.h", Bytes(hand.begin(), hand.end()));
  ViewResult r = run_luiview({"--c", table});
  // The refusal is a usage error, status 2, and p.h keeps the user's text.
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "luiview: " + (dir / "p.h").string() +
                       ": not replaced: it is not a header luimake or luiview wrote (--force "
                       "replaces it)\n");
  EXPECT_EQ(read_file(dir / "p.h"), Bytes(hand.begin(), hand.end()));
  r = run_luiview({"--c", "--force", table});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string use =
      "#include <stdio.h>\n"
      "#include \"p.h\"\n"
      "static uint8_t picture[P_HEIGHT][P_WIDTH];\n"
      "static uint16_t top;\n"
      "static void on_row(void* ctx, uint16_t y, const uint8_t* row) {\n"
      "  unsigned x;\n"
      "  (void)ctx;\n"
      "  for (x = 0; x < P_WIDTH; ++x) picture[top + y][x] = row[x];\n"
      "}\n"
      "int main(void) {\n"
      "  unsigned i;\n"
      "  FILE* f;\n"
      "  uint8_t row[LUIDEC_ROW_BYTES(LUIDEC_LEVEL8, P_WIDTH)];\n"
      "  uint32_t offset;\n"
      "  if (P_BANDS != 3 || P_WIDTH != 8 || P_HEIGHT != 12) return 2;\n"
      "  for (i = 0; i < P_BANDS; ++i) {\n"
      "    top = luidec_band_y(&p[i]);\n"
      "    if (luidec_image_decode(&p[i].image, LUIDEC_LEVEL8, row, sizeof row, on_row, NULL,\n"
      "                            &offset) != LUIDEC_OK) return 3;\n"
      "  }\n"
      "  f = fopen(\"whole.levels\", \"wb\");\n"
      "  if (f == NULL || fwrite(picture, 1, sizeof picture, f) != sizeof picture) return 4;\n"
      "  return fclose(f) != 0;\n"
      "}\n";
  ASSERT_EQ(build_and_run_c(dir, use), 0);
  Bytes whole;
  for (const Bytes& l : set.levels) {
    whole.insert(whole.end(), l.begin(), l.end());
  }
  EXPECT_EQ(read_file(dir / "whole.levels"), whole);
  const Bytes h = read_file(dir / "p.h");
  const std::string header(h.begin(), h.end());
  EXPECT_TRUE(is_our_c_header(header));
  EXPECT_NE(header.find("/* p.bands: 8x12 in 3 bands of four-gray .lui pictures, "),
            std::string::npos)
      << header;
  EXPECT_NE(header.find("/* p.1.lui: 8x4, Delta 2, "), std::string::npos) << header;

  // On standard output, with another name; refused in a header of frames;
  // and none at all for a table whose band is not as it says.
  r = run_luiview({"--c", "--name", "shot", "-o", "-", table});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("static const luidec_band shot[SHOT_BANDS] LUIDEC_FLASH = {\n"
                       "    {{shot_0_data, "),
            std::string::npos)
      << r.out;
  fs::remove(dir / "p.h");
  // A band table cannot be one of the files in a header of frames. The run names the table, then
  // says the header was not written, with status 1.
  r = run_luiview({"--c", "-o", (dir / "f.h").string(), (dir / "p.0.lui").string(), table});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "luiview: " + table +
                       ": a header of frames takes .lui files, not a band table\n" +
                       "luiview: " + (dir / "f.h").string() +
                       " not written: not every file is a good .lui file\n");
  write_file(dir / "p.1.lui", lui_of(4, 8, random_levels(32, 9), Method::rle));
  r = run_luiview({"--c", table});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "luiview: " + table + ": line 4: p.1.lui: 4 pixels wide; the table's picture is 8\n");
  EXPECT_FALSE(fs::exists(dir / "p.h"));
  EXPECT_FALSE(fs::exists(dir / "f.h"));
}

// Every way a table and its bands can disagree: one line naming the table,
// its line and the band, and no preview.
TEST(LuiviewBands, EveryMismatchNamesTheTableItsLineAndTheBand) {
  // Cutting one byte from band 1 makes it malformed. The expected text is taken from decode_lui
  // itself, so this test fixes where the message appears, not its wording.
  const BandSet set;
  Bytes cut = set.files[1];
  cut.pop_back();
  const std::string cut_fault = lui_error_message(decode_lui(cut));
  struct Case {
    const char* what;
    std::string table;
    std::size_t band;  // the band whose file the case replaces, or 3: none
    Bytes file;
    std::string error;
  };
  // For the gap, 8x13 with rows 0, 5 and 9: band 0 covers rows 0 to 3, so the next band must start
  // at 4. For the overlap, band 0 becomes 8x5, rows 0 to 4, so the next must start at 5. For 8x10,
  // band 2 covers rows 8 to 11, past the last row 9.
  const std::vector<Case> cases = {
      {"a band missing",
       BandSet::table("8x12", "0 4 8", "p.3.lui"),
       3,
       {},
       "line 5: p.3.lui: No such file or directory"},
      {"a band malformed", BandSet::table(), 1, cut, "line 4: p.1.lui: " + cut_fault},
      {"a band of another width", BandSet::table(), 1,
       lui_of(4, 8, random_levels(32, 9), Method::rle),
       "line 4: p.1.lui: 4 pixels wide; the table's picture is 8"},
      {"a gap between bands",
       BandSet::table("8x13", "0 5 9"),
       3,
       {},
       "line 4: p.1.lui: starts at row 5, not 4, the first row after the band above"},
      {"bands that overlap", BandSet::table(), 0, lui_of(8, 5, random_levels(40, 4), Method::rle),
       "line 4: p.1.lui: starts at row 4, not 5, the first row after the band above"},
      {"the first band below row 0",
       BandSet::table("8x13", "1 5 9"),
       3,
       {},
       "line 3: p.0.lui: starts at row 1, not 0"},
      {"bands short of the height",
       BandSet::table("8x16"),
       3,
       {},
       "line 5: p.2.lui: the last band ends at row 11; the table's picture goes on to row 15"},
      {"bands past the height",
       BandSet::table("8x10"),
       3,
       {},
       "line 5: p.2.lui: rows 8 to 11 run past the table's picture, whose last row is 9"},
      {"bands out of order",
       BandSet::table("8x12", "4 0 8"),
       3,
       {},
       "line 4: row 0 is not below the band before it (row 4): bands go top to bottom"},
      {"a band in a folder",
       BandSet::table("8x12", "0 4 8", "../p.2.lui"),
       3,
       {},
       "line 5: a band's file is named without a folder (it lies beside the table)"},
      {"no size",
       "lui-bands 8 by 12\n0 p.0.lui\n",
       3,
       {},
       "line 1: the picture's size must be WIDTHxHEIGHT, each 1 to 65535"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    for (std::size_t i = 0; i < 3; ++i) {
      // A case whose band is 3 replaces no file, since only bands 0 to 2 are written.
      write_file(dir / ("p." + std::to_string(i) + ".lui"), i == c.band ? c.file : set.files[i]);
    }
    write_file(dir / "p.bands", Bytes(c.table.begin(), c.table.end()));
    const ViewResult r = run_luiview({(dir / "p.bands").string()});
    EXPECT_EQ(r.status, 1);
    // Each mismatch gives exactly one line naming the table, the line and the band, no summary and
    // no preview.
    EXPECT_EQ(r.err, "luiview: " + (dir / "p.bands").string() + ": " + c.error + "\n");
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fs::exists(dir / "p.bands.png"));
  }
}

TEST(LuiviewUsage, ErrorsExitTwoAndWriteNothing) {
  ScratchDir dir;
  const std::string f = (dir / "a.lui").string();
  write_file(f, lui_of(4, 1, Bytes(4, 0), Method::rle));
  // Scale 9 is refused while --scale=8 is accepted further down. The levels must be four grays,
  // and the increasing list 20,90,150,230 is refused where 230,150,90,20 is accepted. One -o path
  // with two inputs is refused unless --c builds one header.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--bogus", f},
      {"-x", f},
      {"--scale", "0", f},
      {"--scale", "9", f},
      {"--scale", "two", f},
      {"--scale=3x", f},
      {"--scale=", f},
      {f, "--scale"},
      {f, "-o"},
      {"-o", (dir / "out.png").string(), f, f},
      {"--bmp", "--c", f},
      {"--check", "--bmp", f},
      {"--levels", "230,150,90", f},
      {"--levels", "20,90,150,230", f},
      {"--levels=", f},
      {f, "--levels"},
      {"--check", "--levels", "230,150,90,20", f},
      {"--c", "--levels", "230,150,90,20", f},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(command_line("luiview", args));
    const ViewResult r = run_luiview(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("luiview: ")) << r.err;
    EXPECT_NE(r.err.find("luiview --help"), std::string::npos) << r.err;
    // Each usage error leaves the folder as it was, the .lui file alone.
    EXPECT_EQ(files_in(dir.path), std::set<std::string>{"a.lui"});
  }
}

TEST(LuiviewUsage, HelpAndVersion) {
  // --help wins over the unknown option after it and exits 0.
  const ViewResult help = run_luiview({"--help", "--bogus"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.starts_with("Usage: luiview [options] FILE.lui...\n")) << help.out;
  for (const char* option :
       {"--check", "--bmp", "--c", "--scale N", "--levels G0,G1,G2,G3", "-o PATH", "--version"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
  const ViewResult version = run_luiview({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "luiview 2.2\n");
  EXPECT_EQ(help.err + version.err, "");
}

TEST(LuiviewWrite, CheckWritesNothingAndOptionsEndAtDoubleDash) {
  ScratchDir dir;
  write_file(dir / "-a.lui", lui_of(4, 1, Bytes(4, 0), Method::rle));
  const fs::path cwd = fs::current_path();
  // The file is named by a relative path so that it starts with '-'; "--" ends the options and
  // makes it a file name.
  fs::current_path(dir.path);
  const ViewResult r = run_luiview({"--check", "--", "-a.lui"});
  EXPECT_EQ(r.status, 0) << r.err;
  // 4x1 is 4 levels, one packed byte, and RLE needs 2 bytes, hence 200.0%.
  EXPECT_EQ(r.out, "-a.lui: 4x1, RLE, 2 bytes (200.0% of 1)\n");
  EXPECT_EQ(files_in(dir.path), std::set<std::string>{"-a.lui"});
  // Only EXPECT checks come before this line, so the working folder is always restored.
  fs::current_path(cwd);
}

TEST(LuiviewWrite, OutputPathAndDefaultNames) {
  ScratchDir dir;
  fs::create_directory(dir / "sub");
  const Bytes file = lui_of(4, 1, Bytes(4, 0), Method::rle);
  write_file(dir / "a.lui", file);
  write_file(dir / "noext", file);
  EXPECT_EQ(
      run_luiview({"-o", (dir / "sub" / "pic.bmp").string(), "--bmp", (dir / "a.lui").string()})
          .status,
      0);
  // A file with no extension gets .h and .png appended, where a .lui file's header replaces its
  // extension.
  EXPECT_EQ(run_luiview({"--c", (dir / "noext").string()}).status, 0);
  EXPECT_EQ(run_luiview({(dir / "noext").string()}).status, 0);
  EXPECT_EQ(files_in(dir.path),
            (std::set<std::string>{"a.lui", "noext", "noext.h", "noext.png", "sub"}));
  EXPECT_EQ(files_in(dir / "sub"), std::set<std::string>{"pic.bmp"});
  // An -o path in another folder is written there, and nothing appears beside the input.
  EXPECT_EQ(read_file(dir / "sub" / "pic.bmp"), bmp_bytes(Bytes(4, 0), 4, 1, 1));
}

// graypak writes photo.lui beside photo.bmp, luimake beside photo.png: the
// previews of photo.lui must leave both pictures as they were.
TEST(LuiviewWrite, PreviewsNeverReplaceThePictureTheFileWasMadeFrom) {
  ScratchDir dir;
  const Bytes picture{'o', 'r', 'i', 'g', 'i', 'n', 'a', 'l'};
  // The previews get .lui.png and .lui.bmp appended, so photo.png and photo.bmp are never their
  // names; the header is photo.h.
  write_file(dir / "photo.lui", lui_of(4, 1, Bytes{0, 1, 2, 3}, Method::uncompressed));
  write_file(dir / "photo.bmp", picture);
  write_file(dir / "photo.png", picture);
  const std::string lui = (dir / "photo.lui").string();
  for (const char* option : {"--scale=1", "--bmp", "--c"}) {
    SCOPED_TRACE(option);
    EXPECT_EQ(run_luiview({option, lui}).status, 0);
  }
  EXPECT_EQ(read_file(dir / "photo.bmp"), picture);
  EXPECT_EQ(read_file(dir / "photo.png"), picture);
  EXPECT_EQ(read_file(dir / "photo.lui.bmp"), bmp_bytes(Bytes{0, 1, 2, 3}, 4, 1, 1));
  EXPECT_EQ(read_png(dir / "photo.lui.png").levels, (Bytes{0, 1, 2, 3}));
  EXPECT_EQ(files_in(dir.path),
            (std::set<std::string>{"photo.lui", "photo.bmp", "photo.png", "photo.lui.bmp",
                                   "photo.lui.png", "photo.h"}));
}

TEST(LuiviewWrite, ExistingOutputIsReplacedWholeAndALinkIsKept) {
  ScratchDir dir;
  write_file(dir / "a.lui", lui_of(4, 1, Bytes(4, 3), Method::rle));
  // The old preview is 5000 bytes and the new one far smaller, so a leftover tail would show in
  // the comparison below.
  write_file(dir / "a.lui.bmp", Bytes(5000, 0x77));
  write_file(dir / "real.bmp", Bytes(5000, 0x77));
  fs::create_symlink(dir / "real.bmp", dir / "link.bmp");
  // 0640 must survive the replacement.
  chmod((dir / "a.lui.bmp").c_str(), 0640);
  const std::string lui = (dir / "a.lui").string();
  ASSERT_EQ(run_luiview({"--bmp", lui}).status, 0);
  // Writing through link.bmp puts the bytes into real.bmp and leaves the link a link.
  ASSERT_EQ(run_luiview({"--bmp", "-o", (dir / "link.bmp").string(), lui}).status, 0);
  const Bytes want = bmp_bytes(Bytes(4, 3), 4, 1, 1);
  EXPECT_EQ(read_file(dir / "a.lui.bmp"), want);
  EXPECT_EQ(fs::status(dir / "a.lui.bmp").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_TRUE(fs::is_symlink(dir / "link.bmp"));
  EXPECT_EQ(read_file(dir / "real.bmp"), want);
  // The listing shows that no temporary files are left behind.
  EXPECT_EQ(files_in(dir.path),
            (std::set<std::string>{"a.lui", "a.lui.bmp", "link.bmp", "real.bmp"}));
}

TEST(LuiviewWrite, NeverOverwritesTheInput) {
  ScratchDir dir;
  const Bytes file = lui_of(4, 1, Bytes(4, 2), Method::rle);
  // The input named with no extension, so that -o may give its own name to
  // any output (named a.lui, a PNG preview is refused by its name alone).
  write_file(dir / "a", file);
  // A hard link has another name but is the same file, so the refusal must compare files rather
  // than path text; the symbolic link shows that a link is followed to its file too.
  fs::create_hard_link(dir / "a", dir / "hard.png");
  fs::create_symlink(dir / "a", dir / "soft.png");
  for (const char* target : {"a", "hard.png", "soft.png"}) {
    SCOPED_TRACE(target);
    const ViewResult r = run_luiview({"-o", (dir / target).string(), (dir / "a").string()});
    EXPECT_EQ(r.status, 1);
    // Each attempt ends with status 1, the input's bytes unchanged and no new file.
    EXPECT_NE(r.err.find("it is the input file"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(dir / "a"), file);
    EXPECT_EQ(files_in(dir.path), (std::set<std::string>{"a", "hard.png", "soft.png"}));
  }
}

TEST(LuiviewWrite, FailedWritesAreReportedAndLeaveNoFiles) {
  ScratchDir dir;
  write_file(dir / "a.lui", lui_of(4, 1, Bytes(4, 1), Method::rle));
  const std::string lui = (dir / "a.lui").string();
  std::set<std::string> listing{"a.lui"};

  const std::string nowhere = (dir / "missing" / "a.png").string();
  // A missing folder gives the system's error text after the output's name, and no file.
  ViewResult r = run_luiview({"-o", nowhere, lui});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "luiview: " + lui + ": cannot write " + nowhere + ": No such file or directory\n");
  EXPECT_EQ(files_in(dir.path), listing);

  // Writes cut short by a file size limit: libpng's own write error, a plain
  // one for the BMP, and one that shows only when the small BMP is flushed.
  // The temporary files go and the old output stays.
  write_file(dir / "big.lui", lui_of(320, 240, random_levels(76800, 9), Method::uncompressed));
  write_file(dir / "big.lui.bmp", Bytes{'o', 'l', 'd'});
  write_file(dir / "small.lui", lui_of(24, 16, random_levels(384, 9), Method::uncompressed));
  listing.insert({"big.lui", "big.lui.bmp", "small.lui"});
  const std::string big = (dir / "big.lui").string();
  // Ignoring SIGXFSZ makes writes past the limit fail with an error instead of ending the test
  // run.
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  rlimit small = limit;
  small.rlim_cur = 1000;
  setrlimit(RLIMIT_FSIZE, &small);
  const ViewResult png_result = run_luiview({big});
  const ViewResult bmp_result = run_luiview({"--bmp", big});
  const ViewResult flush_result = run_luiview({"--bmp", (dir / "small.lui").string()});
  // The limit and the handler are restored before any check, so a failed expectation cannot leave
  // them in force.
  setrlimit(RLIMIT_FSIZE, &limit);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(png_result.status, 1);
  EXPECT_EQ(png_result.err, "luiview: " + big + ": cannot write " + (dir / "big.lui.png").string() +
                                ": Write Error\n");
  EXPECT_EQ(bmp_result.status, 1);
  EXPECT_NE(bmp_result.err.find(": File too large"), std::string::npos) << bmp_result.err;
  EXPECT_EQ(flush_result.status, 1);
  EXPECT_NE(flush_result.err.find(": File too large"), std::string::npos) << flush_result.err;
  EXPECT_EQ(files_in(dir.path), listing);
  // The old big.lui.bmp keeps its bytes, and the listing shows no temporary file.
  EXPECT_EQ(read_file(dir / "big.lui.bmp"), (Bytes{'o', 'l', 'd'}));

  if (!fs::exists("/dev/full")) {
    GTEST_SKIP() << "no /dev/full";
  }
  fs::create_symlink("/dev/full", dir / "full");
  listing.insert("full");
  // Every write to /dev/full fails with "No space left on device", for PNG, BMP and header alike,
  // and the link to it stays a link.
  for (const char* option : {"--scale=8", "--bmp", "--c"}) {
    SCOPED_TRACE(option);
    r = run_luiview({option, "-o", (dir / "full").string(), lui});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
    EXPECT_EQ(files_in(dir.path), listing);
    EXPECT_TRUE(fs::is_symlink(dir / "full"));
  }
}

// Both programs read their inputs through cli/input.h: a regular file into a
// buffer of its size, a pipe into one that grows, either cut at a limit
// (luiview reads one byte past the largest .lui file). Sizes around the
// pipe's first buffer and the limits show a buffer grown wrong or a read
// past the limit.
TEST(CliInput, ReadsFilesAndPipesWholeOrUpToTheLimit) {
  ScratchDir dir;
  // The reader may stop at its limit and close the pipe; the writer's next
  // write then fails instead of killing the tests.
  const auto old_handler = std::signal(SIGPIPE, SIG_IGN);
  // Sizes around 65536 and past 70000 test the growing pipe buffer at its edges, and 0 tests empty
  // input.
  for (const std::size_t size : {0, 1, 65535, 65536, 65537, 200000}) {
    const Bytes data = random_levels(size, static_cast<unsigned>(size));
    write_file(dir / "in", data);
    for (const std::size_t limit :
         {kWholeFile, std::size_t{10}, std::size_t{65536}, std::size_t{70000}}) {
      SCOPED_TRACE(std::to_string(size) + " bytes, limit " + std::to_string(limit));
      // The expected bytes are the first min(size, limit) of the data: 200000 bytes with limit 10
      // give 10 bytes.
      const Bytes want(data.begin(),
                       data.begin() + static_cast<std::ptrdiff_t>(std::min(size, limit)));
      Bytes got;
      struct stat st {};
      std::string error;
      ASSERT_TRUE(read_input((dir / "in").string(), limit, got, st, error)) << error;
      EXPECT_EQ(got, want);

      int fds[2];
      ASSERT_EQ(pipe(fds), 0);
      // The writer runs on its own thread because a pipe holds only so much; it stops on a failed
      // write and closes its end so the reader sees the end of input.
      std::thread writer([&] {
        for (std::size_t done = 0; done < data.size();) {
          const ssize_t n = write(fds[1], data.data() + done, data.size() - done);
          if (n <= 0) {
            break;
          }
          done += static_cast<std::size_t>(n);
        }
        close(fds[1]);
      });
      got.clear();
      EXPECT_TRUE(read_open_file(fds[0], limit, got, st, error)) << error;
      // Closing the read end before join lets a writer still blocked on a full pipe fail and
      // finish; joining first could wait forever once the reader stopped at its limit.
      close(fds[0]);
      writer.join();
      EXPECT_EQ(got, want);
    }
  }
  Bytes got;
  struct stat st {};
  std::string error;
  // A folder and a missing path both fail, with the system's text for each in `error`.
  EXPECT_FALSE(read_input(dir.path.string(), kWholeFile, got, st, error));
  EXPECT_EQ(error, "Is a directory");
  EXPECT_FALSE(read_input((dir / "missing").string(), kWholeFile, got, st, error));
  EXPECT_EQ(error, "No such file or directory");
  std::signal(SIGPIPE, old_handler);
}

// Both ways into place, unnamed files linked and named ones renamed, write
// the same files: a new one with 0666 less the umask, an old one replaced
// with its permission bits kept, a link followed and kept; a failed write
// leaves nothing and the old file as it was.
TEST(CliOutput, UnnamedAndNamedTemporaryFilesGiveTheSameResults) {
  // With umask 022 a new file gets 0666 less 022, which is 0644.
  const mode_t mask = umask(022);
  const struct stat no_input {};
  const Bytes want = {'n', 'e', 'w'};
  // Writes part of the contents, then fails with its own reason, so the checks below see what a
  // failed write leaves.
  const Writer fails = [](std::FILE* f, std::string& error) {
    std::fputs("part", f);
    error = "stopped";
    return false;
  };
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "named" : "unnamed");
    const OutputRules rules{.named_temporary = named};
    ScratchDir dir;
    write_file(dir / "old", Bytes{'o', 'l', 'd'});
    chmod((dir / "old").c_str(), 0604);
    write_file(dir / "real", Bytes{'o', 'l', 'd'});
    fs::create_symlink("real", dir / "link");
    // A new file, an old one and a link are each written in both ways, with no input file to
    // protect.
    for (const char* name : {"new", "old", "link"}) {
      SCOPED_TRACE(name);
      EXPECT_EQ(write_output((dir / name).string(), no_input, want, rules).fault,
                OutputFault::none);
    }
    EXPECT_EQ(read_file(dir / "new"), want);
    EXPECT_EQ(read_file(dir / "old"), want);
    EXPECT_EQ(read_file(dir / "real"), want);
    EXPECT_TRUE(fs::is_symlink(dir / "link"));
    EXPECT_EQ(fs::status(dir / "new").permissions(), static_cast<fs::perms>(0644));
    EXPECT_EQ(fs::status(dir / "old").permissions(), static_cast<fs::perms>(0604));

    write_file(dir / "kept", Bytes{'o', 'l', 'd'});
    // A failure over an existing file keeps its old bytes; over a missing one no file appears, and
    // no temporary is left in either case.
    for (const char* name : {"kept", "absent"}) {
      const OutputResult r = write_output((dir / name).string(), no_input, fails, rules);
      EXPECT_EQ(r.fault, OutputFault::write);
      EXPECT_EQ(r.reason, "stopped");
    }
    EXPECT_EQ(read_file(dir / "kept"), (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(files_in(dir.path), (std::set<std::string>{"new", "old", "real", "link", "kept"}));
  }
  umask(mask);
}

// A program stopped by SIGINT, SIGTERM or SIGHUP in the middle of a write
// leaves no temporary file, whichever way it writes, and an old output as it
// was; it ends as the signal ends it. The child here raises the signal
// itself, half-way through the contents.
TEST(CliOutput, SignalsMidWriteLeaveNoTemporaryFile) {
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    for (const bool named : {false, true}) {
      for (const bool old : {false, true}) {
        SCOPED_TRACE(std::string(strsignal(sig)) + (named ? ", named" : ", unnamed") +
                     (old ? ", over an old file" : ""));
        ScratchDir dir;
        if (old) {
          write_file(dir / "out", Bytes{'o', 'l', 'd'});
        }
        const std::set<std::string> before = files_in(dir.path);
        const pid_t pid = fork();
        // The child writes, flushes so the temporary has contents, then raises the signal, and
        // must be ended by it. Reaching _exit(0) means the signal did not end it, which the
        // parent's WIFSIGNALED check reports.
        if (pid == 0) {
          remove_temporaries_on_signals();
          const struct stat no_input {};
          const Writer stopped = [sig](std::FILE* f, std::string&) {
            std::fputs("half", f);
            std::fflush(f);
            raise(sig);
            std::fputs(" and the rest", f);
            return true;
          };
          write_output((dir / "out").string(), no_input, stopped,
                       OutputRules{.named_temporary = named});
          _exit(0);
        }
        ASSERT_GT(pid, 0);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // The parent requires that the child died by the very signal raised, and that the folder
        // listing is what it was before the fork.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig);
        EXPECT_EQ(files_in(dir.path), before);
        if (old) {
          EXPECT_EQ(read_file(dir / "out"), (Bytes{'o', 'l', 'd'}));
        }
      }
    }
  }
}

}  // namespace
