// luimake's command line: what it asks for, its help text, and the parsing
// that refuses a bad option or combination before anything is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "luimake/convert.h"

namespace graypak {

// The name every message of luimake starts with.
constexpr const char* kLuimake = "luimake";

// The most bytes a picture file may have unless --max-bytes says otherwise:
// far more than any photo in a compressed format and than an uncompressed
// 8-bit RGB picture of 80 million pixels, yet a bound on what a device or an
// endless pipe given as a picture makes luimake read.
constexpr std::size_t kDefaultMaxBytes = std::size_t{256} << 20;

struct Options {
  Settings settings;
  std::string path;                      // -o
  std::string out_dir;                   // --out-dir
  std::string frames;                    // --frames
  std::string name;                      // --name
  std::string panel;                     // --panel
  std::vector<std::string> panel_files;  // --panels, in order
  bool list_panels = false;              // --list-panels
  bool size = false;                     // --size was given
  bool c_header = false;                 // --c
  bool png = false;                      // --png
  bool compare = false;                  // --compare
  bool quantizer = false;                // -q was given
  bool levels = false;                   // --levels was given
  bool quiet = false;
  bool force = false;                        // --force: replace a header of the user's
  int jobs = 0;                              // 0: one per core
  std::size_t max_bytes = kDefaultMaxBytes;  // --max-bytes
  int64_t memory = 0;                        // --memory; 0: default_budget()
  std::vector<std::string> files;
};

// What parsing the arguments leads to: a run over the pictures, or an
// immediate exit with this status (after --help, --version or a usage error,
// already printed).
struct Parsed {
  Options options;
  bool exit_now = false;
  int status = 0;
};

// `args` as the process received them; --help and --version print to `out`,
// usage errors to `err`.
Parsed parse_args(std::span<const char* const> args, std::FILE* out, std::FILE* err);

}  // namespace graypak
