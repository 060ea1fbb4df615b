// The luiview run: reads the arguments, checks each .lui file with the strict
// decoder, prints its summary line and writes its preview without ever
// leaving a partial file or overwriting the input.
#include "luiview.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "lu1.h"
#include "preview.h"

#ifndef LUIVIEW_VERSION
#define LUIVIEW_VERSION "2.2"
#endif

namespace graypak {

namespace {

constexpr int kUsageError = 2;
// The largest valid .lui file: the header and a 16-bit payload length. One byte
// more is read so that a longer file still fails the length check.
constexpr std::size_t kMaxLuiFile = kHeaderSize + 0xFFFF;

constexpr const char* kUsage =
    "Usage: luiview [options] FILE.lui...\n"
    "Check .lui files and write a preview of each beside it: FILE.png by default.\n"
    "\n"
    "Options:\n"
    "  --check      check only, write nothing\n"
    "  --bmp        write FILE.bmp, an uncompressed 24-bit BMP, instead\n"
    "  --c          write FILE.h, the file as a C array, instead\n"
    "  --scale N    enlarge the PNG or BMP preview N times (1 to 8)\n"
    "  -o PATH      write the preview to PATH (with a single FILE only)\n"
    "  --help       show this help and exit\n"
    "  --version    show the version and exit\n"
    "\n"
    "Exit status: 0 when every file was fine, 1 when a file was malformed or could\n"
    "not be read or written, 2 for a usage error.\n";

enum class Output : uint8_t { png, bmp, c_header, none };

struct Options {
  Output output = Output::png;
  bool output_chosen = false;
  int scale = 1;
  std::string path;  // -o
  std::vector<std::string> files;
};

// What parsing the arguments leads to: a run over the files, or an immediate
// exit with this status.
struct Parsed {
  Options options;
  bool exit_now = false;
  int status = 0;
};

int usage_error(std::FILE* err, const std::string& message) {
  std::fprintf(err, "luiview: %s\nTry 'luiview --help' for more information.\n", message.c_str());
  return kUsageError;
}

Parsed parse_args(std::span<const char* const> args, std::FILE* out, std::FILE* err) {
  Parsed p;
  Options& o = p.options;
  const auto stop = [&](int status) {
    p.exit_now = true;
    p.status = status;
    return p;
  };
  const auto choose = [&](Output output) {
    if (o.output_chosen && o.output != output) {
      return false;
    }
    o.output = output;
    o.output_chosen = true;
    return true;
  };
  bool options_end = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string_view a = args[i];
    if (options_end || a.size() < 2 || a[0] != '-') {
      o.files.emplace_back(a);
    } else if (a == "--") {
      options_end = true;
    } else if (a == "--help") {
      std::fputs(kUsage, out);
      return stop(0);
    } else if (a == "--version") {
      std::fputs("luiview " LUIVIEW_VERSION "\n", out);
      return stop(0);
    } else if (a == "--check" || a == "--bmp" || a == "--c") {
      const Output chosen = a == "--check" ? Output::none
                            : a == "--bmp" ? Output::bmp
                                           : Output::c_header;
      if (!choose(chosen)) {
        return stop(usage_error(err, "--check, --bmp and --c exclude one another"));
      }
    } else if (a == "--scale" || a.starts_with("--scale=")) {
      std::string_view value;
      if (a == "--scale") {
        if (i + 1 == args.size()) {
          return stop(usage_error(err, "--scale needs a number from 1 to 8"));
        }
        value = args[++i];
      } else {
        value = a.substr(8);
      }
      int n = 0;
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
      if (ec != std::errc() || end != value.data() + value.size() || n < 1 || n > kMaxScale) {
        return stop(usage_error(
            err, "--scale must be a number from 1 to 8, not '" + std::string(value) + "'"));
      }
      o.scale = n;
    } else if (a == "-o") {
      if (i + 1 == args.size()) {
        return stop(usage_error(err, "-o needs a path"));
      }
      o.path = args[++i];
      if (o.path.empty()) {
        return stop(usage_error(err, "-o needs a path"));
      }
    } else {
      return stop(usage_error(err, "unknown option '" + std::string(a) + "'"));
    }
  }
  if (o.files.empty()) {
    return stop(usage_error(err, "no input file"));
  }
  if (!o.path.empty() && o.files.size() > 1) {
    return stop(usage_error(err, "-o takes a single input file"));
  }
  return p;
}

std::string system_error(int err) { return std::strerror(err); }

// Reads the file whole (up to one byte past the largest valid .lui file) and
// its device and inode. False with the reason in `error`.
bool read_input(const std::string& name, std::vector<uint8_t>& bytes, struct stat& st,
                std::string& error) {
  const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = system_error(errno);
    return false;
  }
  bool ok = fstat(fd, &st) == 0;
  int err = errno;
  if (ok && S_ISDIR(st.st_mode)) {
    ok = false;
    err = EISDIR;
  }
  bytes.assign(kMaxLuiFile + 1, 0);
  std::size_t got = 0;
  while (ok && got < bytes.size()) {
    const ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      ok = false;
      err = errno;
    } else if (n == 0) {
      break;
    } else {
      got += static_cast<std::size_t>(n);
    }
  }
  close(fd);
  bytes.resize(got);
  if (!ok) {
    error = system_error(err);
  }
  return ok;
}

