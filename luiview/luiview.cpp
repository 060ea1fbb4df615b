// The luiview run: reads the arguments, checks each .lui file with the strict
// decoder (and each band table with its bands), prints its summary line and
// writes its preview without ever leaving a partial file or overwriting the
// input.
#include "luiview/luiview.h"

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "cli/args.h"
#include "cli/input.h"
#include "cli/names.h"
#include "cli/output_file.h"
#include "cli/preview.h"
#include "core/bands.h"
#include "core/codec/decode.h"

#ifndef LUIVIEW_VERSION
#define LUIVIEW_VERSION "2.2"
#endif

namespace graypak {

namespace {

constexpr const char* kLuiview = "luiview";
// The largest valid .lui file: the header and a 16-bit payload length. One
// byte more is read so that a longer file still fails the length check.
constexpr std::size_t kMaxLuiFile = kHeaderSize + 0xFFFF;

constexpr const char* kUsage =
    "Usage: luiview [options] FILE.lui...\n"
    "Check .lui files and write a preview of each beside it: FILE.lui.png by default.\n"
    "A band table (NAME.bands, as luimake writes for a large panel) is checked with\n"
    "its bands and previewed as one picture.\n"
    "\n"
    "Options:\n"
    "  --check      check only, write nothing\n"
    "  --bmp        write FILE.lui.bmp, an uncompressed 24-bit BMP, instead\n"
    "  --c          write FILE.h, the file as a C array, instead (NAME.h of a band\n"
    "               table, its bands and the table); with -o and several files, one\n"
    "               header holding them all as a table of frames\n"
    "  --name NAME  the C array's name (default: the file's, or the header's)\n"
    "  --force      let --c replace a file luiview or luimake did not write\n"
    "  --scale N    enlarge the PNG or BMP preview N times (1 to 8)\n"
    "  --levels G0,G1,G2,G3\n"
    "               show the levels as the grays the panel shows, measured, lightest\n"
    "               first (default: the PNG holds the levels, the BMP 255,170,85,0)\n"
    "  -o PATH      write the preview to PATH (a single FILE, or --c); - is\n"
    "               standard output\n"
    "  --help       show this help and exit\n"
    "  --version    show the version and exit\n"
    "\n"
    "Exit status: 0 when every file was fine, 1 when a file was malformed or could\n"
    "not be read or written, 2 for a usage error.\n";

enum class Output : uint8_t { png, bmp, c_header, none };

struct Options {
  Output output = Output::png;
  bool output_chosen = false;
  bool force = false;  // --force: replace a header of the user's
  int scale = 1;
  LevelGrays grays = kUsualGrays;  // --levels
  bool levels = false;
  std::string path;  // -o
  std::string name;  // --name
  std::vector<std::string> files;
};

// What parsing the arguments leads to: a run over the files, or an immediate
// exit with this status.
struct Parsed {
  Options options;
  bool exit_now = false;
  int status = 0;
};

// Takes the option at args[i] (and its value, moving i past it) into `o`.
// Returns -1 to go on, or the status to exit with at once.
int take_option(std::span<const char* const> args, std::size_t& i, Options& o, std::FILE* out,
                std::FILE* err) {
  const std::string_view a = args[i];
  std::string_view value;
  if (a == "--help") {
    std::fputs(kUsage, out);
    return 0;
  }
  if (a == "--version") {
    std::fputs("luiview " LUIVIEW_VERSION "\n", out);
    return 0;
  }
  if (a == "--check" || a == "--bmp" || a == "--c") {
    const Output chosen = a == "--check" ? Output::none
                          : a == "--bmp" ? Output::bmp
                                         : Output::c_header;
    if (o.output_chosen && o.output != chosen) {
      return usage_error(err, kLuiview, "--check, --bmp and --c exclude one another");
    }
    o.output = chosen;
    o.output_chosen = true;
    return -1;
  }
  if (a == "--force") {
    o.force = true;
    return -1;
  }
  switch (option_value(args, i, "--scale", value)) {
    case OptionValue::missing:
      return usage_error(err, kLuiview, "--scale needs a number from 1 to 8");
    case OptionValue::given:
      if (!parse_int(value, 1, kMaxScale, o.scale)) {
        return usage_error(
            err, kLuiview,
            "--scale must be a number from 1 to 8, not '" + std::string(value) + "'");
      }
      return -1;
    case OptionValue::absent:
      break;
  }
  switch (option_value(args, i, "--levels", value)) {
    case OptionValue::missing:
      return usage_error(err, kLuiview, "--levels needs four grays G0,G1,G2,G3");
    case OptionValue::given:
      if (const std::string m = parse_levels("--levels", value, o.grays); !m.empty()) {
        return usage_error(err, kLuiview, m);
      }
      o.levels = true;
      return -1;
    case OptionValue::absent:
      break;
  }
  switch (option_value(args, i, "--name", value)) {
    case OptionValue::missing:
      return usage_error(err, kLuiview, "--name needs a C identifier");
    case OptionValue::given:
      if (value.empty() || c_identifier(value) != value) {
        return usage_error(err, kLuiview,
                           "--name must be a C identifier, not '" + std::string(value) + "'");
      }
      o.name = value;
      return -1;
    case OptionValue::absent:
      break;
  }
  if (a == "-o") {
    if (i + 1 == args.size() || *args[i + 1] == '\0') {
      return usage_error(err, kLuiview, "-o needs a path");
    }
    o.path = args[++i];
    return -1;
  }
  return usage_error(err, kLuiview, "unknown option '" + std::string(a) + "'");
}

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
    return stop(usage_error(err, kLuiview, "no input file"));
  }
  if (!o.path.empty() && o.files.size() > 1 && o.output != Output::c_header) {
    return stop(usage_error(err, kLuiview, "-o takes a single input file, or several with --c"));
  }
  if (!o.name.empty() && o.output != Output::c_header) {
    return stop(usage_error(err, kLuiview, "--name goes with --c"));
  }
  if (o.force && o.output != Output::c_header) {
    return stop(usage_error(err, kLuiview, "--force goes with --c"));
  }
  if (o.output != Output::none && !o.path.empty()) {
    const OutputKind kind = o.output == Output::c_header ? OutputKind::c_header
                            : o.output == Output::bmp    ? OutputKind::bmp
                                                         : OutputKind::png;
    const NameCheck c = check_output_name("-o", o.path, kind);
    if (c.fit == NameFit::contradicts) {
      return stop(usage_error(err, kLuiview, c.message));
    }
    if (c.fit == NameFit::warn) {
      std::fprintf(err, "luiview: warning: %s\n", c.message.c_str());
    }
  }
  if (o.levels && (o.output == Output::c_header || o.output == Output::none)) {
    return stop(usage_error(err, kLuiview, "--levels goes with a PNG or BMP preview"));
  }
  return p;
}

