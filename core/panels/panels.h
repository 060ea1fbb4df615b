// The table of panels: what each panel's controller takes (its RAM's size,
// how the RAM runs against the way the panel is seen, and which luidec
// layout goes to which RAM write), read from a text file a person can edit.
// The table built into the programs is panels.txt beside this header; a
// user's own files add rows or replace built-in ones by name.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/choices.h"

namespace graypak {

// The luidec row layouts a panel's RAM takes, by the names the table uses.
enum class PanelLayout : uint8_t {
  packed,
  packed_inverted,
  planes,
  gray8,
  level8,
  planes_inverted,
  plane_high,
  plane_low,
  plane_high_inverted,
  plane_low_inverted,
  nibble_high_first,
  nibble_low_first,
  word16_le,
  word16_be,
  rgb565_be,
  rgb565_le,
};

struct PanelLayoutName {
  PanelLayout value;
  std::string_view name;      // as the table writes it: "plane-low-inverted"
  std::string_view c_name;    // luidec's constant: "LUIDEC_PLANE_LOW_INVERTED"
  std::string_view good_for;  // what a pixel is, and what white is sent as
};

// Every layout, in luidec's order. A level is 0 (lightest) to 3 (darkest);
// "-inverted" sends the bits of 3 - level, so white is the all-ones code.
inline constexpr std::array<PanelLayoutName, 16> kPanelLayouts = {{
    {PanelLayout::packed, "packed", "LUIDEC_PACKED",
     "2 bits a pixel, the level, first pixel in bits 7..6; white 00"},
    {PanelLayout::packed_inverted, "packed-inverted", "LUIDEC_PACKED_INVERTED",
     "2 bits a pixel, 3 - level; white 11"},
    {PanelLayout::planes, "planes", "LUIDEC_PLANES",
     "the high-bit plane, then the low-bit plane, in one row; white 0, 0"},
    {PanelLayout::gray8, "gray8", "LUIDEC_GRAY8", "a byte a pixel, the gray; white 255"},
    {PanelLayout::level8, "level8", "LUIDEC_LEVEL8", "a byte a pixel, the level; white 0"},
    {PanelLayout::planes_inverted, "planes-inverted", "LUIDEC_PLANES_INVERTED",
     "the two planes of 3 - level in one row; white 1, 1"},
    {PanelLayout::plane_high, "plane-high", "LUIDEC_PLANE_HIGH",
     "1 bit a pixel, MSB leftmost: the level's high bit; white 0"},
    {PanelLayout::plane_low, "plane-low", "LUIDEC_PLANE_LOW",
     "1 bit a pixel, MSB leftmost: the level's low bit; white 0"},
    {PanelLayout::plane_high_inverted, "plane-high-inverted", "LUIDEC_PLANE_HIGH_INVERTED",
     "1 bit a pixel: the high bit of 3 - level; white 1"},
    {PanelLayout::plane_low_inverted, "plane-low-inverted", "LUIDEC_PLANE_LOW_INVERTED",
     "1 bit a pixel: the low bit of 3 - level; white 1"},
    {PanelLayout::nibble_high_first, "nibble-high-first", "LUIDEC_NIBBLE_HIGH_FIRST",
     "4 bits a pixel, the gray 0..15, first pixel in the high nibble; white 15"},
    {PanelLayout::nibble_low_first, "nibble-low-first", "LUIDEC_NIBBLE_LOW_FIRST",
     "4 bits a pixel, the gray 0..15, first pixel in the low nibble; white 15"},
    {PanelLayout::word16_le, "word16-le", "LUIDEC_WORD16_LE",
     "2 bits a pixel, the gray 0..3, in 16-bit words sent low byte first; white 3"},
    {PanelLayout::word16_be, "word16-be", "LUIDEC_WORD16_BE",
     "2 bits a pixel, the gray 0..3, in 16-bit words sent high byte first; white 3"},
    {PanelLayout::rgb565_be, "rgb565-be", "LUIDEC_RGB565_BE",
     "16 bits a pixel, the gray as RGB565, high byte first; white 0xFFFF"},
    {PanelLayout::rgb565_le, "rgb565-le", "LUIDEC_RGB565_LE",
     "16 bits a pixel, the gray as RGB565, low byte first; white 0xFFFF"},
}};

// Controller families: controllers that take their pictures the same way.
enum class PanelFamily : uint8_t { uc8151, ssd1680, it8951, epdiy, ssd1322, ssd1327, st7789 };

inline constexpr std::array<Named<PanelFamily>, 7> kPanelFamilies = {{
    {PanelFamily::uc8151, "uc8151",
     "UC8151, IL0373, IL0398, UC8176, IL91874: two 1-bit RAMs, 0x10 and 0x13"},
    {PanelFamily::ssd1680, "ssd1680",
     "SSD1675, SSD1677, SSD1680, SSD1681, SSD1683: two 1-bit RAMs, 0x24 and 0x26"},
    {PanelFamily::it8951, "it8951",
     "IT8951, for large parallel panels: pictures loaded in 16-bit words"},
    {PanelFamily::epdiy, "epdiy",
     "panels an ESP32 drives itself (epdiy): a frame buffer of 4-bit grays"},
    {PanelFamily::ssd1322, "ssd1322", "SSD1322 16-gray OLED: 4 bits a pixel"},
    {PanelFamily::ssd1327, "ssd1327", "SSD1327 16-gray OLED: 4 bits a pixel"},
    {PanelFamily::st7789, "st7789", "ST7789, ILI9341 and other TFTs: RGB565, Memory Write 0x2C"},
}};

// One write into the controller's RAM: the command that starts it, as the
// table writes it ("0x24"; empty for data sent with no command of its own),
// and the layout of the bytes that follow.
struct RamWrite {
  std::string command;
  PanelLayout layout = PanelLayout::packed;

