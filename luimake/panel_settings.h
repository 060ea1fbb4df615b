// What a panel of the table sets in a conversion's settings, and where a
// user's own table of panels is and how large it may be: shared by luimake
// (panels.cpp reads the files, through cli/) and the Python package, so
// that a panel gives the same file through either.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/panels/panels.h"
#include "luimake/convert.h"

namespace graypak {

// A table of panels is a page or two of text; anything much larger is not
// one, and is refused before it is read.
constexpr std::size_t kMaxPanelsFileBytes = std::size_t{1} << 20;

// The refusal of a table of panels at `path` larger than kMaxPanelsFileBytes.
std::string panels_file_too_large(const std::string& path);

// The user's own table, read whenever luimake reads the table:
// $XDG_CONFIG_HOME/graypak/panels.txt, or ~/.config/graypak/panels.txt when
// XDG_CONFIG_HOME is unset or not an absolute path; empty when neither
// variable names a folder.
std::string user_panels_path();

// The built-in table into `table`; false with the reason, which names it.
bool builtin_panel_table(std::vector<Panel>& table, std::string& error);

// The settings of a run for `panel`: the file is the RAM's size and the
// picture, laid out upright as the panel is seen (after --rotate and with
// --gravity as seen), is turned into the RAM's order; the quantizers aim at
// the panel's grays when the table has them and the caller gave none of its
// own (`own_grays`: --levels).
void apply_panel(const Panel& panel, bool own_grays, Settings& settings);

}  // namespace graypak
