// The converter run end to end, in-process: reports, early exits, output
// files, and the failure paths around reading and writing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <random>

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
  std::vector<uint8_t> px(3 * 320 * 240);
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

}  // namespace
