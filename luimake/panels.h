// luimake's panels: the built-in table with the user's own files over it,
// the table as --list-panels prints it, and a panel applied to the settings
// of a run.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "core/panels/panels.h"
#include "luimake/convert.h"

namespace graypak {

// The user's own table, read whenever luimake reads the table:
// $XDG_CONFIG_HOME/graypak/panels.txt, or ~/.config/graypak/panels.txt when
// XDG_CONFIG_HOME is unset or not an absolute path; empty when neither
// variable names a folder.
std::string user_panels_path();

// The built-in table, then the user's file (if it exists), then each of
// `files` (--panels) in order, a later row replacing an earlier one of the
// same name. False with one line naming the file, and the line where the
// fault is, in `error`.
bool load_panels(std::span<const std::string> files, std::vector<Panel>& table, std::string& error);

// The table as a person reads it: for each panel its RAM, how it is seen,
// its family and grays, then a line for each RAM write with its command,
// its layout and luidec's name of it.
std::string panel_list(std::span<const Panel> table);

// The settings of a run for `panel`: the file is the RAM's size and the
// picture, laid out upright as the panel is seen (after --rotate and with
// --gravity as seen), is turned into the RAM's order.
void apply_panel(const Panel& panel, Settings& settings);

}  // namespace graypak