// A header that would replace a file of the user's, unless --force: the
// refusal, one line; empty when there is none. Every header is checked
// before any file is read, so a refused run writes nothing.
std::string users_file(const Options& o) {
  if (o.output != Output::c_header || o.force) {
    return "";
  }
  std::vector<std::string> headers;
  if (!o.path.empty()) {
    headers.push_back(o.path);
  } else {
    for (const std::string& name : o.files) {
      headers.push_back(header_name(name));
    }
  }
  for (const std::string& h : headers) {
    if (replaces_users_file(h)) {
      return users_file_refusal(h);
    }
  }
  return "";
}

// Writes `path` ("-" is `out`) through `writer`, never over one of the
// `inputs`; false, with a message that names `name`, when it could not.
bool write_not_over(const std::string& path, std::span<const struct stat> inputs,
                    const Writer& writer, std::FILE* out, const std::string& name, std::FILE* err) {
  struct stat st {};
  const bool exists = path != "-" && stat(path.c_str(), &st) == 0;
  for (const struct stat& input : inputs) {
    if (exists && st.st_dev == input.st_dev && st.st_ino == input.st_ino) {
      std::fprintf(err, "luiview: %s: cannot write %s: it is %s input file\n", name.c_str(),
                   path.c_str(), inputs.size() == 1 ? "the" : "an");
      return false;
    }
  }
  const Outputs outputs{kLuiview, out, err, "it is the input file", {.sync = true}};
  return write_to(outputs, path, name, inputs[0], writer);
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
  const std::size_t packed = image.levels.size() / 4;
  std::fprintf(out, ", %zu %s (%.1f%% of %zu)\n", payload, payload == 1 ? "byte" : "bytes",
               100.0 * static_cast<double>(payload) / static_cast<double>(packed), packed);
}

