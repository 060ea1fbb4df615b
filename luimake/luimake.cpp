// The luimake run, in the order of its data: the options, the plan of every
// output, the pictures read and converted on all cores, and each result
// written, in the order given, through a temporary file renamed into place.
#include "luimake/luimake.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "cli/args.h"
#include "cli/input.h"
#include "cli/names.h"
#include "cli/output_file.h"
#include "cli/preview.h"
#include "core/bands.h"
#include "luimake/batch.h"
#include "luimake/compare.h"
#include "luimake/options.h"
#include "luimake/plan.h"

namespace graypak {

namespace {

namespace fs = std::filesystem;

// Writes `path` ("-" is `out`) through `writer`, never over the picture
// `input` it was made from; false after a message that names `input`.
bool write_file(const std::string& path, const std::string& input, const Writer& writer,
                std::FILE* out, std::FILE* err) {
  struct stat st {};
  if (input == "-" || stat(input.c_str(), &st) != 0) {
    st.st_dev = 0;
    st.st_ino = 0;
  }
  const Outputs outputs{kLuimake, out, err, "it is the picture itself", {}};
  return write_to(outputs, path, input, st, writer);
}

// Writes a picture's bands, then their table, which so never names a band
// that is not there; false when any write failed.
bool write_bands(const Plan& p, const Converted& c, std::FILE* out, std::FILE* err) {
  for (std::size_t i = 0; i < p.bands.size(); ++i) {
    const std::vector<uint8_t>& lui = c.bands[i].lui;
    if (!write_file(
            p.bands[i], p.input,
            [&](std::FILE* f, std::string& e) { return write_bytes(f, lui, e); }, out, err)) {
      return false;
    }
  }
  const std::string stem = fs::path(p.table).stem().string();
  const std::string text = band_table_text(band_table(c.width, c.height, stem));
  return write_file(
      p.table, p.input, [&](std::FILE* f, std::string& e) { return write_text(f, text, e); }, out,
      err);
}

// The C header of a picture's bands, named as their table names them.
std::string bands_header(const Plan& p, const Options& o, const Converted& c) {
  const BandTable table = band_table(c.width, c.height, fs::path(p.table).stem().string());
  std::vector<CBand> bands;
  bands.reserve(c.bands.size());
  for (std::size_t i = 0; i < c.bands.size(); ++i) {
    bands.push_back({table.bands[i].file, c.bands[i].lui, static_cast<uint16_t>(c.bands[i].y)});
  }
  return lui_bands_header(bands, c.width, c.height, p.table, o.name);
}

// Writes what a converted picture asked for; false when any write failed.
bool write_outputs(const Plan& p, const Options& o, const Converted& c, std::FILE* out,
                   std::FILE* err) {
  const Made& made = c.made;
  bool ok =
      p.bands.empty()
          ? write_file(
                p.lui, p.input,
                [&](std::FILE* f, std::string& e) { return write_bytes(f, made.lui, e); }, out, err)
          : write_bands(p, c, out, err);
  if (ok && !p.header.empty()) {
    const std::string text =
        p.bands.empty() ? lui_c_header(made.lui, p.lui_name, o.name) : bands_header(p, o, c);
    ok = write_file(
        p.header, p.input, [&](std::FILE* f, std::string& e) { return write_text(f, text, e); },
        out, err);
  }
  if (ok && !p.png.empty()) {
    ok = write_file(
        p.png, p.input,
        [&](std::FILE* f, std::string& e) {
          return write_shown_png(f, made.levels, c.width, c.height, 1, o.settings.halftone.grays,
                                 e);
        },
        out, err);
  }
  return ok;
}

// Says that a picture's frames after the first were not converted, when it
// has any: an output of one picture takes one frame.
void warn_frames(const std::string& input, int frames, std::FILE* err) {
  if (frames > 1) {
    std::fprintf(err,
                 "luimake: %s: %d frames; only the first is converted (--frames keeps them all)\n",
                 input.c_str(), frames);
  }
}

// --compare: the sheet of one picture through every quantizer, then the
// same figures as a table on `out`.
int run_compare(const Plan& p, const Options& o, const Settings& settings, std::FILE* in,
                std::FILE* out, std::FILE* err) {
  std::string error;
  std::vector<uint8_t> bytes;
  Comparison c;
  Sheet sheet;
  if (!read_picture(p.input, fileno(in), o.max_bytes, bytes, error) ||
      !compare_picture(bytes, settings, c, error) || !contact_sheet(c, sheet, error)) {
    std::fprintf(err, "luimake: %s: %s\n", p.input.c_str(), error.c_str());
    return 1;
  }
  if (!write_file(
          p.sheet, p.input,
          [&](std::FILE* f, std::string& e) {
            return write_gray_png(f, sheet.grays, sheet.layout.width, sheet.layout.height, e);
          },
          out, err)) {
    return 1;
  }
  if (!o.quiet) {
    warn_frames(p.input, c.picture_frames, err);
    std::fputs(comparison_table(c, p.input).c_str(), out);
    std::fprintf(err, "%s -> %s: %dx%d, %zu quantizers\n", p.input.c_str(), p.sheet.c_str(),
                 c.width, c.height, c.rows.size());
  }
  return 0;
}

// A frame for the header of --frames, named for its comment there.
struct KeptFrame {
  std::string name;
  std::vector<uint8_t> lui;
  uint16_t delay_ms = 0;
};

// The methods a picture's bands are stored with, as its line says them:
// "delta2", or "delta2/rle" when they differ.
std::string band_methods(const std::vector<Band>& bands) {
  std::string methods;
  for (const Method m : {Method::uncompressed, Method::rle, Method::delta1, Method::delta2}) {
    if (std::any_of(bands.begin(), bands.end(), [m](const Band& b) { return b.method == m; })) {
      if (!methods.empty()) {
        methods += '/';
      }
      methods += method_option(m);
    }
  }
  return methods;
}

// The line of a converted picture:
// "photo.jpg -> photo.lui: 320x240, search, delta2, 18540 bytes", or for
// bands "photo.jpg -> photo.bands and 2 bands: 800x480, search, delta2, ...".
void print_line(const Plan& p, const Options& o, const Converted& c, std::FILE* err) {
  const std::string q(o.settings.quantizer->name);
  if (c.bands.empty()) {
    std::fprintf(err, "%s -> %s: %dx%d, %s, %s, %zu bytes\n", p.input.c_str(),
                 p.lui == "-" ? "standard output" : p.lui.c_str(), c.width, c.height, q.c_str(),
                 method_option(c.made.method), c.made.lui.size());
    return;
  }
  std::size_t bytes = 0;
  for (const Band& b : c.bands) {
    bytes += b.lui.size();
  }
  std::fprintf(err, "%s -> %s and %zu bands: %dx%d, %s, %s, %zu bytes\n", p.input.c_str(),
               p.table.c_str(), c.bands.size(), c.width, c.height, q.c_str(),
               band_methods(c.bands).c_str(), bytes);
}

// What becomes of one picture's result, in the order given: its message when
// it failed, its frames kept for --frames, or its outputs written and its
// line printed. False when it failed.
bool finish_picture(const Plan& p, const Options& o, Result& r, std::vector<KeptFrame>& frames,
                    std::FILE* out, std::FILE* err) {
  if (!r.ok) {
    std::fprintf(err, "luimake: %s: %s\n", p.input.c_str(), r.error.c_str());
    return false;
  }
  Converted& c = r.converted;
  if (!o.quiet) {
    for (const std::string& w : c.warnings) {
      std::fprintf(err, "luimake: %s: %s\n", p.input.c_str(), w.c_str());
    }
  }
  if (!o.frames.empty()) {
    const std::size_t n = c.frames.size();
    for (std::size_t i = 0; i < n; ++i) {
      std::string name = p.lui_name;
      if (n > 1) {
        name += ", frame " + std::to_string(i + 1) + " of " + std::to_string(n);
      }
      frames.push_back({std::move(name), std::move(c.frames[i].lui), c.frames[i].delay_ms});
    }
    return true;
  }
  if (!o.quiet) {
    warn_frames(p.input, c.picture_frames, err);
  }
  if (!write_outputs(p, o, c, out, err)) {
    return false;
  }
  if (!o.quiet) {
    print_line(p, o, c, err);
  }
  return true;
}

// --frames: every picture's frames (`frames`, in the order of the pictures
// given) in one C header, written only when every picture converted, since
// a table with a frame missing would shift the others.
int write_frames(const Options& o, std::size_t pictures, const std::vector<KeptFrame>& frames,
                 bool all_ok, std::FILE* out, std::FILE* err) {
  if (!all_ok) {
    std::fprintf(err, "luimake: %s not written: not every picture converted\n", o.frames.c_str());
    return 1;
  }
  std::vector<CFrame> table;
  table.reserve(frames.size());
  for (const KeptFrame& f : frames) {
    table.push_back({f.name, f.lui, f.delay_ms});
  }
  const std::string text = lui_frames_header(table, o.frames, o.name);
  if (!write_file(
          o.frames, "--frames",
          [&](std::FILE* f, std::string& e) { return write_text(f, text, e); }, out, err)) {
    return 1;
  }
  if (!o.quiet) {
    std::fprintf(err, "%zu %s from %zu %s -> %s\n", table.size(),
                 table.size() == 1 ? "frame" : "frames", pictures,
                 pictures == 1 ? "picture" : "pictures",
                 o.frames == "-" ? "standard output" : o.frames.c_str());
  }
  return 0;
}

}  // namespace

int run_luimake(std::span<const char* const> args, std::FILE* in, std::FILE* out, std::FILE* err) {
  const Parsed parsed = parse_args(args, out, err);
  if (parsed.exit_now) {
    return parsed.status;
  }
  const Options& o = parsed.options;
  const std::vector<Plan> plans = plan_outputs(o);
  if (const std::string refusal = plan_refusal(plans, o, isatty(fileno(out)) != 0);
      !refusal.empty()) {
    return usage_error(err, kLuimake, refusal);
  }
  if (const std::string refusal = plan_users_file(plans, o); !refusal.empty()) {
    std::fprintf(err, "luimake: %s\n", refusal.c_str());
    return kUsageError;
  }
  for (const std::string& warning : o.quiet ? std::vector<std::string>{} : plan_warnings(o)) {
    std::fprintf(err, "luimake: warning: %s\n", warning.c_str());
  }
  // The pictures converted at once share one memory budget.
  Budget budget;
  budget.total = o.memory > 0 ? o.memory : default_budget();
  Settings settings = o.settings;
  settings.budget = &budget;
  if (o.compare) {
    try {
      return run_compare(plans[0], o, settings, in, out, err);
    } catch (const std::bad_alloc&) {
      std::fprintf(err, "luimake: %s: out of memory\n", plans[0].input.c_str());
      return 1;
    }
  }
  // Standard input is read first; when it cannot be, that picture fails and
  // the others go on.
  std::vector<uint8_t> stdin_bytes;
  Inputs inputs{o.files, {}, "", o.max_bytes};
  if (std::find(o.files.begin(), o.files.end(), "-") != o.files.end()) {
    read_picture("-", fileno(in), o.max_bytes, stdin_bytes, inputs.stdin_error);
    inputs.stdin_bytes = stdin_bytes;
  }

  const std::size_t n = o.files.size();
  const Progress progress{err, n > 1 && !o.quiet && isatty(fileno(err)) != 0, n};
  bool all_ok = true;
  std::vector<KeptFrame> frames;  // with --frames, every picture's frames for the header
  convert_all(inputs, settings, job_count(n, o.jobs), [&](std::size_t i, Result& r) {
    progress.clear();
    all_ok = finish_picture(plans[i], o, r, frames, out, err) && all_ok;
    progress.draw(i + 1);
  });
  progress.clear();
  if (o.frames.empty()) {
    return all_ok ? 0 : 1;
  }
  return write_frames(o, plans.size(), frames, all_ok, out, err);
}

}  // namespace graypak
