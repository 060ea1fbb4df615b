// graypak's run end to end, in-process: reports, early exits, output files,
// the files it writes read back, and the faults around reading and writing:
// outputs that cannot be created, device and truncated inputs, absurd headers
// and offsets, no memory. Each fault case checks the report and that the
// scratch directory holds exactly what it held before plus the intended
// output, if any.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/codec/decode.h"
#include "core/codec/encode.h"
#include "core/codec/payload.h"
#include "core/format/lui.h"
#include "core/format/pack.h"
#include "core/pixels/gray.h"
#include "core/quantize/classic.h"
#include "support.h"

namespace {

using namespace testing_support;
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using Snapshot = std::map<std::string, std::string>;

// The 4x2 picture whose levels after plain quantization are 2 2 3 1 / 3 0 3 3
// (bottom row first in the file).
std::vector<uint8_t> worked_example_pixels() {
  return {0,   0,   0,  255, 255, 255, 10, 20, 31, 1,   1,   2,
          200, 100, 50, 64,  64,  64,  63, 64, 64, 191, 192, 192};
}

TEST(Report, BannerRuleAndUsageWithoutArguments) {
  const RunResult r = run_graypak({});
  EXPECT_EQ(r.status, 0);
  const auto banner = r.report.substr(0, r.report.find('\n'));
  EXPECT_NE(banner.find("graypak"), std::string::npos);
  EXPECT_NE(banner.find("2.2"), std::string::npos);
  EXPECT_NE(banner.find("31/01/2026"), std::string::npos);
  EXPECT_EQ(r.report.substr(banner.size() + 1, 58), std::string(57, '-') + "\n");
  EXPECT_EQ(body(r.report),
            "Usage: graypak [option] myfile.bmp\n"
            "Options: -nodither , -ordered (default), -diffuse\n"
            "Bitmap resolution should be 320x240 or lower, 24bit and uncompressed.\n");
}

// Every way a run can stop early, with the exact report after the rule.
// {in} stands for the input's path. No .lui file may be left behind.
struct EarlyExit {
  const char* name;
  std::vector<uint8_t> file;  // empty with `create` false: the file does not exist
  bool create;
  const char* expected;
};

std::vector<uint8_t> with_byte(std::vector<uint8_t> f, std::size_t at, uint8_t v) {
  f[at] = v;
  return f;
}

std::vector<EarlyExit> early_exits() {
  const auto px = flat_pixels(4, 1, 0);
  return {
      {"missing_file", {}, false, "There was a problem opening the file!\nFinished!\n"},
      {"empty_file", {}, true, "In: {in}\nThis file does not look like a bitmap image...\n"},
      {"only_B", {'B'}, true, "In: {in}\nThis file does not look like a bitmap image...\n"},
      {"second_byte_wrong", with_byte(make_bmp(4, 1, px), 1, 'N'), true,
       "In: {in}\nThis file does not look like a bitmap image...\n"},
      {"first_byte_wrong", with_byte(make_bmp(4, 1, px), 0, 'b'), true,
       "In: {in}\nThis file does not look like a bitmap image...\n"},
      {"signature_only",
       {'B', 'M'},
       true,
       "In: {in}\nZero or negative resolution...\nImages should be 24bit colour.\n"
       "Aborted conversion!\n"},
      {"321x240", make_bmp(321, 240, {}), true,
       "In: {in}\nImage size too big, images should be a maximum of 320x240.\n"
       "The width should also be divisible by 4\nAborted conversion!\n"},
      {"324x240", make_bmp(324, 240, {}), true,
       "In: {in}\nImage size too big, images should be a maximum of 320x240.\n"
       "Aborted conversion!\n"},
      {"8bit_100x100", make_bmp(100, 100, {}, 8), true,
       "In: {in}\nImages should be 24bit colour.\nAborted conversion!\n"},
      {"32bit", make_bmp(4, 1, px, 32), true,
       "In: {in}\nImages should be 24bit colour.\nAborted conversion!\n"},
      {"width_0", make_bmp(0, 10, {}), true,
       "In: {in}\nZero or negative resolution...\nAborted conversion!\n"},
      {"product_needs_32_bits", make_bmp(65535, 65535, {}, 32), true,
       "In: {in}\nImage size too big, images should be a maximum of 320x240.\n"
       "Images should be 24bit colour.\nThe width should also be divisible by 4\n"
       "Aborted conversion!\n"},
      {"top_down_320x_minus_240", make_bmp(320, static_cast<uint32_t>(-240), {}), true,
       "In: {in}\nImage size too big, images should be a maximum of 320x240.\n"
       "Aborted conversion!\n"},
  };
}

class EarlyExitTest : public ::testing::TestWithParam<EarlyExit> {};

TEST_P(EarlyExitTest, PrintsItsMessagesAndWritesNothing) {
  const EarlyExit& c = GetParam();
  ScratchDir dir;
  const fs::path in = dir / "in.bmp";
  if (c.create) {
    write_file(in, c.file);
  }
  const RunResult r = run_graypak({in.string()});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(body(r.report), replace_all(c.expected, "{in}", in.string()));
  EXPECT_FALSE(fs::exists(dir / "in.lui"));
}

INSTANTIATE_TEST_SUITE_P(Run, EarlyExitTest, ::testing::ValuesIn(early_exits()),
                         [](const auto& info) { return std::string(info.param.name); });

// A run on `bmp` saved as dir/name with `args` before it; returns the report
// body with the paths written as {in} and {out}.
struct Converted {
  std::string body;
  std::vector<uint8_t> lui;
};

Converted convert(const std::vector<uint8_t>& bmp, std::vector<std::string> args = {}) {
  ScratchDir dir;
  const fs::path in = dir / "pic.bmp";
  const fs::path out = dir / "pic.lui";
  write_file(in, bmp);
  args.push_back(in.string());
  const RunResult r = run_graypak(args);
  EXPECT_EQ(r.status, 0);
  return {replace_all(replace_all(body(r.report), in.string(), "{in}"), out.string(), "{out}"),
          read_file(out)};
}

std::vector<uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

TEST(Run, WorkedExampleIsWrittenUncompressed) {
  const Converted c = convert(make_bmp(4, 2, worked_example_pixels()), {"-nodither"});
  EXPECT_EQ(c.body,
            "In: {in}\nOut: {out}\nResolution: 4 x 2 x 24\nByte Padding: 0\n"
            "Method: No Dithering\nUncompressed size: 2 bytes\nFinished!\n");
  std::vector<uint8_t> want = bytes_of("luim");
  want.insert(want.end(), {0, 4, 0, 2, 'l', 'u', 'd', '1', 0, 0, 0, 0, 0, 0, 0, 2, 0xAD, 0xCF});
  EXPECT_EQ(c.lui, want);
}

TEST(Run, FlatWhite320x240ChoosesDelta1OverEqualDelta2) {
  const Converted c = convert(make_bmp(320, 240, flat_pixels(320, 240, 255)));
  EXPECT_EQ(c.body,
            "In: {in}\nOut: {out}\nResolution: 320 x 240 x 24\nByte Padding: 0\n"
            "Method: Dithering\nDelta 1 size: 152 bytes\nFinished!\n");
  std::vector<uint8_t> want = bytes_of("luim");
  want.insert(want.end(), {0x01, 0x40, 0x00, 0xF0, 'l', 'u', 'd', '1', 0, 2, 0, 0, 0, 0, 0, 152});
  want.insert(want.end(), 151, 0x81);
  want.push_back(0xE9);
  EXPECT_EQ(c.lui, want);
}

TEST(Run, NoisePictureIsStoredUncompressedWithItsHeader) {
  std::mt19937 rng(7);
  std::vector<uint8_t> px(std::size_t{3} * 320 * 240);
  for (auto& b : px) {
    b = static_cast<uint8_t>(rng());
  }
  const Converted c = convert(make_bmp(320, 240, px), {"-diffuse"});
  EXPECT_NE(c.body.find("Method: Diffusing\nUncompressed size: 19200 bytes\n"), std::string::npos);
  ASSERT_EQ(c.lui.size(), 20u + 19200u);
  std::vector<uint8_t> header = bytes_of("luim");
  header.insert(header.end(),
                {0x01, 0x40, 0x00, 0xF0, 'l', 'u', 'd', '1', 0, 0, 0, 0, 0, 0, 0x4B, 0});
  EXPECT_EQ(std::vector<uint8_t>(c.lui.begin(), c.lui.begin() + 20), header);
}

// Which quantizer runs and which file is converted, by argument list.
TEST(Run, ArgumentScan) {
  struct Case {
    std::vector<std::string> args;  // "@" stands for the bitmap's path
    const char* method_line;
  };
  const Case cases[] = {
      {{"@"}, "Method: Dithering"},
      {{"-nodither", "@"}, "Method: No Dithering"},
      {{"@", "-diffuse"}, "Method: Diffusing"},
      {{"@", "-nodither", "-diffuse"}, "Method: Diffusing"},
      {{"-diffuse", "@", "-ordered"}, "Method: Dithering"},
      {{"-NODITHER", "@"}, "Method: Dithering"},
      {{"-nodither2", "@"}, "Method: Dithering"},
      {{"-", "--nodither", "@"}, "Method: Dithering"},
  };
  ScratchDir dir;
  const fs::path in = dir / "a.bmp";
  write_file(in, make_bmp(4, 1, flat_pixels(4, 1, 100)));
  for (const Case& c : cases) {
    std::vector<std::string> args;
    for (const auto& a : c.args) {
      args.push_back(a == "@" ? in.string() : a);
    }
    const std::string report = run_graypak(args).report;
    EXPECT_NE(report.find(std::string("\n") + c.method_line + "\n"), std::string::npos)
        << c.args.size() << " args, want " << c.method_line << " in\n"
        << report;
  }
}

TEST(Run, LastFileNameWins) {
  ScratchDir dir;
  write_file(dir / "a.bmp", make_bmp(4, 1, flat_pixels(4, 1, 0)));
  write_file(dir / "b.bmp", make_bmp(4, 1, flat_pixels(4, 1, 0)));
  const std::string report =
      run_graypak({(dir / "a.bmp").string(), (dir / "b.bmp").string()}).report;
  EXPECT_NE(report.find("In: " + (dir / "b.bmp").string() + "\n"), std::string::npos);
  EXPECT_EQ(files_in(dir.path), (std::set<std::string>{"a.bmp", "b.bmp", "b.lui"}));
}

// The output name is the input name less its last four bytes, plus ".lui";
// a name of four bytes or fewer leaves just ".lui".
TEST(Run, OutputNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"photo.bmp", "photo.lui"},
      {"photo.BMP", "photo.lui"},
      {"archive.tar.bmp", "archive.tar.lui"},
      {"picture", "pic.lui"},
      {"photo", "p.lui"},
      {"abcd", ".lui"},
      {"ab", ".lui"},
      {"x", ".lui"},
  };
  for (const auto& [in, out] : cases) {
    ScratchDir dir;
    write_file(dir / in, make_bmp(4, 1, flat_pixels(4, 1, 0)));
    const fs::path old = fs::current_path();
    fs::current_path(dir.path);  // relative names, so short ones stay short
    const std::string report = run_graypak({in}).report;
    fs::current_path(old);
    EXPECT_NE(report.find(std::string("\nOut: ") + out + "\n"), std::string::npos) << report;
    EXPECT_TRUE(fs::exists(dir / out)) << in;
  }
}