// The preview's default name: the input less a ".lui" extension, plus `ext`.
std::string default_output(const std::string& input, std::string_view ext) {
  const std::string_view base = input;
  const std::string_view stem = base.ends_with(".lui") ? base.substr(0, base.size() - 4) : base;
  return std::string(stem) + std::string(ext);
}

// Writes something to a FILE*; false with the reason in `error`.
using Writer = std::function<bool(std::FILE*, std::string& error)>;

// Flushes and closes `f`, keeping the first failure in ok/error.
bool finish_file(std::FILE* f, bool ok, std::string& error) {
  if (ok && std::fflush(f) != 0) {
    ok = false;
    error = system_error(errno);
  }
  if (ok && fsync(fileno(f)) != 0 && errno != EINVAL && errno != EROFS) {
    ok = false;
    error = system_error(errno);
  }
  if (std::fclose(f) != 0 && ok) {
    ok = false;
    error = system_error(errno);
  }
  return ok;
}

// Writes straight into an existing file that is not a regular file (a device
// such as /dev/null, or a pipe): there is nothing to replace atomically.
bool write_in_place(const std::string& path, const Writer& write, std::string& error) {
  const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    error = system_error(errno);
    return false;
  }
  std::FILE* f = fdopen(fd, "wb");
  if (f == nullptr) {
    error = system_error(errno);
    close(fd);
    return false;
  }
  return finish_file(f, write(f, error), error);
}

mode_t new_file_mode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// Writes the output through a temporary file in the target's directory, renamed
// over the target once complete, so a failure leaves no partial file and the
// old target (if any) as it was. A symbolic link is followed, so the file it
// points to is replaced and the link kept. Refuses a path that is the input.
bool write_output(const std::string& path, const struct stat& input, const Writer& write,
                  std::string& error) {
  struct stat st {};
  const bool exists = stat(path.c_str(), &st) == 0;
  if (exists && st.st_dev == input.st_dev && st.st_ino == input.st_ino) {
    error = "it is the input file";
    return false;
  }
  if (exists && S_ISDIR(st.st_mode)) {
    error = system_error(EISDIR);
    return false;
  }
  if (exists && !S_ISREG(st.st_mode)) {
    return write_in_place(path, write, error);
  }
  namespace fs = std::filesystem;
  fs::path target = path;
  struct stat link {};
  if (exists && lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    std::error_code ec;
    target = fs::canonical(target, ec);
    if (ec) {
      error = ec.message();
      return false;
    }
  }
  const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::string leaf = ".";
  leaf += target.filename().string();
  leaf += ".XXXXXX";
  std::string tmp = (dir / leaf).string();
  const int fd = mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) {
    error = system_error(errno);
    return false;
  }
  std::FILE* f = fdopen(fd, "wb");
  if (f == nullptr) {
    error = system_error(errno);
    close(fd);
    unlink(tmp.c_str());
    return false;
  }
  bool ok = write(f, error);
  if (ok && fchmod(fd, exists ? st.st_mode & 07777 : new_file_mode()) != 0) {
    ok = false;
    error = system_error(errno);
  }
  ok = finish_file(f, ok, error);
  if (ok && rename(tmp.c_str(), target.c_str()) != 0) {
    ok = false;
    error = system_error(errno);
  }
  if (!ok) {
    unlink(tmp.c_str());
  }
  return ok;
}

