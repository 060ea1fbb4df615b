// luimake's plan: the name of every output of every picture, settled before
// anything is read, so that a run that would write one file twice, or over
// a picture, is refused whole.
#pragma once

#include <string>
#include <vector>

#include "luimake/options.h"

namespace graypak {

// What one picture writes: its .lui file ("-" is standard output), or for a
// panel larger than a file holds its bands and their table, and, when
// asked, its C header and PNG preview; or, for --compare, its sheet alone.
// Empty paths are not written.
struct Plan {
  std::string input;
  std::string lui;
  std::vector<std::string> bands;  // NAME.0.lui, NAME.1.lui, ... beside the table
  std::string table;               // NAME.bands
  std::string header;
  std::string png;
  std::string sheet;
  // The .lui file's name for its C header and a table of frames: `lui`, or
  // the name it would have had when it goes to standard output or a table.
  std::string lui_name;
};

// The output of `input`: its name with the extension, if any, replaced by
// `extension`, in --out-dir when one is given; standard input is "stdin".
std::string output_name(const std::string& input, const Options& o, const char* extension);

// The plan of every picture, in the order given.
std::vector<Plan> plan_outputs(const Options& o);

// Why the plan cannot run, as the usage error to give; empty when it can.
// A name given with -o or --frames has an extension that names another kind
// of file, two pictures would write the same file, an output would replace
// a picture, --out-dir is no directory, or a .lui file would go to a
// terminal (`out_is_terminal`: standard output is one).
std::string plan_refusal(const std::vector<Plan>& plans, const Options& o, bool out_is_terminal);

// A C header (--c, --frames) that would replace a file of the user's, one
// luimake or luiview did not write, unless --force: the message, one line;
// empty when there is none.
std::string plan_users_file(const std::vector<Plan>& plans, const Options& o);

// What to warn of before the run: names given whose extension is odd for
// what they will hold, though it works (a header named as a C source file).
std::vector<std::string> plan_warnings(const Options& o);

}  // namespace graypak