TEST(Run, EmptyArgumentIsAFileNameThatFailsToOpen) {
  ScratchDir dir;
  write_file(dir / "a.bmp", make_bmp(4, 1, flat_pixels(4, 1, 0)));
  for (const auto& args :
       {std::vector<std::string>{""}, std::vector<std::string>{(dir / "a.bmp").string(), ""}}) {
    EXPECT_EQ(body(run_graypak(args).report), "There was a problem opening the file!\nFinished!\n");
  }
  EXPECT_FALSE(fs::exists(dir / "a.lui"));
}

TEST(Run, DirectoryAsInputFailsToOpen) {
  ScratchDir dir;
  fs::create_directory(dir / "d.bmp");
  EXPECT_EQ(body(run_graypak({(dir / "d.bmp").string()}).report),
            "There was a problem opening the file!\nFinished!\n");
}

TEST(Run, ShortPixelDataIsReportedAndConverted) {
  const auto full = make_bmp(8, 1, flat_pixels(8, 1, 255));
  struct Case {
    std::size_t keep;  // bytes of the file kept
    const char* error;
    std::vector<uint8_t> packed;
  };
  // Missing pixel bytes are black (level 3 under plain quantization).
  const Case cases[] = {
      {54, "Error loading image EOF", {0xFF, 0xFF}},
      {54 + 12, "Error loading image unexpected EOF", {0x00, 0xFF}},
      {54 + 23, "Error loading image unexpected EOF", {0x00, 0x01}},
  };
  for (const Case& c : cases) {
    const Converted r =
        convert({full.begin(), full.begin() + static_cast<long>(c.keep)}, {"-nodither"});
    EXPECT_NE(r.body.find(std::string("Byte Padding: 0\n") + c.error + "\nMethod: No Dithering\n"),
              std::string::npos)
        << r.body;
    EXPECT_NE(r.body.find("Finished!\n"), std::string::npos);
    EXPECT_EQ(decoded_packed(r.lui), c.packed) << c.keep;
  }
}

