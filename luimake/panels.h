// luimake's panels: the built-in table with the user's own files over it,
// and the table as --list-panels prints it. What a panel sets in a run's
// settings is panel_settings.h's, shared with the Python package.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "core/panels/panels.h"
#include "luimake/panel_settings.h"

namespace graypak {

// The built-in table, then the user's file (if it exists), then each of
// `files` (--panels) in order, a later row replacing an earlier one of the
// same name. False with one line naming the file, and the line where the
// fault is, in `error`.
bool load_panels(std::span<const std::string> files, std::vector<Panel>& table, std::string& error);

// The table as a person reads it: for each panel its RAM, how it is seen,
// its family and grays, then a line for each RAM write with its command,
// its layout and luidec's name of it.
std::string panel_list(std::span<const Panel> table);

}  // namespace graypak
