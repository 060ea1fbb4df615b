// Planning luimake's outputs: their names, and the refusal of a plan that
// would overwrite what it should not.
#include "luimake/plan.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <compare>
#include <filesystem>
#include <map>
#include <utility>

#include "cli/names.h"
#include "cli/output_file.h"
#include "core/bands.h"
#include "core/pixels/panel.h"

namespace graypak {

namespace {

namespace fs = std::filesystem;

// Where an output lands, whatever path names it: the device and inode of
// its directory and its name there, after the symbolic links at the path
// (which the write follows). The name is lowercased where the directory
// ignores case. When the directory cannot be found (the write will fail),
// the path made absolute and normal stands for it.
struct Place {
  dev_t dev = 0;
  ino_t ino = 0;
  std::string name;
  auto operator<=>(const Place&) const = default;
};

// Whether the directory `dir` looks names up ignoring case: a FAT or exFAT
// file system, or a directory marked so (ext4's and tmpfs's casefold).
// Network file systems depend on their server and are taken at their word
// that they do not.
bool ignores_case(const std::string& dir) {
  constexpr long kFat = 0x4d44;        // MSDOS_SUPER_MAGIC
  constexpr long kExfat = 0x2011BAB0;  // EXFAT_SUPER_MAGIC
  struct statfs fs {};
  if (statfs(dir.c_str(), &fs) == 0 && (fs.f_type == kFat || fs.f_type == kExfat)) {
    return true;
  }
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
  int flags = 0;
  const bool casefold = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                        (static_cast<unsigned>(flags) & FS_CASEFOLD_FL) != 0;
  if (fd >= 0) {
    close(fd);
  }
  return casefold;
}

// The place of the output `path`; `case_blind` remembers, by directory,
// whether each directory ignores case.
Place place_of(const std::string& path, std::map<std::pair<dev_t, ino_t>, bool>& case_blind) {
  std::string target = path;
  if (!link_end(target)) {
    target = path;
  }
  const fs::path p(target);
  const std::string dir = p.has_parent_path() ? p.parent_path().string() : ".";
  struct stat st {};
  std::error_code ec;
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return {0, 0, fs::absolute(p, ec).lexically_normal().string()};
  }
  std::string name = p.filename().string();
  const auto [it, fresh] = case_blind.try_emplace({st.st_dev, st.st_ino}, false);
  if (fresh) {
    it->second = ignores_case(dir);
  }
  if (it->second) {
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  }
  return {st.st_dev, st.st_ino, name};
}

// Two pictures that would write the same file, or a file that is one of the
// pictures: the first found, as a message; empty when there is none.
std::string output_clash(const std::vector<Plan>& plans, const Options& o) {
  std::vector<std::pair<struct stat, std::string>> inputs;
  for (const Plan& p : plans) {
    struct stat st {};
    if (p.input != "-" && stat(p.input.c_str(), &st) == 0) {
      inputs.emplace_back(st, p.input);
    }
  }
  std::vector<std::pair<std::string, std::string>> outputs;  // path, picture
  for (const Plan& p : plans) {
    for (const std::string* path : {&p.lui, &p.table, &p.header, &p.png, &p.sheet}) {
      if (!path->empty() && *path != "-") {
        outputs.emplace_back(*path, p.input);
      }
    }
    for (const std::string& band : p.bands) {
      outputs.emplace_back(band, p.input);
    }
  }
  if (!o.frames.empty() && o.frames != "-") {
    outputs.emplace_back(o.frames, "--frames");
  }
  std::map<Place, std::pair<std::string, std::string>> writer;  // -> path, picture
  std::map<std::pair<dev_t, ino_t>, bool> case_blind;
  for (const auto& [path, input] : outputs) {
    const auto [it, fresh] = writer.try_emplace(place_of(path, case_blind), path, input);
    if (!fresh) {
      const auto& [first_path, first_input] = it->second;
      std::string m = first_input;
      m += " and " + input;
      m += " would both write " + first_path;
      if (path != first_path) {
        m += " (" + path + " is the same file)";
      }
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

// A panel larger than a file holds: instead of NAME.lui, the bands NAME.0.lui,
// NAME.1.lui, ... and their table NAME.bands beside them, whose preview is
// NAME.bands.png as luiview names a table's.
void plan_bands(const Placement& panel, Plan& p) {
  if (p.lui.empty() || p.lui == "-" || panel.width == 0 ||
      band_heights(panel.width, panel.height).size() < 2) {
    return;
  }
  const fs::path stem = fs::path(p.lui).replace_extension();
  const fs::path dir = stem.parent_path();
  const BandTable named = band_table(panel.width, panel.height, stem.filename().string());
  for (const BandEntry& b : named.bands) {
    p.bands.push_back((dir / b.file).string());
  }
  p.table = stem.string() + ".bands";
  p.lui_name = p.table;
  if (!p.png.empty()) {
    p.png = preview_name(p.table, ".png");
  }
  p.lui.clear();
}

}  // namespace

std::string output_name(const std::string& input, const Options& o, const char* extension) {
  fs::path name = input == "-" ? fs::path("stdin") : fs::path(input).filename();
  name.replace_extension(extension);
  if (!o.out_dir.empty()) {
    return (fs::path(o.out_dir) / name).string();
  }
  return (fs::path(input).parent_path() / name).string();
}

std::vector<Plan> plan_outputs(const Options& o) {
  std::vector<Plan> plans;
  for (const std::string& input : o.files) {
    Plan p;
    p.input = input;
    if (o.compare) {
      p.sheet = !o.path.empty() ? o.path : output_name(input, o, ".compare.png");
      plans.push_back(p);
      continue;
    }
    if (o.frames.empty()) {
      p.lui = !o.path.empty()                     ? o.path
              : input == "-" && o.out_dir.empty() ? std::string("-")
                                                  : output_name(input, o, ".lui");
    }
    const bool to_file = !p.lui.empty() && p.lui != "-";
    p.lui_name = to_file ? p.lui : output_name(input, o, ".lui");
    // The header and preview are named as luiview names those of a .lui
    // file, after this one's name with .lui for its extension (-o may give
    // another).
    const std::string beside =
        to_file ? fs::path(p.lui).replace_extension(".lui").string() : p.lui_name;
    p.header = o.c_header ? header_name(beside) : "";
    p.png = o.png ? preview_name(beside, ".png") : "";
    plan_bands(o.settings.placement, p);
    plans.push_back(p);
  }
  return plans;
}

namespace {

// The names the user gave, with the option that gave each and what it will hold.
struct GivenName {
  std::string_view option;
  const std::string* path;
  OutputKind kind;
};

std::vector<GivenName> given_names(const Options& o) {
  std::vector<GivenName> names;
  if (!o.path.empty()) {
    names.push_back({"-o", &o.path, o.compare ? OutputKind::png : OutputKind::lui});
  }
  if (!o.frames.empty()) {
    names.push_back({"--frames", &o.frames, OutputKind::c_header});
  }
  return names;
}

}  // namespace

std::string plan_refusal(const std::vector<Plan>& plans, const Options& o, bool out_is_terminal) {
  for (const GivenName& g : given_names(o)) {
    if (const NameCheck c = check_output_name(g.option, *g.path, g.kind);
        c.fit == NameFit::contradicts) {
      return c.message;
    }
  }
  if (const std::string clash = output_clash(plans, o); !clash.empty()) {
    return clash + "; nothing was written";
  }
  if (!o.out_dir.empty() && !fs::is_directory(o.out_dir)) {
    return "--out-dir " + o.out_dir + " is not a directory";
  }
  for (const Plan& p : plans) {
    if (p.lui == "-" && out_is_terminal) {
      return "a .lui file is not for a terminal: give -o FILE or --out-dir";
    }
  }
  return "";
}

std::string plan_users_file(const std::vector<Plan>& plans, const Options& o) {
  if (o.force) {
    return "";
  }
  if (!o.frames.empty() && replaces_users_file(o.frames)) {
    return users_file_refusal(o.frames);
  }
  for (const Plan& p : plans) {
    if (!p.header.empty() && replaces_users_file(p.header)) {
      return users_file_refusal(p.header);
    }
  }
  return "";
}

std::vector<std::string> plan_warnings(const Options& o) {
  std::vector<std::string> warnings;
  for (const GivenName& g : given_names(o)) {
    if (const NameCheck c = check_output_name(g.option, *g.path, g.kind); c.fit == NameFit::warn) {
      warnings.push_back(c.message);
    }
  }
  return warnings;
}

}  // namespace graypak