// Pixel rows are read a stretch at a time, several rows to a stretch or, for
// rows too long for one, a row in pieces. Whatever the shape and wherever the
// file ends, the picture must be the one the pixel stages make of the whole
// pixel data with the bytes not read left 0.
TEST(Run, PixelDataIsReadWholeWhateverTheRowLength) {
  std::mt19937 rng(11);
  const std::pair<int, int> shapes[] = {{320, 240}, {7680, 10}, {65532, 1}};
  for (const auto& [w, h] : shapes) {
    const std::size_t bytes = 3 * static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    std::vector<uint8_t> pixels(bytes);
    for (auto& b : pixels) {
      b = static_cast<uint8_t>(rng());
    }
    const auto full = make_bmp(w, h, pixels);
    // All of it, cut at a stretch of 17 rows of 320, cut inside a stretch,
    // inside the second piece of a long row, and one byte short.
    for (const std::size_t keep :
         {bytes, std::size_t{16320}, std::size_t{20000}, std::size_t{16380 + 7}, bytes - 1}) {
      const Converted r =
          convert({full.begin(), full.begin() + static_cast<long>(54 + keep)}, {"-nodither"});
      std::vector<uint8_t> kept(bytes), plane(bytes / 3), packed(bytes / 12);
      std::copy_n(pixels.begin(), keep, kept.begin());
      graypak::gray(kept, plane, w, h);
      graypak::twobit(plane);
      graypak::frameconv(plane, packed, w, h);
      EXPECT_EQ(decoded_packed(r.lui), packed) << w << "x" << h << " " << keep;
      EXPECT_EQ(r.body.find("Error loading image") != std::string::npos, keep < bytes) << r.body;
    }
  }
}