  bool operator==(const RamWrite&) const = default;
};

struct Panel {
  std::string name;
  // The RAM as the controller is written: ram_width pixels a row, ram_height
  // rows. The .lui file made for the panel has this size.
  int ram_width = 0;
  int ram_height = 0;
  // Degrees clockwise, 0, 90, 180 or 270, that turn the picture, upright as
  // the panel is usually seen, into the RAM's order.
  int turn = 0;
  PanelFamily family = PanelFamily::uc8151;
  // One layout for each RAM write, in the order the firmware sends them.
  std::vector<RamWrite> writes;
  // The grays the panel's four states show, lightest first, when measured.
  std::optional<std::array<uint8_t, 4>> grays;

  bool operator==(const Panel&) const = default;
};

// The panel as it is seen: the RAM's size turned back.
int seen_width(const Panel& panel);
int seen_height(const Panel& panel);

// Reads a table of panels. `file_name` names the text in errors. On a fault,
// false with one line in `error`, "panels.txt:12: unknown layout 'planez'";
// `out` then holds the rows before it.
//
// A line is a panel, its fields separated by spaces:
//   name  ram  turn  family  grays  writes...
// with '#' starting a comment; the writes are the rest of the line, each
// "COMMAND LAYOUT" or "LAYOUT", separated by commas. The file itself
// (panels.txt) says the same for a person.
bool parse_panels(std::string_view text, std::string_view file_name, std::vector<Panel>& out,
                  std::string& error);

// The table built into the programs, and the name its errors carry.
std::string_view builtin_panels_text();
inline constexpr std::string_view kBuiltinPanelsName = "panels.txt";

// Adds `more` to `table`: a row whose name is already there replaces it in
// its place, any other is added at the end.
void add_panels(std::vector<Panel>& table, std::vector<Panel> more);

// The row called `name`, or nullptr.
const Panel* find_panel(std::span<const Panel> table, std::string_view name);

// Up to `most` names of the table closest to `name`, the closest first: the
// fewest letters to change, add or remove to reach the start of the name,
// then to reach all of it ("waveshare-2.9" is closest to "waveshare-2.9-v2").
std::vector<std::string_view> closest_panel_names(std::span<const Panel> table,
                                                  std::string_view name, std::size_t most = 3);

// Why `name` is no panel of `table`, with the closest names: "no panel
// 'waveshare-2.9'; the closest are waveshare-2.9-v2, waveshare-2.7 or
// waveshare-4.2". luimake and the packages say it in these words, each
// adding where its whole table is listed.
std::string unknown_panel_message(std::span<const Panel> table, std::string_view name);

// Why a picture for `panel` cannot be made, or empty when it can: a RAM
// larger than one .lui file holds is stored as bands, so only a size that
// cannot be stored either way is refused.
std::string panel_refusal(const Panel& panel);

}  // namespace graypak
