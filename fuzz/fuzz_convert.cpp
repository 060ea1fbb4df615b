// Fuzz target: the whole converter run, in-process, on arbitrary file
// contents. Each input is written to a file in a scratch directory made once
// per process (on /dev/shm when there is one) and converted with every
// quantizer option in turn. Every run must return 0, and its report must match
// what is on disk: a .lui file exactly when the report names one and no save
// error, and then one that decodes to the width and height of the report with
// the method and payload size the report printed, as the writer would choose.
// No other file may appear in the scratch directory.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "check.h"
#include "core/codec/decode.h"
#include "core/codec/encode.h"
#include "core/codec/payload.h"
#include "core/format/lui.h"
#include "core/format/pack.h"
#include "core/pixels/gray.h"
#include "core/quantize/classic.h"
#include "graypak/run.h"

namespace {

std::string g_dir;
std::string g_in;
std::string g_out;

void remove_scratch() {
  unlink(g_in.c_str());
  unlink(g_out.c_str());
  rmdir(g_dir.c_str());
}

void write_all(const std::string& name, const uint8_t* data, std::size_t size) {
  const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  FUZZ_CHECK(fd >= 0);
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    FUZZ_CHECK(n > 0);
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  close(fd);
}

// The whole file, or false when it does not exist.
bool read_all(const std::string& name, std::vector<uint8_t>& bytes) {
  const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    FUZZ_CHECK(errno == ENOENT);
    return false;
  }
  bytes.clear();
  uint8_t buf[65536];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) != 0;) {
    FUZZ_CHECK(n > 0);
    bytes.insert(bytes.end(), buf, buf + n);
  }
  close(fd);
  return true;
}

const char* size_label(graypak::Method m) {
  switch (m) {
    case graypak::Method::uncompressed:
      return "Uncompressed size:";
    case graypak::Method::rle:
      return "RLE size:";
    case graypak::Method::delta1:
      return "Delta 1 size:";
    case graypak::Method::delta2:
      return "+ Delta 2 size:";
  }
  return "";
}

// Checks one finished run: its report against the file it left.
void check_run(const std::string& report) {
  FUZZ_CHECK(report.ends_with("Finished!\n") || report.ends_with("Aborted conversion!\n") ||
             report.ends_with("This file does not look like a bitmap image...\n"));
  const bool named = report.find("\nOut: " + g_out + "\n") != std::string::npos;
  const bool save_error = report.find("\nError saving file: ") != std::string::npos;
  FUZZ_CHECK(named || !save_error);

  std::vector<uint8_t> lui;
  const bool written = read_all(g_out, lui);
  FUZZ_CHECK(written == (named && !save_error));
  if (!written) {
    return;
  }
  unlink(g_out.c_str());

  const auto at = report.find("\nResolution: ");
  FUZZ_CHECK(at != std::string::npos);
  int w = 0;
  int h = 0;
  int bits = 0;
  FUZZ_CHECK(std::sscanf(report.c_str() + at, "\nResolution: %d x %d x %d", &w, &h, &bits) == 3);
  FUZZ_CHECK(bits == 24 && w > 0 && h > 0 && w % 4 == 0 && int64_t{w} * h <= 76800);

  const graypak::LuiDecode d = graypak::decode_lui(lui);
  if (d.error != graypak::LuiError::none) {
    std::fprintf(stderr, "written .lui does not decode: %s\n",
                 graypak::lui_error_message(d).c_str());
    std::abort();
  }
  const auto& img = d.image;
  FUZZ_CHECK(img.width == w && img.height == h);
  FUZZ_CHECK(img.levels.size() == static_cast<std::size_t>(w) * h);

  // The stored method is the writer's choice for this image, with the
  // background value it takes, and the report printed its payload size.
  std::vector<uint8_t> packed(img.levels.size() / 4);
  graypak::frameconv(img.levels, packed, w, h);
  const std::span<const uint8_t> p = packed;
  const auto method = graypak::choose_method(p.size(), graypak::enc_lu1_size(p, w, h),
                                             graypak::enc_delta1_size(p, w, h),
                                             graypak::encode_delta2_size(p, w, h));
  FUZZ_CHECK(img.method == method);
  const bool delta = method == graypak::Method::delta1 || method == graypak::Method::delta2;
  FUZZ_CHECK(img.background == (delta ? graypak::popular(p) : 0));
  const std::string size_line = std::string("\n") + size_label(method) + " " +
                                std::to_string(lui.size() - graypak::kHeaderSize) + " bytes\n";
  FUZZ_CHECK(report.find(size_line) != std::string::npos);
}

// The scratch directory must hold the input and nothing else.
void check_only_input_left() {
  DIR* d = opendir(g_dir.c_str());
  FUZZ_CHECK(d != nullptr);
  int others = 0;
  while (const dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    others += name != "." && name != ".." && name != "in.bmp";
  }
  closedir(d);
  FUZZ_CHECK(others == 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  struct stat st {};
  const bool shm = stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode);
  // The process id in the name lets fuzz/run remove the directory when the
  // fuzzer ends without running atexit handlers (a crash, an interrupt).
  std::string tmpl = std::string(shm ? "/dev/shm" : "/tmp") + "/graypak-fuzz-" +
                     std::to_string(getpid()) + "-XXXXXX";
  FUZZ_CHECK(mkdtemp(tmpl.data()) != nullptr);
  g_dir = tmpl;
  g_in = g_dir + "/in.bmp";
  g_out = g_dir + "/in.lui";
  std::atexit(remove_scratch);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  write_all(g_in, data, size);
  for (const char* option : {"-nodither", "-ordered", "-diffuse"}) {
    const char* argv[] = {"graypak", option, g_in.c_str()};
    char* buf = nullptr;
    std::size_t len = 0;
    std::FILE* report = open_memstream(&buf, &len);
    FUZZ_CHECK(report != nullptr);
    FUZZ_CHECK(graypak::run(argv, report) == 0);
    std::fclose(report);
    const std::string text(buf, len);
    std::free(buf);
    check_run(text);
  }
  check_only_input_left();
  return 0;
}
