// Output names and C array names shared by luimake and luiview.
#include "cli/names.h"

#include <filesystem>
#include <vector>

namespace graypak {

namespace fs = std::filesystem;

std::string base_name(std::string_view path) { return fs::path(path).filename().string(); }

std::string header_name(std::string_view lui_path) {
  const std::string_view stem =
      lui_path.ends_with(".lui") ? lui_path.substr(0, lui_path.size() - 4) : lui_path;
  return std::string(stem) + ".h";
}

std::string preview_name(std::string_view lui_path, std::string_view extension) {
  return std::string(lui_path) + std::string(extension);
}

std::string lui_c_header(std::span<const uint8_t> lui, std::string_view lui_path,
                         std::string_view array) {
  const std::string base = base_name(lui_path);
  return c_header(lui, base, array.empty() ? c_array_name(base) : std::string(array));
}

std::string lui_frames_header(std::span<const CFrame> frames, std::string_view header_path,
                              std::string_view table) {
  std::vector<std::string> names;
  names.reserve(frames.size());
  for (const CFrame& f : frames) {
    names.push_back(base_name(f.file_name));
  }
  std::vector<CFrame> named;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    named.push_back({names[i], frames[i].bytes, frames[i].delay_ms});
  }
  const std::string stem = fs::path(header_path).stem().string();
  const std::string name = !table.empty()                       ? std::string(table)
                           : header_path == "-" || stem.empty() ? std::string("frames")
                                                                : c_identifier(stem);
  return c_frames_header(named, name);
}

}  // namespace graypak
