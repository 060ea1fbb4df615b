// The luimake run: reads the arguments, plans every output before anything
// is written, converts the pictures on all cores and writes each result, in
// the order given, through a temporary file renamed into place.
#include "luimake/luimake.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cli/args.h"
#include "cli/output_file.h"
#include "cli/preview.h"
#include "core/c_export.h"
#include "core/pixels/panel.h"
#include "luimake/compare.h"
#include "luimake/convert.h"

#ifndef LUIMAKE_VERSION
#define LUIMAKE_VERSION "2.2"
#endif

namespace graypak {

namespace {

namespace fs = std::filesystem;

constexpr int kUsageError = 2;
constexpr int kMaxJobs = 256;

struct Options {
  Settings settings;
  std::string path;        // -o
  std::string out_dir;     // --out-dir
  std::string frames;      // --frames
  std::string name;        // --name
  bool c_header = false;   // --c
  bool png = false;        // --png
  bool compare = false;    // --compare
  bool quantizer = false;  // -q was given
  bool quiet = false;
  int jobs = 0;  // 0: one per core
  std::vector<std::string> files;
};

std::string usage() {
  // The rows of a list under an option: "    NAME         what it is for".
  const auto rows = [](const auto& table) {
    std::string text;
    for (const auto& row : table) {
      std::string name(row.name);
      name.resize(12, ' ');
      text += "    " + name + " " + std::string(row.good_for) + "\n";
    }
    return text;
  };
  return "Usage: luimake [options] PICTURE...\n"
         "Make NAME.lui of each picture (PNG, JPEG, GIF, BMP, PNM, WebP, TIFF; - is\n"
         "standard input) for a four-gray panel, beside it or in --out-dir.\n"
         "\n"
         "  --size WxH     the panel (default: its own size, else the largest in 320x240)\n"
         "  --fit MODE     " +
         choice_list(kFits) + "\n" +
         "  --rotate DEG   turn 90, 180 or 270 degrees clockwise, after EXIF orientation\n"
         "  --background C margins, transparency: white (default), black, gray, #rrggbb\n"
         "  --gray MODE    " +
         choice_list(kGrayModes) + "\n" +
         "  --normalize    stretch the darkest and lightest 0.5% to black and white\n"
         "  --gamma G      above 1 lightens, below 1 darkens the middle grays (0.1 to 10)\n"
         "  --contrast N, --brightness N   -100 to 100;  --invert  swap light and dark\n"
         "  -q NAME        the quantizer, one of:\n" +
         rows(quantizers()) + "  --light L      the light the halftones mix in, one of:\n" +
         rows(kLights) + "  --method M     " + name_list(kMethods) + " (default: the smallest)\n" +
         "  --compare      write NAME.compare.png: the picture through every quantizer,\n"
         "                 each with its size, PSNR and SSIM (also printed as a table)\n"
         "  -o FILE        the output of a single picture; - is standard output\n"
         "  --out-dir DIR  write the outputs into DIR\n"
         "  --c            also write NAME.h, the file as a C array for firmware\n"
         "  --frames FILE  write every picture, as frames, into one C header instead\n"
         "  --name NAME    the C array's name\n"
         "  --png          also write NAME.lui.png, a preview of the four levels\n"
         "  -j N           convert N pictures at once (default: one per core)\n"
         "  --quiet        print nothing but errors;  --help, --version\n"
         "Exit status: 0 when all went well, 1 when any picture failed (the others are\n"
         "still converted), 2 for a usage error (nothing is written).\n";
}

int usage_error(std::FILE* err, const std::string& message) {
  std::fprintf(err, "luimake: %s\nTry 'luimake --help' for more information.\n", message.c_str());
  return kUsageError;
}

bool parse_double(std::string_view text, double lo, double hi, double& out) {
  double v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || !(v >= lo && v <= hi)) {
    return false;
  }
  out = v;
  return true;
}

// "WxH"; any error is a message that says which sizes work.
std::string parse_size(std::string_view text, Placement& p) {
  const std::size_t x = text.find('x');
  int w = 0;
  int h = 0;
  if (x == std::string_view::npos || !parse_int(text.substr(0, x), 1, 65535, w) ||
      !parse_int(text.substr(x + 1), 1, 65535, h)) {
    return "--size must be WIDTHxHEIGHT, each 1 to 65535, not '" + std::string(text) + "'";
  }
  if (std::string m = unstorable_size_message(w, h); !m.empty()) {
    return m;
  }
  p.width = w;
  p.height = h;
  return "";
}

bool parse_colour(std::string_view text, Rgb& c) {
  if (text == "white" || text == "black" || text == "gray" || text == "grey") {
    const uint8_t v = text == "white" ? 255 : text == "black" ? 0 : 128;
    c = {v, v, v};
    return true;
  }
  if (text.starts_with('#')) {
    text.remove_prefix(1);
  }
  unsigned v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, 16);
  if (text.size() != 6 || ec != std::errc() || end != text.data() + text.size()) {
    return false;
  }
  c = {static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
  return true;
}

// One option that takes a value: its names, what it says when the value is
// missing or wrong, and what takes the value (false when it is wrong, unless
// it sets its own message).
struct ValueOption {
  std::string_view name;
  std::string_view alias;
  std::string wants;
  std::function<bool(std::string_view, Options&, std::string&)> take;
};

// Takes a value named in `table` into settings.*part.*field.
template <class Rows, class Owner, class Part, class Field>
auto choose(const Rows& table, Part Owner::*part, Field Part::*field) {
  return [&table, part, field](std::string_view v, Options& o, std::string&) {
    const auto* row = find_named(table, v);
    if (row != nullptr) {
      o.settings.*part.*field = row->value;
    }
    return row != nullptr;
  };
}

std::vector<ValueOption> value_options() {
  const auto number = [](double lo, double hi, double ToneOptions::*field) {
    return [=](std::string_view v, Options& o, std::string&) {
      return parse_double(v, lo, hi, o.settings.tone.*field);
    };
  };
  const auto text = [](std::string Options::*field) {
    return [=](std::string_view v, Options& o, std::string&) {
      o.*field = v;
      return !v.empty();
    };
  };
  return {
      {"--size", "", "WIDTHxHEIGHT",
       [](std::string_view v, Options& o, std::string& m) {
         m = parse_size(v, o.settings.placement);
         return m.empty();
       }},
      {"--fit", "", name_list(kFits), choose(kFits, &Settings::placement, &Placement::fit)},
      {"--rotate", "", "90, 180 or 270",
       [](std::string_view v, Options& o, std::string&) {
         int d = 0;
         const bool ok = parse_int(v, 0, 270, d) && d % 90 == 0;
         o.settings.placement.rotate = d;
         return ok;
       }},
      {"--background", "", "white, black, gray or #rrggbb",
       [](std::string_view v, Options& o, std::string&) {
         return parse_colour(v, o.settings.tone.background);
       }},
      {"--gray", "", name_list(kGrayModes),
       choose(kGrayModes, &Settings::tone, &ToneOptions::gray)},
      {"--gamma", "", "a number from 0.1 to 10", number(0.1, 10, &ToneOptions::gamma)},
      {"--contrast", "", "a number from -100 to 100", number(-100, 100, &ToneOptions::contrast)},
      {"--brightness", "", "a number from -100 to 100",
       number(-100, 100, &ToneOptions::brightness)},
      {"--quantizer", "-q", "a quantizer named in --help",
       [](std::string_view v, Options& o, std::string&) {
         const Quantizer* q = find_quantizer(v);
         if (q != nullptr) {
           o.settings.quantizer = q;
           o.quantizer = true;
         }
         return q != nullptr;
       }},
      {"--light", "", name_list(kLights),
       choose(kLights, &Settings::halftone, &HalftoneOptions::light)},
      {"--method", "", name_list(kMethods),
       [](std::string_view v, Options& o, std::string&) {
         const MethodName* m = find_named(kMethods, v);
         if (m != nullptr) {
           o.settings.method = m->value;
         }
         return m != nullptr;
       }},
      {"-o", "", "a file name", text(&Options::path)},
      {"--out-dir", "", "a directory", text(&Options::out_dir)},
      {"--frames", "", "a file name", text(&Options::frames)},
      {"--name", "", "a C identifier",
       [](std::string_view v, Options& o, std::string&) {
         o.name = v;
         return !v.empty() && c_identifier(v) == v;
       }},
      {"-j", "--jobs", "a number from 1 to 256",
       [](std::string_view v, Options& o, std::string&) {
         return parse_int(v, 1, kMaxJobs, o.jobs);
       }},
  };
}

// Takes the option at args[i] (and its value, moving i past it). Returns -1
// to go on, or the status to exit with at once.
int take_option(std::span<const char* const> args, std::size_t& i, Options& o, std::FILE* out,
                std::FILE* err) {
  const std::string_view a = args[i];
  if (a == "--help") {
    std::fputs(usage().c_str(), out);
    return 0;
  }
  if (a == "--version") {
    std::fputs("luimake " LUIMAKE_VERSION "\n", out);
    return 0;
  }
  const std::pair<std::string_view, bool Options::*> flags[] = {{"--c", &Options::c_header},
                                                                {"--png", &Options::png},
                                                                {"--compare", &Options::compare},
                                                                {"--quiet", &Options::quiet}};
  for (const auto& [flag, field] : flags) {
    if (a == flag) {
      o.*field = true;
      return -1;
    }
  }
  if (a == "--normalize" || a == "--invert") {
    (a == "--invert" ? o.settings.tone.invert : o.settings.tone.normalize) = true;
    return -1;
  }
  for (const ValueOption& v : value_options()) {
    std::string_view value;
    OptionValue given = option_value(args, i, v.name, value);
    if (given == OptionValue::absent && !v.alias.empty()) {
      given = option_value(args, i, v.alias, value);
    }
    // A one-letter option takes its value attached, too: -j4, -qdiffuse.
    for (const std::string_view n : {v.name, v.alias}) {
      if (given == OptionValue::absent && n.size() == 2 && a.size() > 2 && a.starts_with(n)) {
        value = a.substr(2);
        given = OptionValue::given;
      }
    }
    if (given == OptionValue::missing) {
      return usage_error(err, std::string(a) + " needs " + std::string(v.wants));
    }
    if (given == OptionValue::given) {
      std::string message;
      if (!v.take(value, o, message)) {
        return usage_error(err, message.empty()
                                    ? std::string(v.name) + " must be " + std::string(v.wants) +
                                          ", not '" + std::string(value) + "'"
                                    : message);
      }
      return -1;
    }
  }
  return usage_error(err, "unknown option '" + std::string(a) + "'");
}

struct Parsed {
  Options options;
  bool exit_now = false;
  int status = 0;
};

Parsed parse_args(std::span<const char* const> args, std::FILE* out, std::FILE* err) {
  Parsed p;
  Options& o = p.options;
  const auto stop = [&](int status) {
    p.exit_now = true;
    p.status = status;
    return p;
  };
  if (const int status =
          scan_args(args, o.files,
                    [&](auto all, std::size_t& i) { return take_option(all, i, o, out, err); });
      status >= 0) {
    return stop(status);
  }
  if (o.files.empty()) {
    return stop(usage_error(err, "no picture given"));
  }
  if (!o.path.empty() && o.files.size() > 1) {
    return stop(usage_error(err, "-o takes a single picture; use --out-dir for several"));
  }
  if (!o.frames.empty() && (!o.path.empty() || o.c_header || o.png)) {
    return stop(usage_error(err, "--frames writes only the header: not with -o, --c or --png"));
  }
  if (!o.name.empty() && !o.c_header && o.frames.empty()) {
    return stop(usage_error(err, "--name goes with --c or --frames"));
  }
  if (o.compare && (o.files.size() > 1 || o.quantizer || o.c_header || o.png || !o.frames.empty() ||
                    o.path == "-")) {
    return stop(usage_error(err,
                            "--compare takes a single picture, runs every quantizer and writes "
                            "only the sheet to a file: not with -q, --c, --png, --frames or -o -"));
  }
  if (std::count(o.files.begin(), o.files.end(), "-") > 1) {
    return stop(usage_error(err, "standard input can be read only once"));
  }
  return p;
}

// ---------------------------------------------------------------------------
// Planning the outputs

// What one picture writes: its .lui file ("-" is standard output) and, when
// asked, its C header and PNG preview; or, for --compare, its sheet alone.
// Empty paths are not written.
struct Plan {
  std::string input;
  std::string lui;
  std::string header;
  std::string png;
  std::string sheet;
};

// The output of `input`: its name with the extension, if any, replaced by
// `ext`, in --out-dir when one is given.
std::string output_name(const std::string& input, const Options& o, const char* ext) {
  fs::path name = input == "-" ? fs::path("stdin") : fs::path(input).filename();
  name.replace_extension(ext);
  if (!o.out_dir.empty()) {
    return (fs::path(o.out_dir) / name).string();
  }
  return (fs::path(input).parent_path() / name).string();
}

std::vector<Plan> plan_outputs(const Options& o) {
  std::vector<Plan> plans;
  for (const std::string& input : o.files) {
    Plan p{input, "", "", "", ""};
    if (o.compare) {
      p.sheet = !o.path.empty() ? o.path : output_name(input, o, ".compare.png");
    } else if (o.frames.empty()) {
      p.lui = !o.path.empty()                     ? o.path
              : input == "-" && o.out_dir.empty() ? std::string("-")
                                                  : output_name(input, o, ".lui");
      const auto beside = [&](const char* ext) {
        return p.lui == "-" ? output_name(input, o, ext)
                            : fs::path(p.lui).replace_extension(ext).string();
      };
      p.header = o.c_header ? beside(".h") : "";
      // NAME.lui.png: beside a picture NAME.png, NAME.png is the picture.
      p.png = o.png ? beside(".lui") + ".png" : "";
    }
    plans.push_back(p);
  }
  return plans;
}

// Two pictures that would write the same file, or a file that is one of the
// pictures: the first found, as a message; empty when there is none.
std::string output_clash(const std::vector<Plan>& plans, const Options& o) {
  std::map<std::string, std::string> writer;  // output path -> the picture writing it
  std::vector<std::pair<struct stat, std::string>> inputs;
  for (const Plan& p : plans) {
    struct stat st {};
    if (p.input != "-" && stat(p.input.c_str(), &st) == 0) {
      inputs.emplace_back(st, p.input);
    }
  }
  std::vector<std::pair<std::string, std::string>> outputs;  // path, picture
  for (const Plan& p : plans) {
    for (const std::string* path : {&p.lui, &p.header, &p.png, &p.sheet}) {
      if (!path->empty() && *path != "-") {
        outputs.emplace_back(fs::path(*path).lexically_normal().string(), p.input);
      }
    }
  }
  if (!o.frames.empty() && o.frames != "-") {
    outputs.emplace_back(fs::path(o.frames).lexically_normal().string(), "--frames");
  }
  for (const auto& [path, input] : outputs) {
    const auto [it, fresh] = writer.emplace(path, input);
    if (!fresh) {
      std::string m = it->second;
      m += " and " + input;
      m += " would both write " + path;
      return m;
    }
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
      continue;
    }
    for (const auto& [in, in_name] : inputs) {
      if (in.st_dev == st.st_dev && in.st_ino == st.st_ino) {
        std::string m = input;
        m += " would write " + path;
        m += ", which is the picture " + in_name;
        return m;
      }
    }
  }
  return "";
}