// Editors write larger information headers; the offset field says where the
// pixels start. The picture must come out as it does from a 54-byte header.
TEST(Run, PixelDataOffsetIsHonoured) {
  const auto px = worked_example_pixels();
  const auto plain = convert(make_bmp(4, 2, px), {"-nodither"});
  for (const uint32_t offset : {122u, 138u, 138u + 5000u}) {
    const auto shifted = convert(make_bmp(4, 2, px, 24, offset), {"-nodither"});
    EXPECT_EQ(shifted.lui, plain.lui) << offset;
    EXPECT_EQ(shifted.body, plain.body) << offset;
  }
  // Offsets of 54 or less read from 54.
  auto low = make_bmp(4, 2, px);
  put32(low, 10, 0);
  EXPECT_EQ(convert(low, {"-nodither"}).lui, plain.lui);
}

TEST(Run, PixelDataOffsetPastTheEndIsAnEofError) {
  auto bmp = make_bmp(4, 2, worked_example_pixels(), 24, 138);
  put32(bmp, 10, 100000);
  const Converted c = convert(bmp, {"-nodither"});
  EXPECT_NE(c.body.find("Byte Padding: 0\nError loading image EOF\n"), std::string::npos) << c.body;
  EXPECT_EQ(decoded_packed(c.lui), (std::vector<uint8_t>{0xFF, 0xFF}));
}

TEST(Run, ExistingOutputIsReplacedWhole) {
  ScratchDir dir;
  write_file(dir / "p.bmp", make_bmp(4, 2, worked_example_pixels()));
  write_file(dir / "p.lui", std::vector<uint8_t>(5000, 0x5A));
  run_graypak({"-nodither", (dir / "p.bmp").string()});
  EXPECT_EQ(read_file(dir / "p.lui").size(), 22u);
}

TEST(Run, OutputThatIsADirectoryCannotBeCreated) {
  ScratchDir dir;
  write_file(dir / "p.bmp", make_bmp(4, 2, worked_example_pixels()));
  fs::create_directory(dir / "p.lui");
  const std::string out = (dir / "p.lui").string();
  const RunResult r = run_graypak({"-nodither", (dir / "p.bmp").string()});
  EXPECT_NE(r.report.find("Uncompressed size: 2 bytes\nError saving file: open " + out +
                          ": Is a directory\nFinished!\n"),
            std::string::npos)
      << r.report;
  EXPECT_TRUE(fs::is_directory(dir / "p.lui"));
}

// A name is data, never a format: '%' signs in it must come out as they are.
TEST(Run, CreateFailureMessageTakesNameLiterally) {
  ScratchDir dir;
  write_file(dir / "%s%n%d.bmp", make_bmp(4, 1, flat_pixels(4, 1, 0)));
  fs::create_directory(dir / "%s%n%d.lui");
  const RunResult r = run_graypak({(dir / "%s%n%d.bmp").string()});
  EXPECT_NE(r.report.find("Error saving file: open " + (dir / "%s%n%d.lui").string() +
                          ": Is a directory\n"),
            std::string::npos)
      << r.report;
}

// The output name leads to the input file itself: nothing may be truncated.
TEST(Run, OutputThatIsTheInputIsRefused) {
  enum Kind { same_name, hard_link, symlink };
  for (const Kind kind : {same_name, hard_link, symlink}) {
    ScratchDir dir;
    const auto bmp = make_bmp(4, 2, worked_example_pixels());
    fs::path in = dir / "p.bmp";
    if (kind == same_name) {
      in = dir / "p.lui";
      write_file(in, bmp);
    } else {
      write_file(in, bmp);
      kind == hard_link ? fs::create_hard_link(in, dir / "p.lui")
                        : fs::create_symlink(in, dir / "p.lui");
    }
    const RunResult r = run_graypak({in.string()});
    EXPECT_NE(r.report.find("Error saving file: open " + (dir / "p.lui").string() +
                            ": output would overwrite the input file\nFinished!\n"),
              std::string::npos)
        << r.report;
    EXPECT_EQ(read_file(in), bmp) << kind;
  }
}

// A full disk: the failure is reported, the run ends normally, and nothing
// but the link to the device is there afterwards.
TEST(Run, WriteFailureIsReportedAndLeavesNoFile) {
  ScratchDir dir;
  write_file(dir / "p.bmp", make_bmp(320, 240, flat_pixels(320, 240, 90)));
  fs::create_symlink("/dev/full", dir / "p.lui");
  const std::string out = (dir / "p.lui").string();
  const RunResult r = run_graypak({"-nodither", (dir / "p.bmp").string()});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(
      r.report.find("Error saving file: write " + out + ": No space left on device\nFinished!\n"),
      std::string::npos)
      << r.report;
  EXPECT_TRUE(fs::is_symlink(dir / "p.lui"));
  EXPECT_EQ(files_in(dir.path), (std::set<std::string>{"p.bmp", "p.lui"}));
}

