// luimake's options: the help text and the parsing, which reads the core's
// tables for every named choice (--fit, --gravity, --resize, --gray, -q,
// --light, --method), and the panel's grays (--levels).
#include "luimake/options.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <functional>
#include <string_view>
#include <utility>

#include "cli/args.h"
#include "core/c_export.h"
#include "core/pixels/panel.h"
#include "luimake/panels.h"

#ifndef LUIMAKE_VERSION
// The version --version prints, unless the build defines LUIMAKE_VERSION itself.
#define LUIMAKE_VERSION "2.2"
#endif

namespace graypak {

namespace {

// The upper bound -j accepts, the same 256 its message names.
constexpr int kMaxJobs = 256;

// The --help text: fixed lines, with each named choice listed from the core's own tables, so an
// option added to a table shows up here without editing the text.
std::string usage() {
  // The rows of a list under an option: "    NAME         what it is for".
  const auto rows = [](const auto& table) {
    // Each name is padded (or cut) to 12 characters, so "diffuse" becomes "diffuse     " and the
    // descriptions line up in one column.
    std::string text;
    for (const auto& row : table) {
      std::string name(row.name);
      name.resize(12, ' ');
      text += "    " + name + " " + std::string(row.good_for) + "\n";
    }
    return text;
  };
  return "Usage: luimake [options] PICTURE...\n"
         "Make NAME.lui of each picture (PNG, JPEG, GIF, BMP, PNM, WebP, TIFF; - is stdin)\n"
         "for a four-gray panel, beside it or in --out-dir (a big one: bands, NAME.bands).\n"
         "\n"
         "  --size WxH     the panel (default: its own size, else the largest in 320x240)\n"
         "  --panel NAME   a panel's RAM size and turn (--list-panels; --panels FILE)\n"
         "  --fit MODE     " +
         choice_list(kFits) + "\n" + "  --gravity G    what cover keeps: " + name_list(kGravities) +
         "\n" + "  --resize R     " + name_list(kResizes) +
         " (pixel art);  --no-enlarge  never scale up\n" +
         "  --rotate DEG   turn 90, 180 or 270 degrees clockwise, after EXIF orientation\n"
         "  --background C margins, transparency: white (default), black, gray, #rrggbb\n"
         "  --gray MODE    " +
         choice_list(kGrayModes) + "\n" +
         "  --normalize    stretch the darkest and lightest 0.5% to black and white\n"
         "  --gamma G      above 1 lightens, below 1 darkens the middle grays (0.1 to 10)\n"
         "  --contrast N, --brightness N   -100 to 100;  --invert  swap light and dark\n"
         "  -q NAME        the quantizer, one of:\n" +
         rows(quantizers()) + "  --light L      the light the halftones mix in, one of:\n" +
         rows(kLights) +
         "  --levels G0,G1,G2,G3  the panel's grays, level 0 to 3 (default 255,170,85,0)\n"
         "  --method M     " +
         name_list(kMethods) + " (default: the smallest)\n" +
         "  --compare      write NAME.compare.png: every quantizer, its size, PSNR, SSIM\n"
         "  -o FILE        one picture's output, - for standard output;  --out-dir DIR\n"
         "  --c, --png     also write NAME.h (a C header), NAME.lui.png (a preview)\n"
         "  --frames FILE  every frame of each picture, one C header;  --name N  its name\n"
         "  --force        let --c and --frames replace a file luimake did not write\n"
         "  -j N           N at a time (default: one per core);  --quiet  errors only\n"
         "  --max-bytes N, --max-pixels N, --memory N  limits per file, picture, run\n"
         "Exit status: 0 all went well, 1 a picture failed (the others still converted),\n"
         "2 a usage error (nothing written).  Also: --help, --version.\n";
}

// Accepts only a whole-string decimal within [lo, hi]; `out` is left untouched on failure.
bool parse_double(std::string_view text, double lo, double hi, double& out) {
  double v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // Writing the range test as !(v >= lo && v <= hi) also refuses NaN, which fails both
  // comparisons; trailing text such as "1.5x" fails the end check.
  if (ec != std::errc() || end != text.data() + text.size() || !(v >= lo && v <= hi)) {
    return false;
  }
  out = v;
  return true;
}

// A whole number with an optional suffix K, M or G (either case) for
// `unit`, `unit`^2 or `unit`^3 of it, from 1 to 2^62.
bool parse_amount(std::string_view text, int64_t unit, int64_t& out) {
  // scale becomes unit raised to (suffix index + 1): k gives unit, m unit^2, g unit^3.
  int64_t scale = 1;
  const std::size_t suffix =
      text.empty() ? std::string_view::npos
                   : std::string_view("kmg").find(
                         static_cast<char>(std::tolower(static_cast<unsigned char>(text.back()))));
  // Example: "4M" with unit 1024 finds index 1, multiplies twice to get 1048576, and strips the M,
  // leaving "4".
  if (suffix != std::string_view::npos) {
    for (std::size_t i = 0; i <= suffix; ++i) {
      scale *= unit;
    }
    text.remove_suffix(1);
  }
  int64_t n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  // Comparing n against kMost / scale before multiplying keeps n * scale within 2^62 without
  // overflow; "4M" yields 4194304.
  constexpr int64_t kMost = int64_t{1} << 62;
  // A lone suffix such as "K" leaves empty text and is refused; zero and negative numbers are
  // refused by n < 1.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || n < 1 ||
      n > kMost / scale) {
    return false;
  }
  out = n * scale;
  return true;
}

// "WxH"; any error is a message that says which sizes work.
std::string parse_size(std::string_view text, Placement& p) {
  // The first 'x' splits the text, so "640x480" gives 640 and 480; a second 'x' lands in the
  // height and makes it fail.
  const std::size_t x = text.find('x');
  int w = 0;
  int h = 0;
  if (x == std::string_view::npos || !parse_int(text.substr(0, x), 1, 65535, w) ||
      !parse_int(text.substr(x + 1), 1, 65535, h)) {
    return "--size must be WIDTHxHEIGHT, each 1 to 65535, not '" + std::string(text) + "'";
  }
  // Two numbers in range can still be a size the panel format refuses; that message is passed
  // through as it stands.
  if (std::string m = panel_size_message(w, h); !m.empty()) {
    return m;
  }
  // The placement changes only once both checks pass.
  p.width = w;
  p.height = h;
  return "";
}

// One option that takes a value: its names, what it says when the value is
// missing or wrong, and what takes the value (false when it is wrong, unless
// it sets its own message).
struct ValueOption {
  // The long name, matched through option_value.
  std::string_view name;
  // A second name for the same option ("-q", "--jobs"), or empty when there is none.
  std::string_view alias;
  // Words for "needs ..." and "must be ..., not '...'" messages.
  std::string wants;
  // Returns false on a bad value; it may fill the string with its own message, which then replaces
  // the generic one.
  std::function<bool(std::string_view, Options&, std::string&)> take;
};

// Takes a value named in `table` into settings.*part.*field.
template <class Rows, class Owner, class Part, class Field>
auto choose(const Rows& table, Part Owner::*part, Field Part::*field) {
  // The lambda holds a reference to `table`, so the table has to outlive it; the callers pass the
  // core's named tables.
  return [&table, part, field](std::string_view v, Options& o, std::string&) {
    const auto* row = find_named(table, v);
    if (row != nullptr) {
      // Chains two member pointers: for --fit this is o.settings.placement.fit = the row's value.
      o.settings.*part.*field = row->value;
    }
    return row != nullptr;
  };
}

// The full list of value-taking options, rebuilt on every take_option call; a lookup tries them in
// this order and stops at the first one that matches.
std::vector<ValueOption> value_options() {
  // Builds a taker for a bounded number written into one ToneOptions field.
  const auto number = [](double lo, double hi, double ToneOptions::*field) {
    return [=](std::string_view v, Options& o, std::string&) {
      return parse_double(v, lo, hi, o.settings.tone.*field);
    };
  };
  // Builds a taker for a plain text field; the value is stored even when empty, but an empty value
  // is refused.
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
         // Records that --size was given, so parse_args can refuse it together with --panel.
         o.size = true;
         return m.empty();
       }},
      {"--panel", "", "a panel's name", text(&Options::panel)},
      {"--panels", "", "a file of panels",
       [](std::string_view v, Options& o, std::string&) {
         o.panel_files.emplace_back(v);
         return !v.empty();
       }},
      {"--fit", "", name_list(kFits), choose(kFits, &Settings::placement, &Placement::fit)},
      {"--gravity", "", name_list(kGravities),
       choose(kGravities, &Settings::placement, &Placement::gravity)},
      {"--resize", "", name_list(kResizes),
       choose(kResizes, &Settings::placement, &Placement::resize)},
      {"--rotate", "", "90, 180 or 270",
       [](std::string_view v, Options& o, std::string&) {
         int d = 0;
         // Only 0, 90, 180 and 270 pass: in range and a multiple of 90.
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
      {"--gamma", "", "a number from 0.1 to 10", number(kGammaMin, kGammaMax, &ToneOptions::gamma)},
      {"--contrast", "", "a number from -100 to 100",
       number(-kToneStepMax, kToneStepMax, &ToneOptions::contrast)},
      {"--brightness", "", "a number from -100 to 100",
       number(-kToneStepMax, kToneStepMax, &ToneOptions::brightness)},
      {"--quantizer", "-q", "a quantizer named in --help",
       [](std::string_view v, Options& o, std::string&) {
         const Quantizer* q = find_quantizer(v);
         if (q != nullptr) {
           o.settings.quantizer = q;
           // Marks -q as given, so --compare, which runs every quantizer, can refuse it.
           o.quantizer = true;
         }
         return q != nullptr;
       }},
      {"--light", "", name_list(kLights),
       choose(kLights, &Settings::halftone, &HalftoneOptions::light)},
      {"--levels", "", "G0,G1,G2,G3",
       [](std::string_view v, Options& o, std::string& m) {
         m = parse_levels("--levels", v, o.settings.halftone.grays);
         // Marks --levels as given, so apply_panel keeps these grays rather than the panel's
         // measured ones, whatever the order of the options.
         o.levels = true;
         return m.empty();
       }},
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
         // The value must already be a valid C identifier: c_identifier must return it unchanged.
         return !v.empty() && c_identifier(v) == v;
       }},
      {"--max-bytes", "", "a number of bytes, K, M or G of them (KiB, MiB, GiB)",
       [](std::string_view v, Options& o, std::string&) {
         int64_t n = 0;
         if (!parse_amount(v, 1024, n)) {
           return false;
         }
         // parse_amount caps the value at 2^62; the size_t cast keeps it whole only where size_t
         // is 64 bits.
         o.max_bytes = static_cast<std::size_t>(n);
         return true;
       }},
      {"--max-pixels", "", "a number of pixels, K, M or G of them (thousands, millions, billions)",
       [](std::string_view v, Options& o, std::string&) {
         // Thousands here, not KiB: "2M" means 2000000 pixels.
         return parse_amount(v, 1000, o.settings.max_pixels);
       }},
      {"--memory", "", "a number of bytes, K, M or G of them (KiB, MiB, GiB)",
       [](std::string_view v, Options& o, std::string&) {
         return parse_amount(v, 1024, o.memory);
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
  // Returns -1 to keep scanning, 0 after --help or --version, or the usage-error status.
  const std::string_view a = args[i];
  if (a == "--help") {
    std::fputs(usage().c_str(), out);
    return 0;
  }
  if (a == "--version") {
    std::fputs("luimake " LUIMAKE_VERSION "\n", out);
    return 0;
  }
  // Plain switches are tried before the value options, so "--c" never reaches the attached-value
  // check below.
  const std::pair<std::string_view, bool Options::*> flags[] = {
      {"--c", &Options::c_header},      {"--png", &Options::png},
      {"--compare", &Options::compare}, {"--force", &Options::force},
      {"--quiet", &Options::quiet},     {"--list-panels", &Options::list_panels}};
  for (const auto& [flag, field] : flags) {
    if (a == flag) {
      o.*field = true;
      return -1;
    }
  }
  // The conditional picks which member gets the assignment.
  if (a == "--normalize" || a == "--invert") {
    (a == "--invert" ? o.settings.tone.invert : o.settings.tone.normalize) = true;
    return -1;
  }
  if (a == "--no-enlarge") {
    o.settings.placement.enlarge = false;
    return -1;
  }
  // option_value reports whether this option is absent, given with a value, or given without one;
  // the alias is tried only when the long name is absent.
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
    // The name was matched but no value followed.
    if (given == OptionValue::missing) {
      return usage_error(err, kLuimake, std::string(a) + " needs " + std::string(v.wants));
    }
    if (given == OptionValue::given) {
      std::string message;
      if (!v.take(value, o, message)) {
        return usage_error(err, kLuimake,
                           message.empty()
                               ? std::string(v.name) + " must be " + std::string(v.wants) +
                                     ", not '" + std::string(value) + "'"
                               : message);
      }
      return -1;
    }
  }
  // Reached when no flag and no value option matched.
  return usage_error(err, kLuimake, "unknown option '" + std::string(a) + "'");
}

