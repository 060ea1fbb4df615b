// The converter run: reads the arguments, prints the report, checks the
// bitmap, drives the pixel stages (read, gray, quantize, pack) and the output
// stage (size, choose, encode, write).
#include "graypak/run.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "cli/output_file.h"
#include "core/codec/payload.h"
#include "core/format/lui.h"
#include "core/format/pack.h"
#include "core/pixels/bmp.h"
#include "core/pixels/gray.h"
#include "core/quantize/classic.h"

namespace graypak {

namespace {

constexpr uint32_t kMaxPixels = 76800;

// The input file, closed when the run ends.
struct Input {
  int fd = -1;
  Input() = default;
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;
  ~Input() {
    if (fd >= 0) {
      close(fd);
    }
  }
};

struct Options {
  std::string_view file;
  DitherMode mode = DitherMode::ordered;
};

void line(std::FILE* out, const char* text) {
  std::fputs(text, out);
  std::fputc('\n', out);
}

void save_error(std::FILE* out, const std::string& text) {
  std::fprintf(out, "Error saving file: %s\n", text.c_str());
}

// Options are matched exactly and the last one wins; the last argument not
// starting with '-' is the file. args[0] is compared with the options but is
// never the file. An empty argument has no '-' and so is a file name.
Options scan_args(std::span<const char* const> args) {
  Options o;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view a = args[i];
    if (a.starts_with('-')) {
      if (a == "-nodither") {
        o.mode = DitherMode::none;
      } else if (a == "-ordered") {
        o.mode = DitherMode::ordered;
      } else if (a == "-diffuse") {
        o.mode = DitherMode::diffuse;
      }
    } else if (i > 0) {
      o.file = a;
    }
  }
  return o;
}

// Opens the input for reading. A directory is refused here: it cannot be
// read as a file.
bool open_input(std::string_view name, Input& in, struct stat& st) {
  in.fd = open(std::string(name).c_str(), O_RDONLY | O_CLOEXEC);
  return in.fd >= 0 && fstat(in.fd, &st) == 0 && !S_ISDIR(st.st_mode);
}

// Prints the message of every failed check, in order; true when all passed.
bool check_bitmap(const Bitmap& bmp, std::FILE* out) {
  bool ok = true;
  const auto fail = [&](const char* message) {
    line(out, message);
    ok = false;
  };
  if (bmp.pixel_count > kMaxPixels) {
    fail("Image size too big, images should be a maximum of 320x240.");
  }
  if (bmp.pixel_count < 1) {
    fail("Zero or negative resolution...");
  }
  if (bmp.bit_count != 24) {
    fail("Images should be 24bit colour.");
  }
  if (bmp.width % 4 != 0) {
    fail("The width should also be divisible by 4");
  }
  return ok;
}

// The input's name less its last four bytes (or all of it, if shorter), plus ".lui".
std::string output_name(std::string_view input) {
  return std::string(input.substr(0, input.size() >= 4 ? input.size() - 4 : 0)) + ".lui";
}

const char* method_line(DitherMode mode) {
  switch (mode) {
    case DitherMode::none:
      return "Method: No Dithering";
    case DitherMode::ordered:
      return "Method: Dithering";
    case DitherMode::diffuse:
      return "Method: Diffusing";
  }
  return "";
}

const char* size_label(Method method) {
  switch (method) {
    case Method::uncompressed:
      return "Uncompressed size:";
    case Method::rle:
      return "RLE size:";
    case Method::delta1:
      return "Delta 1 size:";
    case Method::delta2:
      return "+ Delta 2 size:";
  }
  return "";
}

// Writes the file (header and payload) into a new file renamed over the
// output, so a failed write leaves no partial file and an older output as it
// was. A read-only older output is not replaced, and a name that leads to the
// input file is refused before anything is written.
void write_lui(const std::string& name, std::span<const uint8_t> file, const struct stat& input,
               std::FILE* out) {
  const OutputResult r = write_output(name, input, file, {.keep_read_only = true});
  switch (r.fault) {
    case OutputFault::none:
      break;
    case OutputFault::is_input:
      save_error(out, "open " + name + ": output would overwrite the input file");
      break;
    case OutputFault::open:
      save_error(out, "open " + name + ": " + r.reason);
      break;
    case OutputFault::write:
      save_error(out, "write " + name + ": " + r.reason);
      break;
  }
}

struct Unmap {
  std::size_t size;
  void operator()(uint8_t* p) const { munmap(p, size); }
};

// The working memory of a conversion, zeroed: the stretch the pixel rows are
// read through, the gray plane (which, once packed, holds the file to write:
// header, then payload) and the packed image. All of it is one mapping whose
// pages are populated by the system call that maps them; for a run this
// short, taking page faults one by one as the stages first touch the pages
// costs more than the stages themselves. Each buffer ends right where a page
// that may not be touched begins, so a stage that writes even one byte past
// one faults at once, in every build (the sanitizers do not watch mapped
// memory).
struct WorkingMemory {
  std::unique_ptr<uint8_t[], Unmap> mapping;
  std::span<uint8_t> stretch;
  std::span<uint8_t> plane;
  std::span<uint8_t> file;
  std::span<uint8_t> packed;
};

WorkingMemory map_working_memory(std::size_t pixels) {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const auto pages = [page](std::size_t bytes) { return (bytes + page - 1) / page * page; };
  const std::size_t file_size = kHeaderSize + pixels / 4;
  const std::size_t plane_region = std::max(pixels, file_size);
  const std::size_t stretch_end = pages(kStretchBytes);
  const std::size_t plane_end = stretch_end + page + pages(plane_region);
  const std::size_t packed_end = plane_end + page + pages(pixels / 4);
  const std::size_t size = packed_end + page;
  int flags = MAP_PRIVATE | MAP_ANONYMOUS;
#ifdef MAP_POPULATE
  flags |= MAP_POPULATE;
#endif
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, flags, -1, 0);
  if (p == MAP_FAILED) {
    throw std::bad_alloc();
  }
  WorkingMemory m{
      std::unique_ptr<uint8_t[], Unmap>(static_cast<uint8_t*>(p), Unmap{size}), {}, {}, {}, {}};
  uint8_t* base = m.mapping.get();
  for (const std::size_t end : {stretch_end, plane_end, packed_end}) {
    if (mprotect(base + end, page, PROT_NONE) != 0) {
      throw std::bad_alloc();
    }
  }
  m.stretch = {base + stretch_end - kStretchBytes, kStretchBytes};
  m.plane = {base + plane_end - pixels, pixels};
  m.file = {base + plane_end - plane_region, file_size};
  m.packed = {base + packed_end - pixels / 4, pixels / 4};
  return m;
}