TEST(Run, OutputIsCreatedWithMode0666LessUmask) {
  ScratchDir dir;
  write_file(dir / "p.bmp", make_bmp(4, 1, flat_pixels(4, 1, 0)));
  const mode_t old = umask(022);
  run_graypak({(dir / "p.bmp").string()});
  umask(old);
  struct stat st {};
  ASSERT_EQ(stat((dir / "p.lui").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

// The converter's files decode back to the levels it built, for
// pictures that favour each method.
TEST(EndToEnd, WrittenFilesDecodeToTheLevels) {
  using graypak::decode_lui;
  using graypak::lui_error_message;
  using graypak::LuiDecode;
  using graypak::LuiError;
  using graypak::Method;
  struct Case {
    const char* name;
    std::vector<uint8_t> pixels;  // 32 x 8, BGR, bottom row first
    const char* option;
    Method want;
  };
  std::mt19937 rng(3);
  std::vector<uint8_t> noise(std::size_t{3} * 32 * 8), stripe = flat_pixels(32, 8, 255);
  for (auto& b : noise) {
    b = static_cast<uint8_t>(rng());
  }
  // One row of levels 0 1 2 3 3 2 1 0 ... on white: a literal string of
  // differing bytes in a background, which delta 2 stores best.
  const uint8_t grays[] = {255, 150, 100, 0, 0, 100, 150, 255};
  for (std::size_t x = 0; x < 32; ++x) {
    std::fill_n(stripe.begin() + static_cast<long>(3 * (std::size_t{3} * 32 + x)), 3, grays[x % 8]);
  }
  // RLE is never chosen here: delta 1 cuts the same runs and stores the
  // background ones in one byte, so for any image it is strictly smaller.
  const Case cases[] = {
      {"noise", noise, "-nodither", Method::uncompressed},
      {"flat", flat_pixels(32, 8, 255), "-ordered", Method::delta1},
      {"stripe", stripe, "-nodither", Method::delta2},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    write_file(dir / "p.bmp", make_bmp(32, 8, c.pixels));
    const RunResult r = run_graypak({c.option, (dir / "p.bmp").string()});
    // The levels the converter built, from the pixel stages directly.
    std::vector<uint8_t> plane(std::size_t{32} * 8);
    graypak::gray(c.pixels, plane, 32, 8);
    c.option == std::string("-ordered") ? graypak::dither(plane, 32, 8) : graypak::twobit(plane);
    const LuiDecode d = decode_lui(read_file(dir / "p.lui"));
    ASSERT_EQ(d.error, LuiError::none) << c.name << ": " << lui_error_message(d);
    EXPECT_EQ(d.image.method, c.want) << c.name << "\n" << r.report;
    EXPECT_EQ(d.image.levels, plane) << c.name;
    EXPECT_EQ(d.image.width, 32);
    EXPECT_EQ(d.image.height, 8);
  }
}

// ---------------------------------------------------------------------------
// Faults around a run.

// Every entry under `dir` by relative path: a file's bytes, a symlink's
// target, or a mark for a directory or a FIFO (which is never read). Also
// records each entry's permission bits.
Snapshot snapshot(const fs::path& dir) {
  Snapshot s;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const auto st = e.symlink_status();
    std::string v = std::to_string(static_cast<int>(st.permissions())) + ":";
    if (fs::is_symlink(st)) {
      v += "link " + fs::read_symlink(e.path()).string();
    } else if (fs::is_directory(st)) {
      v += "dir";
    } else if (fs::is_fifo(st)) {
      v += "fifo";
    } else {
      const Bytes b = read_file(e.path());
      v += "file " + std::string(b.begin(), b.end());
    }
    s[fs::relative(e.path(), dir).string()] = v;
  }
  return s;
}

Snapshot with_file(Snapshot s, const std::string& name, const Bytes& bytes, fs::perms perms) {
  s[name] =
      std::to_string(static_cast<int>(perms)) + ":file " + std::string(bytes.begin(), bytes.end());
  return s;
}

// A 4x1 picture whose four pixels fall into the four levels under plain
// quantization: grays 240, 150, 80 and 20 (BGR, one row).
const Bytes kPixels4x1 = {250, 240, 230, 200, 150, 100, 90, 80, 70, 10, 20, 30};

// Plain quantization of a 4x1 picture by hand: gray (b + g + r) / 3, level
// 3 - gray / 64, the first pixel in the top two bits.
uint8_t packed_4x1(const Bytes& px) {
  unsigned packed = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const unsigned gray = (px[3 * i] + px[3 * i + 1] + px[3 * i + 2]) / 3u;
    packed = packed << 2 | (3 - gray / 64);
  }
  return static_cast<uint8_t>(packed);
}

// The .lui file of a 4x1 picture: its one packed byte is the most frequent
// byte, so delta 1 stores it as one background token (1 byte against 2 for
// RLE; delta 2 ties and loses), with the byte as background value.
Bytes lui_4x1(uint8_t packed) {
  return {'l', 'u', 'i', 'm', 0, 4, 0, 1, 'l', 'u', 'd', '1', 0, 2, packed, 0, 0, 0, 0, 1, 0xFF};
}

// The report body of a converted 4x1 picture under -nodither; `error` is the
// pixel read error line, if any.
std::string converted_4x1(const std::string& error) {
  return "In: {in}\nOut: {out}\nResolution: 4 x 1 x 24\nByte Padding: 0\n" + error +
         "Method: No Dithering\nDelta 1 size: 1 bytes\nFinished!\n";
}

// Runs the converter on dir/in.bmp; the body with the paths as {in} and {out}.
std::string run_on(const ScratchDir& dir, const std::vector<std::string>& options = {"-nodither"}) {
  std::vector<std::string> args = options;
  args.push_back((dir / "in.bmp").string());
  const RunResult r = run_graypak(args);
  EXPECT_EQ(r.status, 0);
  return replace_all(replace_all(body(r.report), (dir / "in.bmp").string(), "{in}"),
                     (dir / "in.lui").string(), "{out}");
}

// The permission bits a created output gets: 0666 less the umask.
fs::perms created_perms() {
  const mode_t mask = umask(0);
  umask(mask);
  return static_cast<fs::perms>(0666 & ~mask);
}

// Every length from 0 to the whole 66-byte file: bytes 0-1 are the signature,
// 18 the width (4), 22 the height (1), 28 the bit count (24); missing header
// bytes read as 0. The pixels start at 54; missing pixel bytes are 0.
TEST(FaultTruncated, EveryLengthOfA4x1Bitmap) {
  const Bytes full = make_bmp(4, 1, kPixels4x1);
  ASSERT_EQ(full.size(), 66u);
  const std::string not_bitmap = "In: {in}\nThis file does not look like a bitmap image...\n";
  const std::string no_size =
      "In: {in}\nZero or negative resolution...\nImages should be 24bit colour.\n"
      "Aborted conversion!\n";
  const std::string no_bits = "In: {in}\nImages should be 24bit colour.\nAborted conversion!\n";
  struct Range {
    std::size_t from, to;  // lengths kept, inclusive
    std::string report;    // empty: converted, with the error line below
    std::string error;
  };
  const Range table[] = {
      {0, 1, not_bitmap, ""},
      {2, 22, no_size, ""},  // width and/or height still 0, bit count 0
      {23, 28, no_bits, ""},
      {29, 54, "", "Error loading image EOF\n"},
      {55, 65, "", "Error loading image unexpected EOF\n"},
      {66, 66, "", ""},
  };
  for (std::size_t keep = 0; keep <= full.size(); ++keep) {
    const auto row = std::find_if(std::begin(table), std::end(table),
                                  [&](const Range& r) { return r.from <= keep && keep <= r.to; });
    ASSERT_NE(row, std::end(table)) << keep;
    ScratchDir dir;
    write_file(dir / "in.bmp", Bytes(full.begin(), full.begin() + static_cast<long>(keep)));
    const Snapshot before = snapshot(dir.path);
    const std::string report = run_on(dir);
    if (!row->report.empty()) {
      EXPECT_EQ(report, row->report) << keep;
      EXPECT_EQ(snapshot(dir.path), before) << keep;
      continue;
    }
    EXPECT_EQ(report, converted_4x1(row->error)) << keep;
    Bytes px(12, 0);
    std::copy(full.begin() + 54, full.begin() + static_cast<long>(std::max<std::size_t>(keep, 54)),
              px.begin());
    EXPECT_EQ(snapshot(dir.path),
              with_file(before, "in.lui", lui_4x1(packed_4x1(px)), created_perms()))
        << keep;
  }
}

// Headers that declare pictures far beyond the limit are refused from the
// header alone, before anything is allocated or read.
TEST(FaultHeader, HugeDimensionsAreRefused) {
  const std::string too_big = "Image size too big, images should be a maximum of 320x240.\n";
  const std::pair<uint32_t, std::string> cases[] = {
      {65535, too_big + "The width should also be divisible by 4\n"},
      {65532, too_big},
  };
  for (const auto& [width, messages] : cases) {
    ScratchDir dir;
    write_file(dir / "in.bmp", make_bmp(width, 65535, kPixels4x1));
    const Snapshot before = snapshot(dir.path);
    EXPECT_EQ(run_on(dir), "In: {in}\n" + messages + "Aborted conversion!\n") << width;
    EXPECT_EQ(snapshot(dir.path), before) << width;
  }
}

// A bitmap with a 124-byte information header (pixels normally at 138) whose
// offset field points at the last 5 bytes, exactly at the end, or 4 GiB on.
TEST(FaultHeader, V5OffsetAtOrPastTheEnd) {
  const Bytes bmp = make_bmp(4, 1, kPixels4x1, 24, 138);
  ASSERT_EQ(bmp.size(), 150u);
  struct Case {
    uint32_t offset;
    std::string error;
    Bytes pixels;  // what is read, the rest 0
  };
  const Case cases[] = {
      {145, "Error loading image unexpected EOF\n", Bytes(bmp.begin() + 145, bmp.end())},
      {150, "Error loading image EOF\n", {}},
      {0xFFFFFFFF, "Error loading image EOF\n", {}},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    Bytes file = bmp;
    put32(file, 10, c.offset);
    write_file(dir / "in.bmp", file);
    const Snapshot before = snapshot(dir.path);
    EXPECT_EQ(run_on(dir), converted_4x1(c.error)) << c.offset;
    Bytes px = c.pixels;
    px.resize(12, 0);
    EXPECT_EQ(snapshot(dir.path),
              with_file(before, "in.lui", lui_4x1(packed_4x1(px)), created_perms()))
        << c.offset;
  }
}

// Devices read as endless zeros or as nothing: no bitmap. Their output name
// would be /dev/.lui, which must not appear.
TEST(FaultInput, DevicesAreNotBitmaps) {
  ASSERT_FALSE(fs::exists(fs::symlink_status("/dev/.lui")));
  for (const std::string device : {"/dev/null", "/dev/zero"}) {
    EXPECT_EQ(body(run_graypak({device}).report),
              "In: " + device + "\nThis file does not look like a bitmap image...\n");
    EXPECT_FALSE(fs::exists(fs::symlink_status("/dev/.lui"))) << device;
  }
}

// Names that lead to no readable file: too long for the system, or through a
// file as if it were a directory.
TEST(FaultInput, NamesThatOpenNothing) {
  ScratchDir dir;
  write_file(dir / "in.bmp", make_bmp(4, 1, kPixels4x1));
  const Snapshot before = snapshot(dir.path);
  for (const std::string& name :
       {(dir / std::string(5000, 'a')).string() + ".bmp", (dir / "in.bmp" / "x.bmp").string()}) {
    EXPECT_EQ(body(run_graypak({name}).report),
              "There was a problem opening the file!\nFinished!\n");
    EXPECT_EQ(snapshot(dir.path), before);
  }
}

// The output lands beside the input, whose directory existed when the input
// was opened, so it can only be missing if it goes away during the run. The
// input here is a FIFO in dir/sub: the writer sends the headers and part of
// the pixels, removes the FIFO and sub, and only then closes, so the run,
// waiting for the rest of the pixels, sees the end of the input after sub is
// gone.
TEST(FaultOutput, DirectoryRemovedDuringTheRun) {
  ScratchDir dir;
  fs::create_directory(dir / "sub");
  const fs::path in = dir / "sub" / "in.bmp";
  ASSERT_EQ(mkfifo(in.c_str(), 0600), 0);
  const Snapshot before = snapshot(dir.path);
  const Bytes full = make_bmp(4, 1, kPixels4x1);
  std::thread writer([&] {
    const int fd = open(in.c_str(), O_WRONLY | O_CLOEXEC);  // waits for the run to open it
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, full.data(), 60), 60);
    fs::remove(in);
    fs::remove(dir / "sub");
    close(fd);
  });
  const RunResult r = run_graypak({"-nodither", in.string()});
  writer.join();
  const std::string out = (dir / "sub" / "in.lui").string();
  EXPECT_EQ(body(r.report), "In: " + in.string() + "\nOut: " + out +
                                "\nResolution: 4 x 1 x 24\nByte Padding: 0\n"
                                "Error loading image unexpected EOF\nMethod: No Dithering\n"
                                "Delta 1 size: 1 bytes\nError saving file: open " +
                                out + ": No such file or directory\nFinished!\n");
  Snapshot expected = before;
  expected.erase("sub");
  expected.erase("sub/in.bmp");
  EXPECT_EQ(snapshot(dir.path), expected);
}