// What a panel stored as bands cannot go with, as a usage error; empty when
// the panel is not stored as bands or nothing stands in the way.
std::string bands_refusal(const Options& o) {
  // With no --size or --panel the width is still 0, so a default size is never refused here; one
  // band means a single .lui file.
  const Placement& p = o.settings.placement;
  if (p.width == 0 || band_heights(p.width, p.height).size() < 2) {
    return "";
  }
  const std::string size = std::to_string(p.width) + "x" + std::to_string(p.height);
  // A frame's bands would need a table of tables, which neither luidec nor
  // the frames header has: each picture's bands go into a header of their own.
  if (!o.frames.empty()) {
    return "--frames takes a panel one .lui file holds (at most 262140 pixels); " + size +
           " is stored as bands of .lui files (--c writes their header)";
  }
  // Output goes to standard output with "-o -", or when a picture read from "-" has neither -o nor
  // --out-dir; --compare writes its sheet to a file, so it is exempt.
  const bool to_stdout =
      !o.compare &&
      (o.path == "-" || (o.path.empty() && o.out_dir.empty() &&
                         std::find(o.files.begin(), o.files.end(), "-") != o.files.end()));
  if (to_stdout) {
    return size + " is stored as bands, several files: not on standard output (give -o NAME " +
           "or --out-dir)";
  }
  return "";
}

}  // namespace

