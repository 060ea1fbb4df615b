// What a Python caller asks of a conversion, named as luimake's options are,
// made into luimake's settings through the core's tables; and the one
// conversion luimake has no entry for, pixels already in memory. Plain C++
// over spans, no Python: module.cpp is the edge that turns these results
// into Python objects and exceptions.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/panels/panels.h"
#include "luimake/convert.h"

namespace graypak {

// A user's own table of panels as the caller read it: where it lies, for
// its errors, and its bytes (at most kMaxPanelsFileBytes + 1 of them).
struct PanelsFile {
  std::string path;
  std::string text;
};

// Each field as the keyword of make() names it; nullopt (or the value given
// here) leaves luimake's default in place, so the defaults have one home, the
// core's and luimake's structs.
struct Asked {
  std::optional<std::pair<int, int>> size;  // the panel, width and height
  std::optional<std::string> fit;
  std::optional<std::string> gravity;
  std::optional<std::string> resize;
  bool enlarge = true;
  int rotate = 0;
  std::optional<std::string> background;  // as luimake's --background takes it
  std::optional<std::string> gray;
  bool normalize = false;
  std::optional<double> gamma;
  std::optional<double> contrast;
  std::optional<double> brightness;
  bool invert = false;
  std::optional<std::string> quantizer;
  std::optional<std::string> light;
  std::optional<std::string> method;
  std::optional<int64_t> max_pixels;
  std::optional<std::string> panel;  // a name of panel_table's
  // The user's table, which `panel` is looked up in over the built-in one.
  std::optional<PanelsFile> user_panels;
  // Taken by name now so that callers can be written for it; refused until
  // the core has grays of a panel's own.
  std::optional<std::vector<int>> levels;
};

// The table of panels luimake reads without --panels: the built-in rows and
// the user's over them. False with the reason, naming the file and line.
bool panel_table(const std::optional<PanelsFile>& user, std::vector<Panel>& table,
                 std::string& error);

// luimake's settings for `asked`. False with the reason, naming the keyword,
// when a value is not one luimake takes.
bool settings_for(const Asked& asked, Settings& out, std::string& error);

// Why `settings` give no single .lui file: a panel larger than one holds is
// stored as bands, which make_bands() makes; empty when one file holds it.
std::string one_file_refusal(const Settings& settings);

// width x height pixels of `channels` bytes each (1 gray, 3 RGB, 4 RGBA with
// straight alpha; rows top first, packed), stored with EXIF `orientation`
// (1 to 8), to a .lui file: laid on the panel by the core's layout and
// resampler (picture_on_panel), then made by make_lui, as the web page does
// with the browser's pixels. The pixels of a gray or RGB picture are what a
// decoder hands out for the same picture as a PNG, so both give the same
// bytes; a panel larger than a file holds is made as bands, as
// convert_picture makes it. False with a reason for a person, as
// convert_picture.
bool convert_pixels(std::span<const uint8_t> pixels, int width, int height, int channels,
                    int orientation, const Settings& settings, Converted& out, std::string& error);

}  // namespace graypak