// ---------------------------------------------------------------------------
// Reading and converting

// The whole file, or false with the reason.
bool read_whole(const std::string& name, std::FILE* in, std::vector<uint8_t>& bytes,
                std::string& error) {
  const int fd = name == "-" ? fileno(in) : open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  struct stat st {};
  int err = fstat(fd, &st) == 0 ? 0 : errno;
  if (err == 0 && S_ISDIR(st.st_mode)) {
    err = EISDIR;
  }
  // A regular file is read straight into a buffer of its size; a pipe grows
  // one as it comes.
  bytes.resize(err == 0 && S_ISREG(st.st_mode) ? static_cast<std::size_t>(st.st_size) + 1 : 65536);
  std::size_t got = 0;
  while (err == 0) {
    if (got == bytes.size()) {
      bytes.resize(2 * bytes.size());
    }
    const ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      err = n < 0 ? errno : 0;
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  if (name != "-") {
    close(fd);
  }
  if (err != 0) {
    error = std::strerror(err);
    return false;
  }
  return true;
}

// A picture's result, filled by a worker and taken by the writer.
struct Result {
  bool done = false;
  bool ok = false;
  std::string error;
  Converted converted;
};

// ---------------------------------------------------------------------------
// Writing

bool write_bytes(std::FILE* f, std::span<const uint8_t> bytes, std::string& error) {
  if (std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
    error = std::strerror(errno);
    return false;
  }
  return true;
}

bool write_text(std::FILE* f, const std::string& text, std::string& error) {
  return write_bytes(f, {reinterpret_cast<const uint8_t*>(text.data()), text.size()}, error);
}

// Writes `path` ("-" is `out`) through `writer`; false with a message naming
// `input` when it could not.
bool write_file(const std::string& path, const std::string& input, const Writer& writer,
                std::FILE* out, std::FILE* err) {
  std::string reason;
  if (path == "-") {
    if (!writer(out, reason) || std::fflush(out) != 0 || std::ferror(out) != 0) {
      std::fprintf(err, "luimake: %s: cannot write to standard output%s%s\n", input.c_str(),
                   reason.empty() ? "" : ": ", reason.c_str());
      return false;
    }
    return true;
  }
  struct stat st {};
  if (input == "-" || stat(input.c_str(), &st) != 0) {
    st.st_dev = 0;
    st.st_ino = 0;
  }
  const OutputResult r = write_output(path, st, writer);
  if (r.fault != OutputFault::none) {
    std::fprintf(err, "luimake: %s: cannot write %s: %s\n", input.c_str(), path.c_str(),
                 r.fault == OutputFault::is_input ? "it is the picture itself" : r.reason.c_str());
    return false;
  }
  return true;
}

// The name a C header gives an array: --name, or the output file's.
std::string array_name(const Options& o, const std::string& lui_path) {
  return o.name.empty() ? c_array_name(fs::path(lui_path).filename().string()) : o.name;
}

// Writes what a converted picture asked for; false when any write failed.
bool write_outputs(const Plan& p, const Options& o, const Converted& c, std::FILE* out,
                   std::FILE* err) {
  const std::string lui_name = p.lui == "-" ? output_name(p.input, o, ".lui") : p.lui;
  bool ok = write_file(
      p.lui, p.input, [&](std::FILE* f, std::string& e) { return write_bytes(f, c.lui, e); }, out,
      err);
  if (ok && !p.header.empty()) {
    const std::string text =
        c_header(c.lui, fs::path(lui_name).filename().string(), array_name(o, lui_name));
    ok = write_file(
        p.header, p.input, [&](std::FILE* f, std::string& e) { return write_text(f, text, e); },
        out, err);
  }
  if (ok && !p.png.empty()) {
    ok = write_file(
        p.png, p.input,
        [&](std::FILE* f, std::string& e) {
          return write_png(f, c.levels, c.width, c.height, 1, e);
        },
        out, err);
  }
  return ok;
}

// --compare: the sheet of one picture through every quantizer, then the
// same figures as a table on `out`.
int run_compare(const Plan& p, const Options& o, std::vector<uint8_t> bytes, std::FILE* out,
                std::FILE* err) {
  std::string error;
  Comparison c;
  std::vector<uint8_t> png;
  if ((p.input != "-" && !read_whole(p.input, nullptr, bytes, error)) ||
      !compare_picture(bytes, o.settings, c, error) || !contact_sheet(c, png, error)) {
    std::fprintf(err, "luimake: %s: %s\n", p.input.c_str(), error.c_str());
    return 1;
  }
  if (!write_file(
          p.sheet, p.input, [&](std::FILE* f, std::string& e) { return write_bytes(f, png, e); },
          out, err)) {
    return 1;
  }
  if (!o.quiet) {
    std::fputs(comparison_table(c, p.input).c_str(), out);
    std::fprintf(err, "%s -> %s: %dx%d, %zu quantizers\n", p.input.c_str(), p.sheet.c_str(),
                 c.width, c.height, c.rows.size());
  }
  return 0;
}

// The progress bar of a batch on a terminal, drawn on the last line.
struct Progress {
  std::FILE* err;
  bool shown;
  std::size_t total;

  void clear() const {
    if (shown) {
      std::fputs("\r\033[K", err);
    }
  }
  void draw(std::size_t done) const {
    if (!shown) {
      return;
    }
    constexpr std::size_t kWidth = 40;
    const std::size_t filled = done * kWidth / total;
    std::fprintf(err, "\r[%s%s] %zu/%zu", std::string(filled, '#').c_str(),
                 std::string(kWidth - filled, '.').c_str(), done, total);
    std::fflush(err);
  }
};

// Converts the pictures on `jobs` threads, and hands each result, in the
// order given, to `take` on this thread.
template <class Take>
void convert_all(const Options& o, const std::vector<uint8_t>& stdin_bytes, int jobs, Take take) {
  const std::size_t n = o.files.size();
  std::vector<Result> results(n);
  std::mutex m;
  std::condition_variable ready;
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t i; (i = next++) < n;) {
      Result r;
      std::vector<uint8_t> bytes;
      const std::string& name = o.files[i];
      if (name == "-") {
        bytes = stdin_bytes;
      }
      r.ok = (name == "-" || read_whole(name, nullptr, bytes, r.error)) &&
             convert_picture(bytes, o.settings, r.converted, r.error);
      r.done = true;
      const std::lock_guard lock(m);
      results[i] = std::move(r);
      ready.notify_all();
    }
  };
  std::vector<std::thread> threads;
  threads.reserve(static_cast<std::size_t>(jobs));
  for (int t = 0; t < jobs; ++t) {
    threads.emplace_back(work);
  }
  for (std::size_t i = 0; i < n; ++i) {
    Result r;
    {
      std::unique_lock lock(m);
      ready.wait(lock, [&] { return results[i].done; });
      r = std::move(results[i]);
    }
    take(i, r);
  }
  for (std::thread& t : threads) {
    t.join();
  }
}

}  // namespace