// Runs in two passes: every option is taken first, then the combinations are checked, so the order
// of options on the line does not matter.
Parsed parse_args(std::span<const char* const> args, std::FILE* out, std::FILE* err) {
  Parsed p;
  Options& o = p.options;
  // Marks an immediate exit with `status` and returns the result as it stands.
  const auto stop = [&](int status) {
    p.exit_now = true;
    p.status = status;
    return p;
  };
  // scan_args hands each option to take_option and collects the rest as pictures; any status of 0
  // or more ends the run before any check.
  if (const int status =
          scan_args(args, o.files,
                    [&](auto all, std::size_t& i) { return take_option(all, i, o, out, err); });
      status >= 0) {
    return stop(status);
  }
  // The table is loaded only when a panel is named or listed; a missing or unreadable file is a
  // usage error even for --list-panels.
  if (o.list_panels || !o.panel.empty()) {
    if (!o.panel.empty() && o.size) {
      return stop(usage_error(err, kLuimake, "--panel gives the size: not with --size"));
    }
    std::vector<Panel> table;
    std::string error;
    if (!load_panels(o.panel_files, table, error)) {
      return stop(usage_error(err, kLuimake, error));
    }
    // --list-panels exits 0 right after printing, so it needs no picture.
    if (o.list_panels) {
      std::fputs(panel_list(table).c_str(), out);
      return stop(0);
    }
    const Panel* panel = find_panel(table, o.panel);
    if (panel == nullptr) {
      return stop(usage_error(
          err, kLuimake,
          unknown_panel_message(table, o.panel) + " (luimake --list-panels shows them all)"));
    }
    // A panel can be in the table and still be refused; panel_list shows the same wording beside
    // it.
    if (const std::string refused = panel_refusal(*panel); !refused.empty()) {
      return stop(usage_error(err, kLuimake, refused));
    }
    // Applied after every option is parsed, so the panel's turn works with --rotate and --gravity
    // and o.levels is known.
    apply_panel(*panel, o.levels, o.settings);
  } else if (!o.panel_files.empty()) {
    return stop(usage_error(err, kLuimake, "--panels goes with --panel or --list-panels"));
  }
  if (o.files.empty()) {
    return stop(usage_error(err, kLuimake, "no picture given"));
  }
  if (!o.path.empty() && o.files.size() > 1) {
    return stop(usage_error(err, kLuimake, "-o takes a single picture; use --out-dir for several"));
  }
  if (!o.frames.empty() && (!o.path.empty() || o.c_header || o.png)) {
    return stop(
        usage_error(err, kLuimake, "--frames writes only the header: not with -o, --c or --png"));
  }
  if (!o.name.empty() && !o.c_header && o.frames.empty()) {
    return stop(usage_error(err, kLuimake, "--name goes with --c or --frames"));
  }
  if (o.force && !o.c_header && o.frames.empty()) {
    return stop(usage_error(err, kLuimake, "--force goes with --c or --frames"));
  }
  if (o.compare && (o.files.size() > 1 || o.quantizer || o.c_header || o.png || !o.frames.empty() ||
                    o.path == "-")) {
    return stop(usage_error(err, kLuimake,
                            "--compare takes a single picture, runs every quantizer and writes "
                            "only the sheet to a file: not with -q, --c, --png, --frames or -o -"));
  }
  // Counting "-" catches "luimake - -", which would read stdin twice.
  if (std::count(o.files.begin(), o.files.end(), "-") > 1) {
    return stop(usage_error(err, kLuimake, "standard input can be read only once"));
  }
  // Run last, once the size is final: a panel may have set it, and the -o, --out-dir and --compare
  // choices are all known.
  if (const std::string m = bands_refusal(o); !m.empty()) {
    return stop(usage_error(err, kLuimake, m));
  }
  // Every frame of each picture is decoded only when --frames asks for one header of them all.
  o.settings.every_frame = !o.frames.empty();
  return p;
}

}  // namespace graypak
