// Planning luimake's outputs: their names, and the refusal of a plan that
// would overwrite what it should not.
#include "luimake/plan.h"

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <utility>

#include "cli/names.h"

namespace graypak {

namespace {

namespace fs = std::filesystem;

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
    Plan p{input, "", "", "", "", ""};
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
    plans.push_back(p);
  }
  return plans;
}

std::string plan_refusal(const std::vector<Plan>& plans, const Options& o, bool out_is_terminal) {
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

}  // namespace graypak
