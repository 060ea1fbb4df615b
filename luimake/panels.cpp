// luimake's table of panels: the built-in rows, the user's file and
// --panels over them, the listing, and what choosing a panel sets.
#include "luimake/panels.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

#include "cli/input.h"
#include "core/pixels/panel.h"

namespace graypak {

namespace {

bool read_table(const std::string& path, std::vector<Panel>& table, std::string& error) {
  std::vector<uint8_t> bytes;
  struct stat st {};
  std::string why;
  switch (read_whole_input(path, kMaxPanelsFileBytes, bytes, st, why)) {
    case WholeRead::ok:
      break;
    case WholeRead::too_large:
      error = panels_file_too_large(path);
      return false;
    case WholeRead::failed:
      error = path + ": " + why;
      return false;
  }
  std::vector<Panel> rows;
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (!parse_panels(text, path, rows, error)) {
    return false;
  }
  add_panels(table, std::move(rows));
  return true;
}

std::string size_text(int width, int height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

}  // namespace

bool load_panels(std::span<const std::string> files, std::vector<Panel>& table,
                 std::string& error) {
  if (!builtin_panel_table(table, error)) {
    return false;
  }
  // The user's file is optional: only one that is there and cannot be read
  // is an error.
  const std::string user = user_panels_path();
  struct stat st {};
  if (!user.empty() && (stat(user.c_str(), &st) == 0 || errno != ENOENT) &&
      !read_table(user, table, error)) {
    return false;
  }
  for (const std::string& file : files) {
    if (!read_table(file, table, error)) {
      return false;
    }
  }
  return true;
}

std::string panel_list(std::span<const Panel> table) {
  std::string text;
  for (const Panel& p : table) {
    text += p.name + ": RAM " + size_text(p.ram_width, p.ram_height) + ", seen " +
            size_text(seen_width(p), seen_height(p)) + " (turn " + std::to_string(p.turn) + "), " +
            std::string(find_value(kPanelFamilies, p.family)->name) + ", ";
    if (p.grays) {
      const auto& g = *p.grays;
      text += "grays " + std::to_string(g[0]) + "," + std::to_string(g[1]) + "," +
              std::to_string(g[2]) + "," + std::to_string(g[3]);
    } else {
      text += "grays not measured";
    }
    text += "\n";
    // Why --panel refuses the panel, in the words it refuses it with, or
    // that its picture comes as bands.
    if (const std::string refused = panel_refusal(p); !refused.empty()) {
      text.append("    (").append(refused).append(")\n");
    } else if (const std::size_t bands = band_heights(p.ram_width, p.ram_height).size();
               bands > 1) {
      text.append("    (stored as ").append(std::to_string(bands)).append(" bands)\n");
    }
    for (const RamWrite& w : p.writes) {
      const PanelLayoutName& l = *find_value(kPanelLayouts, w.layout);
      std::string command = w.command.empty() ? "data" : w.command;
      std::string layout(l.name);
      command.resize(std::max<std::size_t>(command.size(), 6), ' ');
      layout.resize(std::max<std::size_t>(layout.size(), 19), ' ');
      text.append("    ").append(command).append("  ").append(layout).append("  ");
      text.append(l.c_name).append("\n");
    }
  }
  return text;
}

}  // namespace graypak