// A file that passed the check: a .lui file, or a band table whose bands
// did.
struct Checked {
  std::string name;
  std::vector<uint8_t> bytes;
  struct stat st {};
  bool table = false;
  BandTable bands_table;                         // a table's, as read
  std::vector<std::vector<uint8_t>> band_bytes;  // its bands' files, as checked
  std::vector<struct stat> bands;                // a table's bands, which no preview may replace
};

// The C header of a checked file: the .lui file's, or a table's bands'.
std::string checked_header(const Checked& c, const std::string& array) {
  if (!c.table) {
    return lui_c_header(c.bytes, c.name, array);
  }
  std::vector<CBand> bands;
  bands.reserve(c.band_bytes.size());
  for (std::size_t i = 0; i < c.band_bytes.size(); ++i) {
    const BandEntry& b = c.bands_table.bands[i];
    bands.push_back({b.file, c.band_bytes[i], static_cast<uint16_t>(b.y)});
  }
  return lui_bands_header(bands, c.bands_table.width, c.bands_table.height, c.name, array);
}

// A preview to write: its name unless -o gives one, and what writes it.
struct Preview {
  std::string path;
  Writer writer;
};

// The preview of a checked file in the chosen format; `levels` and `c`
// must outlive the writer.
Preview make_preview(const Options& o, const std::string& name, const LuiImage& image,
                     std::span<const uint8_t> levels, const Checked& c) {
  const int w = image.width;
  const int h = image.height;
  const int scale = o.scale;
  const LevelGrays grays = o.grays;
  if (o.output == Output::bmp) {
    return {preview_name(name, ".bmp"), [=](std::FILE* f, std::string& e) {
              return write_bytes(f, bmp_bytes(levels, w, h, scale, grays), e);
            }};
  }
  if (o.output == Output::c_header) {
    const std::string array = o.name;
    return {header_name(name), [=, &c](std::FILE* f, std::string& e) {
              return write_text(f, checked_header(c, array), e);
            }};
  }
  return {preview_name(name, ".png"), [=](std::FILE* f, std::string& e) {
            return write_shown_png(f, levels, w, h, scale, grays, e);
          }};
}

// Writes the preview of a checked file (or band table, whose bands are among
// `inputs` too); false when it could not be written.
bool write_preview(const std::string& name, const Options& o, std::span<const struct stat> inputs,
                   const LuiImage& image, const Checked& c, std::FILE* out, std::FILE* err) {
  if (o.output == Output::bmp && bmp_size(image.width, image.height, o.scale) > UINT32_MAX) {
    std::fprintf(err, "luiview: %s: %dx%d scaled %d times is too large for a BMP file\n",
                 name.c_str(), image.width, image.height, o.scale);
    return false;
  }
  const Preview preview = make_preview(o, name, image, image.levels, c);
  return write_not_over(o.path.empty() ? preview.path : o.path, inputs, preview.writer, out, name,
                        err);
}

// Checks the band table `c` (its bytes read up to the size of a .lui file)
// with its bands, found beside it; joins their levels into `image` and
// prints the table's summary. False after a message naming the table, the
// line and the band at fault.
bool check_table(Checked& c, const Options& o, LuiImage& image, std::FILE* out, std::FILE* err) {
  std::string error;
  BandTable table;
  const bool read = read_input(c.name, kMaxBandTableBytes + 1, c.bytes, c.st, error);
  if (read && c.bytes.size() > kMaxBandTableBytes) {
    error =
        "more than the " + std::to_string(kMaxBandTableBytes >> 20) + " MiB a band table may have";
  }
  if (!error.empty() ||
      !read_band_table({reinterpret_cast<const char*>(c.bytes.data()), c.bytes.size()}, table,
                       error)) {
    std::fprintf(err, "luiview: %s: %s\n", c.name.c_str(), error.c_str());
    return false;
  }
  const std::filesystem::path dir = std::filesystem::path(c.name).parent_path();
  std::vector<std::vector<uint8_t>>& bytes = c.band_bytes;
  bytes.assign(table.bands.size(), {});
  std::vector<BandFile> files(table.bands.size());
  c.bands.resize(table.bands.size());
  for (std::size_t i = 0; i < table.bands.size(); ++i) {
    if (read_input((dir / table.bands[i].file).string(), kMaxLuiFile + 1, bytes[i], c.bands[i],
                   files[i].error)) {
      files[i].bytes = bytes[i];
    }
  }
  JoinedBands joined;
  if (!join_bands(table, files, joined, error)) {
    std::fprintf(err, "luiview: %s: %s\n", c.name.c_str(), error.c_str());
    return false;
  }
  // "photo.bands: 800x480 in 2 bands, 78149 bytes (40.7% of 96000)"
  std::FILE* summary = o.path == "-" ? err : out;
  const std::size_t packed = joined.levels.size() / 4;
  std::fprintf(summary, "%s: %dx%d in %zu bands, %zu bytes (%.1f%% of %zu)\n", c.name.c_str(),
               joined.width, joined.height, table.bands.size(), joined.payload,
               100.0 * static_cast<double>(joined.payload) / static_cast<double>(packed), packed);
  std::fflush(summary);
  image.width = joined.width;
  image.height = joined.height;
  image.levels = std::move(joined.levels);
  c.table = true;
  c.bands_table = std::move(table);
  return true;
}

