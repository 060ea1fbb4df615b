// The table of panels: the reader on good and bad tables (every fault with
// its line), a user's rows over the built-in ones, the lookups, the refusal
// of panels larger than a file, and the built-in table itself: what each
// family's controller takes, and the docs' copy of it.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/panels/panels.h"
#include "core/pixels/panel.h"
#include "luidec.h"

namespace graypak {
namespace {

// The Python and npm packages hand a row's value to luidec as its layout
// number, and --list-panels prints c_name for the firmware to use: both must
// be luidec's own, row by row in luidec's order.
#define LUIDEC_LAYOUT(constant) std::pair<int, std::string_view>(constant, #constant)
// Each entry pairs a luidec constant's value with its own spelling, made by the stringizing macro,
// so the entries must stay in the same order as kPanelLayouts.
constexpr std::array kLuidecLayouts = {
    LUIDEC_LAYOUT(LUIDEC_PACKED),
    LUIDEC_LAYOUT(LUIDEC_PACKED_INVERTED),
    LUIDEC_LAYOUT(LUIDEC_PLANES),
    LUIDEC_LAYOUT(LUIDEC_GRAY8),
    LUIDEC_LAYOUT(LUIDEC_LEVEL8),
    LUIDEC_LAYOUT(LUIDEC_PLANES_INVERTED),
    LUIDEC_LAYOUT(LUIDEC_PLANE_HIGH),
    LUIDEC_LAYOUT(LUIDEC_PLANE_LOW),
    LUIDEC_LAYOUT(LUIDEC_PLANE_HIGH_INVERTED),
    LUIDEC_LAYOUT(LUIDEC_PLANE_LOW_INVERTED),
    LUIDEC_LAYOUT(LUIDEC_NIBBLE_HIGH_FIRST),
    LUIDEC_LAYOUT(LUIDEC_NIBBLE_LOW_FIRST),
    LUIDEC_LAYOUT(LUIDEC_WORD16_LE),
    LUIDEC_LAYOUT(LUIDEC_WORD16_BE),
    LUIDEC_LAYOUT(LUIDEC_RGB565_BE),
    LUIDEC_LAYOUT(LUIDEC_RGB565_LE),
};
#undef LUIDEC_LAYOUT

// Compares kPanelLayouts with kLuidecLayouts index by index, on both the number (cast to int) and
// c_name, and returns false at the first row that differs; the size check after the loop catches
// luidec having more layouts than the table.
constexpr bool layouts_are_luidecs() {
  for (std::size_t i = 0; i < kPanelLayouts.size(); ++i) {
    if (static_cast<int>(kPanelLayouts[i].value) != kLuidecLayouts[i].first ||
        kPanelLayouts[i].c_name != kLuidecLayouts[i].second) {
      return false;
    }
  }
  return kPanelLayouts.size() == kLuidecLayouts.size();
}
// A mismatch stops the tests from compiling at all, rather than failing one test at run time.
static_assert(layouts_are_luidecs(), "kPanelLayouts must be luidec's layouts, numbers and names");

// Parses under the file name "t.txt" and records a non-fatal failure with the reader's message if
// the text is refused; it still returns whatever rows were filled, so the caller's own checks also
// run.
std::vector<Panel> parsed(std::string_view text) {
  std::vector<Panel> rows;
  std::string error;
  EXPECT_TRUE(parse_panels(text, "t.txt", rows, error)) << error;
  return rows;
}

// The text mixes spaces, tabs, a CRLF ending, a trailing comment, an upper-case "0X" prefix, a
// space before a comma and a last line with no newline, all of which must read as plain
// separators.
TEST(Panels, ReadsRowsCommentsAndEveryKindOfWrite) {
  const std::vector<Panel> rows = parsed(
      "# a comment line, then a blank one\n"
      "\n"
      "epd-2.9  128x296 90 ssd1680 250,170,90,20  0x24 plane-low ,0X26  plane-high  # two RAMs\r\n"
      "\toled\t256x64\t0\tssd1322\t-\t0x5C nibble-high-first\n"
      "fb 960x540 180 epdiy - nibble-low-first");
  ASSERT_EQ(rows.size(), 3U);
  // The expected row is built field by field and compared whole through Panel's equality operator;
  // the command keeps its spelling "0X26" exactly as written.
  Panel want;
  want.name = "epd-2.9";
  want.ram_width = 128;
  want.ram_height = 296;
  want.turn = 90;
  want.family = PanelFamily::ssd1680;
  want.grays = {{250, 170, 90, 20}};
  want.writes = {{"0x24", PanelLayout::plane_low}, {"0X26", PanelLayout::plane_high}};
  EXPECT_EQ(rows[0], want);
  // A 90-degree turn swaps the sides: the seen width is the RAM's height of 296, and the seen
  // height is its width of 128.
  EXPECT_EQ(seen_width(rows[0]), 296);
  EXPECT_EQ(seen_height(rows[0]), 128);
  EXPECT_EQ(rows[1].name, "oled");
  EXPECT_EQ(rows[1].family, PanelFamily::ssd1322);
  EXPECT_FALSE(rows[1].grays.has_value());
  EXPECT_EQ(rows[1].writes, (std::vector<RamWrite>{{"0x5C", PanelLayout::nibble_high_first}}));
  // Data with no command of its own, and a half turn that keeps the shape.
  EXPECT_EQ(rows[2].writes, (std::vector<RamWrite>{{"", PanelLayout::nibble_low_first}}));
  // A 180-degree turn keeps the RAM's 960x540 as the seen size.
  EXPECT_EQ(seen_width(rows[2]), 960);
  // Empty text and text of only comments and blank lines both read as no rows, and parsed's own
  // check confirms that they are accepted rather than refused.
  EXPECT_TRUE(parsed("").empty());
  EXPECT_TRUE(parsed("# nothing but comments\n\n   \n").empty());
}

TEST(Panels, EachFaultNamesTheFileTheLineAndTheReason) {
  // This begins with a space so that putting a name in front of it makes a complete valid row.
  const std::string ok = " 128x296 0 uc8151 - 0x10 plane-high\n";
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {"a 128x296 0 uc8151 -\n",
       "t.txt:1: a panel needs a name, ram, turn, family, grays and its writes, in that order"},
      {"# one\n\nWave" + ok,
       "t.txt:3: 'Wave' is not a panel name: lowercase letters, digits, '.' and '-'"},
      {"a/b" + ok, "t.txt:1: 'a/b' is not a panel name: lowercase letters, digits, '.' and '-'"},
      {"a 128*296 0 uc8151 - packed",
       "t.txt:1: ram must be WIDTHxHEIGHT, each 1 to 65535, not '128*296'"},
      {"a 0x296 0 uc8151 - packed",
       "t.txt:1: ram must be WIDTHxHEIGHT, each 1 to 65535, not '0x296'"},
      {"a 65536x1 0 uc8151 - packed",
       "t.txt:1: ram must be WIDTHxHEIGHT, each 1 to 65535, not '65536x1'"},
      {"a 8x8 45 uc8151 - packed", "t.txt:1: turn must be 0, 90, 180 or 270, not '45'"},
      {"a 8x8 360 uc8151 - packed", "t.txt:1: turn must be 0, 90, 180 or 270, not '360'"},
      {"a 8x8 0 ssd9999 - packed",
       "t.txt:1: unknown family 'ssd9999' (uc8151, ssd1680, it8951, epdiy, ssd1322, ssd1327 or "
       "st7789)"},
      {"a 8x8 0 uc8151 250,170,90 packed",
       "t.txt:1: grays must be '-' or four grays 0 to 255, lightest first (250,170,90,20), not "
       "'250,170,90'"},
      {"a 8x8 0 uc8151 250,170,90,20,0 packed",
       "t.txt:1: grays must be '-' or four grays 0 to 255, lightest first (250,170,90,20), not "
       "'250,170,90,20,0'"},
      {"a 8x8 0 uc8151 256,170,90,20 packed",
       "t.txt:1: grays must be '-' or four grays 0 to 255, lightest first (250,170,90,20), not "
       "'256,170,90,20'"},
      {"a 8x8 0 uc8151 20,90,170,250 packed",
       "t.txt:1: grays must go from the lightest to the darkest, not '20,90,170,250'"},
      {"a 8x8 0 uc8151 250,170,170,20 packed",
       "t.txt:1: grays must go from the lightest to the darkest, not '250,170,170,20'"},
      {"a 8x8 0 uc8151 - 0x10 planez",
       "t.txt:1: unknown layout 'planez' (packed, packed-inverted, planes, gray8, level8, "
       "planes-inverted, plane-high, plane-low, plane-high-inverted, plane-low-inverted, "
       "nibble-high-first, nibble-low-first, word16-le, word16-be, rgb565-be or rgb565-le)"},
      {"a 8x8 0 uc8151 - 0x10", "t.txt:1: the write '0x10' has no layout"},
      {"a 8x8 0 uc8151 - 10 plane-high",
       "t.txt:1: a RAM command is 0x and 1 to 4 hexadecimal digits (0x24), not '10'"},
      {"a 8x8 0 uc8151 - 0x12345 plane-high",
       "t.txt:1: a RAM command is 0x and 1 to 4 hexadecimal digits (0x24), not '0x12345'"},
      {"a 8x8 0 uc8151 - 0xg1 plane-high",
       "t.txt:1: a RAM command is 0x and 1 to 4 hexadecimal digits (0x24), not '0xg1'"},
      {"a 8x8 0 uc8151 - 0x10 plane high",
       "t.txt:1: a write is COMMAND LAYOUT or LAYOUT alone, not '0x10 plane high'"},
      {"a 8x8 0 uc8151 - 0x10 plane-high,, 0x13 plane-low",
       "t.txt:1: a write is missing between two commas, or after the last"},
      {"a 8x8 0 uc8151 - 0x10 plane-high,",
       "t.txt:1: a write is missing between two commas, or after the last"},
      {"a" + ok + "b" + ok + "# c\na" + ok, "t.txt:4: the panel 'a' is already on line 1"},
  };
  // Each case gets fresh rows and a fresh error, so nothing left over from one case can satisfy
  // the next.
  for (const auto& c : cases) {
    std::vector<Panel> rows;
    std::string error;
    EXPECT_FALSE(parse_panels(c.text, "t.txt", rows, error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

// The second table stands for a user's rows: "one" replaces the first table's "one" at index 0,
// with its new size, turn and writes, while the new name "three" goes after every existing row.
TEST(Panels, AUsersRowReplacesTheBuiltInOneInItsPlace) {
  std::vector<Panel> table = parsed(
      "one 8x8 0 uc8151 - packed\n"
      "two 8x8 0 uc8151 - packed\n");
  add_panels(table, parsed("three 4x4 0 st7789 - 0x2c rgb565-be\n"
                           "one 16x8 90 ssd1680 - 0x24 plane-low, 0x26 plane-high\n"));
  ASSERT_EQ(table.size(), 3U);
  EXPECT_EQ(table[0].name, "one");
  EXPECT_EQ(table[0].ram_width, 16);
  EXPECT_EQ(table[0].turn, 90);
  EXPECT_EQ(table[0].writes.size(), 2U);
  EXPECT_EQ(table[1].name, "two");
  EXPECT_EQ(table[2].name, "three");
  // find_panel returns a pointer into the table itself, and the match is case-sensitive, so
  // "Three" finds nothing.
  EXPECT_EQ(find_panel(table, "three"), &table[2]);
  EXPECT_EQ(find_panel(table, "Three"), nullptr);
}

TEST(Panels, TheClosestNamesComeFirst) {
  const std::vector<Panel> table = parsed(
      "waveshare-2.7 8x8 0 uc8151 - packed\n"
      "waveshare-2.9-v2 8x8 0 uc8151 - packed\n"
      "waveshare-4.2 8x8 0 uc8151 - packed\n"
      "ssd1322-256x64 8x8 0 ssd1322 - packed\n");
  using Names = std::vector<std::string_view>;
  // A name left short of its end is closest to the names it starts.
  EXPECT_EQ(closest_panel_names(table, "waveshare-2.9"),
            (Names{"waveshare-2.9-v2", "waveshare-2.7", "waveshare-4.2"}));
  // A limit of 1 keeps only the closest name, here the one differing by a single character.
  EXPECT_EQ(closest_panel_names(table, "waveshare-4.3", 1), Names{"waveshare-4.2"});
  EXPECT_EQ(closest_panel_names(table, "ssd1322", 1), Names{"ssd1322-256x64"});
  // An empty table gives an empty list whatever the name.
  EXPECT_TRUE(closest_panel_names({}, "x").empty());
}

TEST(Panels, APanelLargerThanAFileIsStoredAsBandsAndOnlyAnUnstorableOneRefused) {
  const std::vector<Panel> rows = parsed(
      "big 800x480 0 ssd1680 - 0x24 plane-low\n"
      "widest 65535x5 0 ssd1680 - 0x24 plane-low\n"
      "odd 250x121 0 ssd1680 - 0x24 plane-low\n"
      "fits 400x300 0 ssd1680 - 0x24 plane-low\n");
  // At 800x480 the panel is larger than one file; an empty refusal means it is accepted and stored
  // as bands.
  EXPECT_EQ(panel_refusal(rows[0]), "");
  // Too large for one file, and no bands of it store a whole number of
  // bytes: refused with the sizes near it that work.
  EXPECT_NE(panel_refusal(rows[1]).find("nor can bands of .lui files"), std::string::npos);
  EXPECT_NE(panel_refusal(rows[1]).find("nearest that work: 65535x4 or 65535x8"),
            std::string::npos);
  // Small enough, but not a size the format stores: the usual message, with
  // the sizes near it that work.
  EXPECT_NE(panel_refusal(rows[2]).find("nearest that work: 250x120 or 250x122"),
            std::string::npos);
  // 400x300 fits in one file and is accepted as it is.
  EXPECT_EQ(panel_refusal(rows[3]), "");
}

// The built-in table: it reads, and each row says what its family's
// controller takes, so a typing slip in a command or a plane shows here.
TEST(Panels, TheBuiltInTableHoldsWhatEachFamilyTakes) {
  std::vector<Panel> table;
  std::string error;
  ASSERT_TRUE(parse_panels(builtin_panels_text(), kBuiltinPanelsName, table, error)) << error;
  std::set<PanelFamily> families;
  bool has_800x480 = false;
  bool has_1872x1404 = false;
  bool has_quarter_turn = false;
  for (const Panel& p : table) {
    SCOPED_TRACE(p.name);
    families.insert(p.family);
    // The checks use the seen size, so a panel whose RAM is 480x800 turned a quarter still counts
    // as 800x480.
    has_800x480 |= seen_width(p) == 800 && seen_height(p) == 480;
    has_1872x1404 |= seen_width(p) == 1872 && seen_height(p) == 1404;
    // A turn that is not a multiple of 180 is 90 or 270, the only values the reader allows besides
    // 0 and 180.
    has_quarter_turn |= p.turn % 180 != 0;
    // Every built-in row must be storable, whether in one file or as bands.
    EXPECT_EQ(panel_refusal(p), "");
    // This is an ASSERT because the layout lambda below indexes writes without a bounds check.
    ASSERT_FALSE(p.writes.empty());
    const auto layout = [&](std::size_t i) { return p.writes[i].layout; };
    switch (p.family) {
      case PanelFamily::uc8151:
      case PanelFamily::ssd1680: {
        // Two 1-bit RAMs, in the family's commands, one taking each bit
        // of the level, both of one polarity.
        const bool uc = p.family == PanelFamily::uc8151;
        ASSERT_EQ(p.writes.size(), 2U);
        EXPECT_EQ(p.writes[0].command, uc ? "0x10" : "0x24");
        EXPECT_EQ(p.writes[1].command, uc ? "0x13" : "0x26");
        // Comparing sets lets the two planes come in either order, but a mixed pair, one plain and
        // one inverted, matches neither set and fails.
        const std::set<PanelLayout> planes{layout(0), layout(1)};
        EXPECT_TRUE((planes == std::set{PanelLayout::plane_high, PanelLayout::plane_low}) ||
                    (planes ==
                     std::set{PanelLayout::plane_high_inverted, PanelLayout::plane_low_inverted}));
        break;
      }
      case PanelFamily::it8951:
        ASSERT_EQ(p.writes.size(), 1U);
        EXPECT_TRUE(layout(0) == PanelLayout::word16_le || layout(0) == PanelLayout::word16_be);
        break;
      case PanelFamily::epdiy:
      case PanelFamily::ssd1322:
      case PanelFamily::ssd1327:
        ASSERT_EQ(p.writes.size(), 1U);
        EXPECT_TRUE(layout(0) == PanelLayout::nibble_high_first ||
                    layout(0) == PanelLayout::nibble_low_first);
        break;
      case PanelFamily::st7789:
        ASSERT_EQ(p.writes.size(), 1U);
        EXPECT_EQ(p.writes[0].command, "0x2c");
        EXPECT_EQ(layout(0), PanelLayout::rgb565_be);
        break;
    }
  }
  // families only holds values that occur in the table, so equal counts mean every family in
  // kPanelFamilies has at least one panel.
  EXPECT_EQ(families.size(), kPanelFamilies.size()) << "a family with no panel";
  EXPECT_TRUE(has_800x480);
  EXPECT_TRUE(has_1872x1404);
  EXPECT_TRUE(has_quarter_turn);
}

// docs/PANELS.md shows the built-in table; a row there that the table does
// not have, or the other way round, fails here with the rows as they should
// read.
TEST(Panels, TheDocsShowTheBuiltInTable) {
  std::vector<Panel> table;
  std::string error;
  ASSERT_TRUE(parse_panels(builtin_panels_text(), kBuiltinPanelsName, table, error)) << error;
  // A panel larger than a file holds is stored as bands: the note says how many.
  const auto bands = [](const Panel& p) {
    // band_heights gives one height per band, so a count of 1 means the panel fits in a single
    // file and its note stays empty.
    const std::size_t n = band_heights(p.ram_width, p.ram_height).size();
    return n > 1 ? "stored as " + std::to_string(n) + " bands" : std::string();
  };
  std::string want;
  for (const Panel& p : table) {
    std::string writes;
    for (const RamWrite& w : p.writes) {
      // A write shows as its command, then a space, then the layout name in backticks, with the
      // command left out when it is empty, e.g. "0x24 `plane-low`, 0x26 `plane-high`".
      writes += (writes.empty() ? "" : ", ") + (w.command.empty() ? "" : w.command + " ") + "`" +
                std::string(find_value(kPanelLayouts, w.layout)->name) + "`";
    }
    // A row with grays "-" has no value here and shows as "not measured"; otherwise the four grays
    // are joined by ", ", lightest first.
    std::string grays = "not measured";
    if (p.grays) {
      grays = std::to_string((*p.grays)[0]) + ", " + std::to_string((*p.grays)[1]) + ", " +
              std::to_string((*p.grays)[2]) + ", " + std::to_string((*p.grays)[3]);
    }
    const auto size = [](int w, int h) { return std::to_string(w) + "x" + std::to_string(h); };
    // The cells follow the header's eight columns in order: name, RAM size, seen size, turn,
    // family, writes, grays, note.
    const std::string cells[] = {"`" + p.name + "`",
                                 size(p.ram_width, p.ram_height),
                                 size(seen_width(p), seen_height(p)),
                                 std::to_string(p.turn),
                                 std::string(find_value(kPanelFamilies, p.family)->name),
                                 writes,
                                 grays,
                                 bands(p)};
    // Each cell is written as "| cell ", and the row is closed by "|\n", which gives the exact
    // spacing the docs' table must have.
    for (const std::string& cell : cells) {
      want.append("| ").append(cell).append(" ");
    }
    want += "|\n";
  }
  // If the file cannot be opened, the stream reads as empty, so the marker search below fails its
  // ASSERT instead of comparing against nothing.
  std::ifstream in(std::string(GRAYPAK_SOURCE_DIR) + "/docs/PANELS.md");
  const std::string doc{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const std::string begin = "<!-- the built-in table: begin -->\n";
  const std::size_t from = doc.find(begin);
  const std::size_t to = doc.find("<!-- the built-in table: end -->");
  ASSERT_NE(from, std::string::npos);
  ASSERT_NE(to, std::string::npos);
  // Takes everything after the begin marker's newline up to the end marker, so the header and rows
  // must make up all of that text, with nothing else between the markers.
  const std::string shown = doc.substr(from + begin.size(), to - from - begin.size());
  const std::string header =
      "| Panel | RAM | Seen | Turn | Family | Writes, in order | Grays | Note |\n"
      "|---|---|---|---|---|---|---|---|\n";
  // On a mismatch, the failure message prints the table as it should read, ready to paste into the
  // docs.
  EXPECT_EQ(shown, header + want) << "docs/PANELS.md's table should read:\n" << header << want;
}

}  // namespace
}  // namespace graypak