bool write_bytes(std::FILE* f, std::span<const uint8_t> bytes, std::string& error) {
  if (std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
    error = system_error(errno);
    return false;
  }
  return true;
}

// The summary line, e.g.
// "photo.lui: 320x240, Delta 1, background 0x00, 6416 bytes (33.4% of 19200)".
void print_summary(std::FILE* out, const std::string& name, const LuiImage& image,
                   std::size_t payload) {
  std::fprintf(out, "%s: %dx%d, %s", name.c_str(), image.width, image.height,
               method_name(image.method));
  if (image.method == Method::delta1 || image.method == Method::delta2) {
    std::fprintf(out, ", background 0x%02X", image.background);
  }
  const std::size_t packed = image.packed.size();
  std::fprintf(out, ", %zu %s (%.1f%% of %zu)\n", payload, payload == 1 ? "byte" : "bytes",
               100.0 * static_cast<double>(payload) / static_cast<double>(packed), packed);
}

// Checks one file and writes its preview; false when anything failed.
bool view_one(const std::string& name, const Options& o, std::FILE* out, std::FILE* err) {
  std::vector<uint8_t> bytes;
  struct stat input {};
  std::string error;
  if (!read_input(name, bytes, input, error)) {
    std::fprintf(err, "luiview: %s: %s\n", name.c_str(), error.c_str());
    return false;
  }
  const LuiDecode decoded = decode_lui(bytes);
  if (decoded.error != LuiError::none) {
    std::fprintf(err, "luiview: %s: %s\n", name.c_str(), lui_error_message(decoded).c_str());
    return false;
  }
  const LuiImage& image = decoded.image;
  print_summary(out, name, image, bytes.size() - kHeaderSize);
  std::fflush(out);
  if (o.output == Output::none) {
    return true;
  }

  std::vector<uint8_t> levels(4 * image.packed.size());
  unpack_levels(image.packed, levels);
  const int w = image.width;
  const int h = image.height;
  const int scale = o.scale;
  std::string path;
  Writer writer;
  switch (o.output) {
    case Output::png:
      path = default_output(name, ".png");
      writer = [&](std::FILE* f, std::string& e) { return write_png(f, levels, w, h, scale, e); };
      break;
    case Output::bmp:
      path = default_output(name, ".bmp");
      if (bmp_size(w, h, scale) > UINT32_MAX) {
        std::fprintf(err, "luiview: %s: %dx%d scaled %d times is too large for a BMP file\n",
                     name.c_str(), w, h, scale);
        return false;
      }
      writer = [&](std::FILE* f, std::string& e) {
        return write_bytes(f, bmp_bytes(levels, w, h, scale), e);
      };
      break;
    case Output::c_header:
      path = default_output(name, ".h");
      writer = [&](std::FILE* f, std::string& e) {
        const std::string base = std::filesystem::path(name).filename().string();
        const std::string text = c_header(bytes, base, image.method);
        return write_bytes(f, {reinterpret_cast<const uint8_t*>(text.data()), text.size()}, e);
      };
      break;
    case Output::none:
      break;
  }
  if (!o.path.empty()) {
    path = o.path;
  }
  if (!write_output(path, input, writer, error)) {
    std::fprintf(err, "luiview: %s: cannot write %s: %s\n", name.c_str(), path.c_str(),
                 error.c_str());
    return false;
  }
  return true;
}

}  // namespace

int luiview_main(std::span<const char* const> args, std::FILE* out, std::FILE* err) {
  const Parsed p = parse_args(args, out, err);
  if (p.exit_now) {
    return p.status;
  }
  bool all_ok = true;
  for (const std::string& name : p.options.files) {
    all_ok = view_one(name, p.options, out, err) && all_ok;
  }
  return all_ok ? 0 : 1;
}

}  // namespace graypak