// Checks one file and prints its summary (to `err` when the preview goes to
// standard output); false when it is malformed or cannot be read.
bool check_one(const std::string& name, const Options& o, Checked& c, LuiImage& image,
               std::FILE* out, std::FILE* err) {
  std::string error;
  c.name = name;
  if (!read_input(name, kMaxLuiFile + 1, c.bytes, c.st, error)) {
    std::fprintf(err, "luiview: %s: %s\n", name.c_str(), error.c_str());
    return false;
  }
  if (looks_like_band_table(c.bytes)) {
    return check_table(c, o, image, out, err);
  }
  LuiDecode decoded = decode_lui(c.bytes);
  if (decoded.error != LuiError::none) {
    std::fprintf(err, "luiview: %s: %s\n", name.c_str(), lui_error_message(decoded).c_str());
    return false;
  }
  std::FILE* summary = o.path == "-" ? err : out;
  print_summary(summary, name, decoded.image, c.bytes.size() - kHeaderSize);
  std::fflush(summary);
  image = std::move(decoded.image);
  return true;
}

// The frames of every checked file in one C header, written only when every
// file was good: a table with a frame missing would shift the others.
bool write_frames(const Options& o, const std::vector<Checked>& checked, bool all_ok,
                  std::FILE* out, std::FILE* err) {
  if (!all_ok) {
    std::fprintf(err, "luiview: %s not written: not every file is a good .lui file\n",
                 o.path.c_str());
    return false;
  }
  std::vector<CFrame> frames;
  std::vector<struct stat> inputs;
  for (const Checked& c : checked) {
    frames.push_back({c.name, c.bytes});
    inputs.push_back(c.st);
  }
  const std::string text = lui_frames_header(frames, o.path, o.name);
  const Writer writer = [&](std::FILE* f, std::string& e) { return write_text(f, text, e); };
  return write_not_over(o.path, inputs, writer, out, o.path, err);
}

}  // namespace

int run_luiview(std::span<const char* const> args, std::FILE* out, std::FILE* err) {
  const Parsed p = parse_args(args, out, err);
  if (p.exit_now) {
    return p.status;
  }
  const Options& o = p.options;
  if (const std::string refusal = users_file(o); !refusal.empty()) {
    std::fprintf(err, "luiview: %s\n", refusal.c_str());
    return kUsageError;
  }
  const bool frames = o.output == Output::c_header && !o.path.empty() && o.files.size() > 1;
  bool all_ok = true;
  std::vector<Checked> checked;
  for (const std::string& name : o.files) {
    Checked c;
    LuiImage image;
    if (!check_one(name, o, c, image, out, err)) {
      all_ok = false;
    } else if (c.table && frames) {
      std::fprintf(err, "luiview: %s: a header of frames takes .lui files, not a band table\n",
                   name.c_str());
      all_ok = false;
    } else if (frames) {
      checked.push_back(std::move(c));
    } else if (o.output != Output::none) {
      std::vector<struct stat> inputs = {c.st};
      inputs.insert(inputs.end(), c.bands.begin(), c.bands.end());
      all_ok = write_preview(name, o, inputs, image, c, out, err) && all_ok;
    }
  }
  if (frames) {
    all_ok = write_frames(o, checked, all_ok, out, err) && all_ok;
  }
  return all_ok ? 0 : 1;
}

}  // namespace graypak