// A stale symlink at the output name, pointing into a directory that does not
// exist: creating through it fails, and the link is left as it was.
TEST(FaultOutput, DanglingSymlinkIntoAMissingDirectory) {
  ScratchDir dir;
  write_file(dir / "in.bmp", make_bmp(4, 1, kPixels4x1));
  fs::create_symlink(dir / "gone" / "in.lui", dir / "in.lui");
  const Snapshot before = snapshot(dir.path);
  const std::string report = run_on(dir);
  EXPECT_EQ(report, replace_all(converted_4x1(""), "Finished!\n",
                                "Error saving file: open {out}: No such file or directory\n"
                                "Finished!\n"));
  EXPECT_EQ(snapshot(dir.path), before);
}

// Runs the converter in a child process after `setup` has run there; empty
// when setup fails. A child ended by a signal gives status 128 + the signal.
template <class Setup>
std::optional<RunResult> run_in_child(const std::vector<std::string>& args, Setup setup) {
  int fds[2];
  if (pipe(fds) != 0) {
    return std::nullopt;
  }
  // An exception escaping the run ends the child as it would end the
  // program, through std::terminate, rather than unwinding into the test.
  const auto child = [&]() noexcept {
    close(fds[0]);
    if (!setup()) {
      _exit(2);
    }
    const RunResult r = run_graypak(args);
    const bool ok =
        write(fds[1], r.report.data(), r.report.size()) == static_cast<ssize_t>(r.report.size());
    _exit(ok && r.status == 0 ? 0 : 1);
  };
  const pid_t pid = fork();
  if (pid == 0) {
    child();
  }
  close(fds[1]);
  std::string report;
  char buf[4096];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) {
    report.append(buf, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFSIGNALED(status)) {
    return RunResult{128 + WTERMSIG(status), report};
  }
  if (WEXITSTATUS(status) == 2) {
    return std::nullopt;
  }
  return RunResult{WEXITSTATUS(status), report};
}

