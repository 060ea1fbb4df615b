// Faults around a run: outputs that cannot be created, device and truncated
// inputs, absurd headers and offsets. Each case checks the report and that the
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
#include <string>
#include <thread>
#include <vector>

#include "support.h"

namespace {

using namespace testing_support;
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using Snapshot = std::map<std::string, std::string>;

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
    const rlim_t limit = pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + 64 * 1024;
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
