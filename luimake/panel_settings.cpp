// A panel applied to a conversion's settings, and the user's table's place.
#include "luimake/panel_settings.h"

#include <cstdlib>

#include "core/pixels/place.h"

namespace graypak {

std::string panels_file_too_large(const std::string& path) {
  return path + ": larger than 1 MiB, not a table of panels";
}

std::string user_panels_path() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config != nullptr && config[0] == '/') {
    return std::string(config) + "/graypak/panels.txt";
  }
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') {
    return std::string(home) + "/.config/graypak/panels.txt";
  }
  return "";
}

bool builtin_panel_table(std::vector<Panel>& table, std::string& error) {
  table.clear();
  if (!parse_panels(builtin_panels_text(), kBuiltinPanelsName, table, error)) {
    error = "the built-in " + error;
    return false;
  }
  return true;
}

void apply_panel(const Panel& panel, bool own_grays, Settings& settings) {
  settings.placement =
      ram_placement(settings.placement, panel.ram_width, panel.ram_height, panel.turn);
  // The grays the table measured for the panel are what the quantizers aim
  // at, unless the caller gave grays of its own (--levels): a panel is
  // measured once, a particular one may differ.
  if (panel.grays && !own_grays) {
    settings.halftone.grays = *panel.grays;
  }
}

}  // namespace graypak