// Runs the converter without root's right to ignore permissions: in-process
// when the tests are not root, else in a child process that has become the
// unprivileged user 65534. Empty when root cannot be given up here.
std::optional<RunResult> run_unprivileged(const std::vector<std::string>& args) {
  if (geteuid() != 0) {
    return run_graypak(args);
  }
  return run_in_child(
      args, [] { return setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0; });
}

// Permission faults, seen by an unprivileged user: a read-only directory, an
// existing read-only output, an unreadable input. Nothing may change.
TEST(FaultPermissions, ReadOnlyOutputsAndUnreadableInput) {
  struct Case {
    const char* name;
    fs::perms dir, input;
    bool old_output;  // a read-only in.lui exists
    std::string report;
  };
  const std::string denied =
      replace_all(converted_4x1(""), "Finished!\n",
                  "Error saving file: open {out}: Permission denied\nFinished!\n");
  const fs::perms r = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  const fs::perms x = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
  const Case cases[] = {
      {"read-only directory", r | x, r, false, denied},
      {"read-only output", r | x | fs::perms::owner_write, r, true, denied},
      {"unreadable input", r | x | fs::perms::owner_write, fs::perms::none, false,
       "There was a problem opening the file!\nFinished!\n"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    write_file(dir / "in.bmp", make_bmp(4, 1, kPixels4x1));
    fs::permissions(dir / "in.bmp", c.input);
    if (c.old_output) {
      write_file(dir / "in.lui", Bytes{'o', 'l', 'd'});
      fs::permissions(dir / "in.lui", r);
    }
    fs::permissions(dir.path, c.dir);
    const Snapshot before = snapshot(dir.path);
    const auto result = run_unprivileged({"-nodither", (dir / "in.bmp").string()});
    fs::permissions(dir.path, fs::perms::owner_all);  // so the scratch dir can be removed
    if (!result) {
      GTEST_SKIP() << "cannot run as an unprivileged user here";
    }
    fs::permissions(dir.path, c.dir);
    EXPECT_EQ(result->status, 0) << c.name;
    EXPECT_EQ(replace_all(replace_all(body(result->report), (dir / "in.bmp").string(), "{in}"),
                          (dir / "in.lui").string(), "{out}"),
              c.report)
        << c.name;
    EXPECT_EQ(snapshot(dir.path), before) << c.name;
    fs::permissions(dir.path, fs::perms::owner_all);
  }
}

// Memory refused: a child whose address space may grow only 64 KiB past its
// size now has room for the report and the file buffers, and for the working
// memory of a 4x1 picture, but not for that of a 320x240 one (94 KiB). That
// run must report the failure, end normally and write nothing. The child has
// the test program's heap, with room left in it by earlier tests; the program
// starts with none, so here every allocation past a page must map new memory
// as it would there.
// AddressSanitizer reserves terabytes of address space, so such a limit
// cannot be set under it.
TEST(OutOfMemory, RunReportsItAndWritesNothing) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "no address space limit under AddressSanitizer";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "no address space limit under AddressSanitizer";
#endif
#endif
  const auto limit_address_space = [] {
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    unsigned long pages = 0;
    const bool read = f != nullptr && std::fscanf(f, "%lu", &pages) == 1;
    if (f != nullptr) {
      std::fclose(f);
    }
    const rlim_t limit = pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + rlim_t{64} * 1024;
    const rlimit r{limit, limit};
    return read && mallopt(M_MMAP_THRESHOLD, 4096) == 1 && setrlimit(RLIMIT_AS, &r) == 0;
  };
  const std::string small = converted_4x1("");
  const std::string refused =
      "In: {in}\nOut: {out}\nResolution: 320 x 240 x 24\nByte Padding: 0\n"
      "Error loading image Cannot allocate memory\nAborted conversion!\n";
  const std::pair<Bytes, std::string> cases[] = {
      {make_bmp(4, 1, kPixels4x1), small},
      {make_bmp(320, 240, flat_pixels(320, 240, 128)), refused},
  };
  for (const auto& [bmp, want] : cases) {
    ScratchDir dir;
    write_file(dir / "in.bmp", bmp);
    const Snapshot before = snapshot(dir.path);
    const auto result = run_in_child({"-nodither", (dir / "in.bmp").string()}, limit_address_space);
    if (!result) {
      GTEST_SKIP() << "cannot limit the address space here";
    }
    EXPECT_EQ(result->status, 0) << "status 128 + n: ended by signal n";
    const std::string in = (dir / "in.bmp").string();
    EXPECT_EQ(replace_all(replace_all(body(result->report), in, "{in}"), (dir / "in.lui").string(),
                          "{out}"),
              want);
    if (want == small) {
      EXPECT_EQ(snapshot(dir.path),
                with_file(before, "in.lui", lui_4x1(packed_4x1(kPixels4x1)), created_perms()));
    } else {
      EXPECT_EQ(snapshot(dir.path), before);
    }
  }
}

}  // namespace
