// The converter run: reads the arguments, prints the report, reads and checks
// the bitmap, drives the pixel stages and writes the .lui file.
#include "graypak.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "lu1.h"
#include "utils.h"

// Builds under AddressSanitizer give each working buffer an allocation of its
// own (see convert).
#if defined(__SANITIZE_ADDRESS__)
#define GRAYPAK_SEPARATE_BUFFERS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GRAYPAK_SEPARATE_BUFFERS 1
#endif
#endif

namespace graypak {

int padding(int width) { return (4 - 3 * width % 4) % 4; }

void twobit(std::span<uint8_t> plane) {
  for (uint8_t& g : plane) {
    g = static_cast<uint8_t>(3 - (g >> 6));
  }
}

namespace {

constexpr std::size_t kIoBuffer = 4096;
constexpr uint32_t kMaxPixels = 76800;
constexpr std::size_t kHeadersEnd = 54;  // 14-byte file header + 40-byte info header

struct CloseFile {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, CloseFile>;

struct Options {
  std::string_view file;
  DitherMode mode = DitherMode::ordered;
};

// The fields of the two bitmap headers that the conversion uses.
struct Bitmap {
  bool signature = false;
  int width = 0;
  int height = 0;
  int bit_count = 0;
  uint32_t pixel_count = 0;
  uint32_t data_offset = 0;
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

// Opens the input for sequential reading through a 4096-byte buffer. A
// directory is refused here: it cannot be read as a file.
File open_input(std::string_view name, struct stat& st) {
  File f(std::fopen(std::string(name).c_str(), "rb"));
  if (!f) {
    return f;
  }
  if (fstat(fileno(f.get()), &st) != 0 || S_ISDIR(st.st_mode)) {
    return nullptr;
  }
  std::setvbuf(f.get(), nullptr, _IOFBF, kIoBuffer);
  return f;
}

// Reads up to buf.size() bytes; fewer only at the end of the file or on a
// read error.
std::size_t read_exact(std::FILE* f, std::span<uint8_t> buf) {
  return std::fread(buf.data(), 1, buf.size(), f);
}

uint32_t le32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// Reads the 14-byte file header and the 40-byte information header. Bytes the
// file does not have stay 0.
Bitmap read_headers(std::FILE* f) {
  std::array<uint8_t, 14> file_header{};
  std::array<uint8_t, 40> info{};
  read_exact(f, file_header);
  read_exact(f, info);
  Bitmap bmp;
  bmp.signature = file_header[0] == 'B' && file_header[1] == 'M';
  bmp.data_offset = le32(&file_header[10]);
  bmp.width = info[4] | info[5] << 8;
  bmp.height = info[8] | info[9] << 8;
  bmp.bit_count = info[14];
  bmp.pixel_count = static_cast<uint32_t>(bmp.width) * static_cast<uint32_t>(bmp.height);
  return bmp;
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

// Why a read came short: the system's reason on a read error, else "EOF" when
// nothing arrived and "unexpected EOF" when part did.
const char* short_read_text(std::FILE* f, std::size_t got) {
  if (std::ferror(f) != 0) {
    return std::strerror(errno);
  }
  return got == 0 ? "EOF" : "unexpected EOF";
}

// Skips forward to the pixel data, reading in sequence; most editors write a
// larger information header, and the file header's offset field says where
// the pixels start. False when the file ends first.
bool skip_to_pixels(std::FILE* f, uint32_t data_offset) {
  std::array<uint8_t, kIoBuffer> scratch;
  for (uint64_t left = data_offset > kHeadersEnd ? data_offset - kHeadersEnd : 0; left > 0;) {
    const auto chunk = static_cast<std::size_t>(std::min<uint64_t>(left, scratch.size()));
    if (read_exact(f, std::span(scratch).first(chunk)) != chunk) {
      return false;
    }
    left -= chunk;
  }
  return true;
}

// The pixel rows go through this much memory at a time. A run is so short
// that touching memory for the first time is a large part of its cost, so the
// pixel data is never held whole: one small stretch buffer is reused.
constexpr std::size_t kStretchBytes = 16384;

// Reads the pixel rows, a stretch at a time, and fills the gray plane from
// them with `gray`. A short read is reported; pixels not read stay black in
// the plane, as bytes left 0 in a zero-filled pixel buffer would make them.
void read_gray(std::FILE* f, uint32_t data_offset, std::span<uint8_t> plane, int width, int height,
               std::FILE* out) {
  const auto w = static_cast<std::size_t>(width);
  const auto h = static_cast<std::size_t>(height);
  const std::size_t row = 3 * w + static_cast<std::size_t>(padding(width));
  std::array<uint8_t, kStretchBytes> stretch;
  std::size_t got = 0;
  bool whole = skip_to_pixels(f, data_offset);
  // Reads `bytes` into the stretch; on a short read the rest is zeroed.
  const auto fill = [&](std::size_t bytes) {
    const std::span<uint8_t> piece = std::span(stretch).first(bytes);
    const std::size_t n = read_exact(f, piece);
    got += n;
    whole = n == bytes;
    std::fill(piece.begin() + static_cast<std::ptrdiff_t>(n), piece.end(), uint8_t{0});
    return piece;
  };
  // The file stores the bottom row first; file row r is plane row h - 1 - r.
  if (row <= stretch.size()) {
    const std::size_t rows_per_stretch = stretch.size() / row;
    for (std::size_t r = 0; r < h && whole;) {
      const std::size_t k = std::min(rows_per_stretch, h - r);
      gray(fill(k * row), plane.subspan((h - r - k) * w, k * w), width, static_cast<int>(k));
      r += k;
    }
  } else {
    // Rows longer than the stretch (only a picture a few rows high) go in
    // pieces of whole pixels, a multiple of four like every accepted width,
    // so each piece is a row of its own without padding.
    const std::size_t piece_pixels = stretch.size() / 12 * 4;
    for (std::size_t r = 0; r < h && whole; ++r) {
      for (std::size_t x = 0; x < w && whole; x += piece_pixels) {
        const std::size_t m = std::min(piece_pixels, w - x);
        gray(fill(3 * m), plane.subspan((h - 1 - r) * w + x, m), static_cast<int>(m), 1);
      }
    }
  }
  if (got < h * row) {
    std::fprintf(out, "Error loading image %s\n", short_read_text(f, got));
  }
}

// The input's name less its last four bytes (or all of it, if shorter), plus ".lui".
std::string output_name(std::string_view input) {
  return std::string(input.substr(0, input.size() >= 4 ? input.size() - 4 : 0)) + ".lui";
}

void quantize(DitherMode mode, std::span<uint8_t> plane, int width, int height, std::FILE* out) {
  switch (mode) {
    case DitherMode::none:
      line(out, "Method: No Dithering");
      twobit(plane);
      break;
    case DitherMode::ordered:
      line(out, "Method: Dithering");
      dither(plane, width, height);
      break;
    case DitherMode::diffuse:
      line(out, "Method: Diffusing");
      diffuse(plane, width, height);
      break;
  }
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

// Creates (or truncates) the output with permission bits 0666 and writes
// header and payload through a 4096-byte buffer. Every failure is reported;
// after a failed write the incomplete file is removed. A name that leads to
// the input file itself is refused before anything is truncated.
void write_lui(const std::string& name, std::span<const uint8_t> header,
               std::span<const uint8_t> payload, const struct stat& input, std::FILE* out) {
  struct stat st {};
  if (stat(name.c_str(), &st) == 0 && st.st_dev == input.st_dev && st.st_ino == input.st_ino) {
    save_error(out, "open " + name + ": output would overwrite the input file");
    return;
  }
  const int fd = open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    save_error(out, "open " + name + ": " + std::strerror(errno));
    return;
  }
  std::FILE* f = fdopen(fd, "w+b");
  if (f == nullptr) {
    const int err = errno;
    close(fd);
    unlink(name.c_str());
    save_error(out, "write " + name + ": " + std::strerror(err));
    return;
  }
  std::setvbuf(f, nullptr, _IOFBF, kIoBuffer);
  bool ok = std::fwrite(header.data(), 1, header.size(), f) == header.size() &&
            std::fwrite(payload.data(), 1, payload.size(), f) == payload.size() &&
            std::fflush(f) == 0;
  int err = errno;
  if (std::fclose(f) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    unlink(name.c_str());
    save_error(out, "write " + name + ": " + std::strerror(err));
  }
}

#ifndef GRAYPAK_SEPARATE_BUFFERS
struct Unmap {
  std::size_t size;
  void operator()(uint8_t* p) const { munmap(p, size); }
};
using Buffer = std::unique_ptr<uint8_t[], Unmap>;

// The working memory of a conversion, zeroed, with its pages mapped in one
// system call rather than one page fault at a time as the stages first touch
// them; for a run this short the faults would cost more than the stages.
Buffer map_buffer(std::size_t size) {
  int flags = MAP_PRIVATE | MAP_ANONYMOUS;
#ifdef MAP_POPULATE
  flags |= MAP_POPULATE;
#endif
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, flags, -1, 0);
  if (p == MAP_FAILED) {
    throw std::bad_alloc();
  }
  return Buffer(static_cast<uint8_t*>(p), Unmap{size});
}
#endif

// Converts an accepted bitmap whose headers have been read: reads the pixels,
// converts, packs, encodes and writes the .lui file.
void convert(std::FILE* in, const struct stat& input, const Bitmap& bmp, const Options& opt,
             std::FILE* out) {
  const std::string out_name = output_name(opt.file);
  std::fprintf(out, "Out: %s\n", out_name.c_str());
  std::fprintf(out, "Resolution: %d x %d x %d\n", bmp.width, bmp.height, bmp.bit_count);
  std::fprintf(out, "Byte Padding: %d\n", padding(bmp.width));

  const int w = bmp.width;
  const int h = bmp.height;
  const std::size_t n = bmp.pixel_count;
  // The gray plane becomes the level plane and, once packed, the output
  // buffer: no payload is longer than the uncompressed one, n / 4 bytes.
#ifdef GRAYPAK_SEPARATE_BUFFERS
  // Two allocations, so that a stage straying past the end of one buffer is
  // reported instead of landing in the next.
  std::vector<uint8_t> plane_store(n);
  std::vector<uint8_t> packed_store(n / 4);
  const std::span<uint8_t> plane(plane_store);
  const std::span<uint8_t> packed(packed_store);
#else
  const Buffer buffer = map_buffer(n + n / 4);
  const std::span<uint8_t> plane(buffer.get(), n);
  const std::span<uint8_t> packed(buffer.get() + n, n / 4);
#endif

  read_gray(in, bmp.data_offset, plane, w, h, out);
  quantize(opt.mode, plane, w, h, out);
  frameconv(plane, packed, w, h);
  const std::span<uint8_t> output = plane;
  const Payload p = encode_payload(packed, output);
  std::fprintf(out, "%s %zu bytes\n", size_label(p.method), p.length);
  const auto header = lui_header(w, h, p.method, p.background, p.length);
  write_lui(out_name, header, output.first(p.length), input, out);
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
  const File in = open_input(opt.file, input);
  if (!in) {
    line(report, "There was a problem opening the file!");
    line(report, "Finished!");
    return 0;
  }
  const Bitmap bmp = read_headers(in.get());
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
    convert(in.get(), input, bmp, opt, report);
  } catch (const std::bad_alloc&) {
    std::fprintf(report, "Error loading image %s\n", std::strerror(ENOMEM));
    line(report, "Aborted conversion!");
    return 0;
  }
  line(report, "Finished!");
  return 0;
}

}  // namespace graypak