int luimake_main(std::span<const char* const> args, std::FILE* in, std::FILE* out, std::FILE* err) {
  const Parsed parsed = parse_args(args, out, err);
  if (parsed.exit_now) {
    return parsed.status;
  }
  const Options& o = parsed.options;
  const std::vector<Plan> plans = plan_outputs(o);
  if (const std::string clash = output_clash(plans, o); !clash.empty()) {
    return usage_error(err, clash + "; nothing was written");
  }
  if (!o.out_dir.empty() && !fs::is_directory(o.out_dir)) {
    return usage_error(err, "--out-dir " + o.out_dir + " is not a directory");
  }
  for (const Plan& p : plans) {
    if (p.lui == "-" && isatty(fileno(out)) != 0) {
      return usage_error(err, "a .lui file is not for a terminal: give -o FILE or --out-dir");
    }
  }
  std::string error;
  if (!start_library(error)) {
    std::fprintf(err, "luimake: cannot start libvips: %s\n", error.c_str());
    return 1;
  }
  std::vector<uint8_t> stdin_bytes;
  if (std::find(o.files.begin(), o.files.end(), "-") != o.files.end() &&
      !read_whole("-", in, stdin_bytes, error)) {
    std::fprintf(err, "luimake: -: %s\n", error.c_str());
    return 1;
  }
  if (o.compare) {
    return run_compare(plans[0], o, std::move(stdin_bytes), out, err);
  }
  const std::size_t n = o.files.size();
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  const int jobs = static_cast<int>(std::min<std::size_t>(n, o.jobs > 0 ? o.jobs : cores));
  const Progress progress{err, n > 1 && !o.quiet && isatty(fileno(err)) != 0, n};

  bool all_ok = true;
  std::vector<std::vector<uint8_t>> frames;
  std::vector<std::string> frame_names;
  convert_all(o, stdin_bytes, jobs, [&](std::size_t i, Result& r) {
    const Plan& p = plans[i];
    progress.clear();
    if (!r.ok) {
      std::fprintf(err, "luimake: %s: %s\n", p.input.c_str(), r.error.c_str());
      all_ok = false;
    } else if (!o.frames.empty()) {
      frame_names.push_back(fs::path(output_name(p.input, o, ".lui")).filename().string());
      frames.push_back(std::move(r.converted.lui));
    } else if (!write_outputs(p, o, r.converted, out, err)) {
      all_ok = false;
    } else if (!o.quiet) {
      const Converted& c = r.converted;
      std::fprintf(err, "%s -> %s: %dx%d, %s, %s, %zu bytes\n", p.input.c_str(),
                   p.lui == "-" ? "standard output" : p.lui.c_str(), c.width, c.height,
                   std::string(o.settings.quantizer->name).c_str(), method_option(c.method),
                   c.lui.size());
    }
    progress.draw(i + 1);
  });
  progress.clear();
  if (!o.frames.empty()) {
    if (!all_ok) {
      std::fprintf(err, "luimake: %s not written: not every picture converted\n", o.frames.c_str());
      return 1;
    }
    std::vector<CFrame> list;
    for (std::size_t i = 0; i < frames.size(); ++i) {
      list.push_back({frame_names[i], frames[i]});
    }
    const std::string stem = fs::path(o.frames).stem().string();
    const std::string table = !o.name.empty()                   ? o.name
                              : o.frames == "-" || stem.empty() ? std::string("frames")
                                                                : c_identifier(stem);
    const std::string text = c_frames_header(list, table);
    if (!write_file(
            o.frames, "--frames",
            [&](std::FILE* f, std::string& e) { return write_text(f, text, e); }, out, err)) {
      return 1;
    }
    if (!o.quiet) {
      std::fprintf(err, "%zu pictures -> %s\n", frames.size(),
                   o.frames == "-" ? "standard output" : o.frames.c_str());
    }
  }
  return all_ok ? 0 : 1;
}

}  // namespace graypak