// Converts an accepted bitmap whose headers have been read: read, gray,
// quantize, pack, size, encode, write.
void convert(int in, const struct stat& input, const Bitmap& bmp, const Options& opt,
             std::FILE* out) {
  const std::string out_name = output_name(opt.file);
  std::fprintf(out, "Out: %s\n", out_name.c_str());
  std::fprintf(out, "Resolution: %d x %d x %d\n", bmp.width, bmp.height, bmp.bit_count);
  std::fprintf(out, "Byte Padding: %d\n", padding(bmp.width));

  const int w = bmp.width;
  const int h = bmp.height;
  const std::size_t n = bmp.pixel_count;
  const WorkingMemory memory = map_working_memory(n);
  const std::span<uint8_t> plane = memory.plane;
  const std::span<uint8_t> packed = memory.packed;

  if (const char* short_read = read_gray(in, bmp.data_offset, memory.stretch, plane, w, h)) {
    std::fprintf(out, "Error loading image %s\n", short_read);
  }
  line(out, method_line(opt.mode));
  quantize(opt.mode, plane, w, h);
  frameconv(plane, packed, w, h);
  // The levels are packed: the plane's memory takes the file (no chosen
  // payload is longer than the packed image, and none of 76800 pixels is
  // too long to store).
  const Payload p = write_lui_file(packed, w, h, std::nullopt, memory.file);
  std::fprintf(out, "%s %zu bytes\n", size_label(p.method), p.length);
  write_lui(out_name, memory.file.first(kHeaderSize + p.length), input, out);
}

}  // namespace

int run(std::span<const char* const> args, std::FILE* report) {
  line(report, "graypak 2.2 (31/01/2026) - 24-bit BMP to four-level .lui");
  line(report, "---------------------------------------------------------");
  if (args.size() <= 1) {
    line(report, "Usage: graypak [option] myfile.bmp");
    line(report, "Options: -nodither , -ordered (default), -diffuse");
    line(report, "Bitmap resolution should be 320x240 or lower, 24bit and uncompressed.");
    return 0;
  }
  const Options opt = scan_args(args);
  struct stat input {};
  Input in;
  if (!open_input(opt.file, in, input)) {
    line(report, "There was a problem opening the file!");
    line(report, "Finished!");
    return 0;
  }
  const Bitmap bmp = read_bitmap_headers(in.fd);
  std::fprintf(report, "In: %.*s\n", static_cast<int>(opt.file.size()), opt.file.data());
  if (!bmp.signature) {
    line(report, "This file does not look like a bitmap image...");
    return 0;
  }
  if (!check_bitmap(bmp, report)) {
    line(report, "Aborted conversion!");
    return 0;
  }
  // The working memory may be refused (a limit on the address space, say):
  // the run says so and stops before anything is written.
  try {
    convert(in.fd, input, bmp, opt, report);
  } catch (const std::bad_alloc&) {
    std::fprintf(report, "Error loading image %s\n", std::strerror(ENOMEM));
    line(report, "Aborted conversion!");
    return 0;
  }
  line(report, "Finished!");
  return 0;
}

}  // namespace graypak
