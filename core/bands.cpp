// Band tables, both ways, and the check of bands against their table.
#include "core/bands.h"

#include <charconv>
#include <optional>

#include "core/codec/decode.h"
#include "core/format/lui.h"
#include "core/pixels/panel.h"

namespace graypak {

namespace {

// The comment line band_table_text writes under the size line. read_band_table skips it again
// because it starts with '#', so it never counts as a band.
constexpr std::string_view kColumns = "# first row, then its .lui file, top to bottom";

// `text` as a whole decimal number from lo to hi, digits alone (no sign, no
// space).
std::optional<int> number(std::string_view text, int lo, int hi) {
  int n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  // The empty test comes first so that text[0] is never read on an empty view. The digit test
  // refuses the '-' that from_chars would accept for an int. Comparing `end` with the view's end
  // refuses trailing text, so '12a' fails, and a number too big for int fails through ec. Example:
  // '0480' with the range 1..65535 gives 480.
  if (text.empty() || text[0] < '0' || text[0] > '9' || ec != std::errc() ||
      end != text.data() + text.size() || n < lo || n > hi) {
    return std::nullopt;
  }
  return n;
}

// Whether `name` is a file beside the table: no folder, nothing a line or a
// message could not hold.
bool plain_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") {
    return false;
  }
  for (const char c : name) {
    if (c == '/' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      return false;
    }
  }
  return true;
}

// Reads the first line, "lui-bands WIDTHxHEIGHT".
bool read_size(std::string_view line, BandTable& out, std::string& error) {
  if (!line.starts_with(kBandTableMagic)) {
    error = "line 1: not a band table, which starts with 'lui-bands WIDTHxHEIGHT'";
    return false;
  }
  // Example: 'lui-bands 800x480' leaves '800x480', where x is 3, giving a width of 800 and a
  // height of 480. With no 'x', substr(0, npos) takes the whole rest for the width and the height
  // is nullopt, so the line fails. Text after the height, such as a trailing space, also fails.
  line.remove_prefix(kBandTableMagic.size());
  const std::size_t x = line.find('x');
  const std::optional<int> w = number(line.substr(0, x), 1, 0xFFFF);
  const std::optional<int> h =
      x == std::string_view::npos ? std::nullopt : number(line.substr(x + 1), 1, 0xFFFF);
  if (!w || !h) {
    error = "line 1: the picture's size must be WIDTHxHEIGHT, each 1 to 65535";
    return false;
  }
  out.width = *w;
  out.height = *h;
  return true;
}

// Reads a band's line, "FIRST_ROW FILE", numbered `n`.
bool read_band(std::string_view line, int n, BandTable& out, std::string& error) {
  const std::string at = "line " + std::to_string(n) + ": ";
  // Only the first space splits the line, so a file name may hold more spaces: '240 my photo.lui'
  // gives row 240 and 'my photo.lui'. With no space, the row's text is the whole line and the test
  // on `space` refuses it.
  const std::size_t space = line.find(' ');
  const std::optional<int> y = number(line.substr(0, space), 0, 0xFFFF);
  if (space == std::string_view::npos || !y) {
    error = at + "a band is its first row and its file: 'FIRST_ROW FILE'";
    return false;
  }
  const std::string_view file = line.substr(space + 1);
  if (!plain_file_name(file)) {
    error = at + "a band's file is named without a folder (it lies beside the table)";
    return false;
  }
  // Rows run from 0 to height - 1, so a band starting on row `height` is refused.
  if (*y >= out.height) {
    error = at + "row " + std::to_string(*y) + " is past the picture's " +
            std::to_string(out.height) + " rows";
    return false;
  }
  // Rows must strictly grow, so a repeated row such as '0 a.lui' then '0 b.lui' fails here as
  // well.
  if (!out.bands.empty() && *y <= out.bands.back().y) {
    error = at + "row " + std::to_string(*y) + " is not below the band before it (row " +
            std::to_string(out.bands.back().y) + "): bands go top to bottom";
    return false;
  }
  // The line number is kept so that join_bands can name the band's line when its file is wrong.
  out.bands.push_back({*y, std::string(file), n});
  return true;
}

// "line N: FILE: " before what is wrong with a band.
std::string band_at(const BandEntry& band) {
  // A line of 0 marks a table made by band_table or implied_band_table rather than read from text,
  // so the error starts with the file alone.
  return (band.line > 0 ? "line " + std::to_string(band.line) + ": " : std::string()) + band.file +
         ": ";
}

}  // namespace

std::string band_file_name(std::string_view stem, std::size_t index) {
  // Example: the stem 'photo' and index 2 give 'photo.2.lui'.
  return std::string(stem) + "." + std::to_string(index) + ".lui";
}

BandTable band_table(int width, int height, std::string_view stem) {
  BandTable t{width, height, {}};
  int y = 0;
  // Each band starts where the heights before it end. If band_heights gave 240 and 240 for
  // 800x480, the bands would start on rows 0 and 240 and be named stem.0.lui and stem.1.lui.
  for (const int rows : band_heights(width, height)) {
    t.bands.push_back({y, band_file_name(stem, t.bands.size()), 0});
    y += rows;
  }
  return t;
}

std::string band_table_text(const BandTable& table) {
  std::string text = std::string(kBandTableMagic) + std::to_string(table.width) + "x" +
                     std::to_string(table.height) + "\n" + std::string(kColumns) + "\n";
  for (const BandEntry& b : table.bands) {
    text += std::to_string(b.y) + " " + b.file + "\n";
  }
  return text;
}

// Only the first bytes are compared; a span shorter than the magic is never a table.
bool looks_like_band_table(std::span<const uint8_t> bytes) {
  return bytes.size() >= kBandTableMagic.size() &&
         std::string_view(reinterpret_cast<const char*>(bytes.data()), kBandTableMagic.size()) ==
             kBandTableMagic;
}

bool read_band_table(std::string_view text, BandTable& out, std::string& error) {
  // `out` is cleared first, so a failed read never leaves bands from an earlier table.
  out = {};
  int n = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // Every line is counted, comments and empty lines too, so that error numbers match the lines a
    // text editor shows.
    ++n;
    if (line.ends_with('\r')) {
      line.remove_suffix(1);  // a table saved with Windows' line ends
    }
    // The first line is always taken as the size line, even when it is empty or starts with '#'.
    if (n == 1) {
      if (!read_size(line, out, error)) {
        return false;
      }
    } else if (!line.empty() && !line.starts_with('#') && !read_band(line, n, out, error)) {
      return false;
    }
  }
  // `n` stays 0 only for empty text, because any other text yields at least one line. A final '\n'
  // adds no empty line.
  if (n == 0) {
    error = "line 1: not a band table, which starts with 'lui-bands WIDTHxHEIGHT'";
    return false;
  }
  // A table of only its size line and comments fails, and the error names its last line.
  if (out.bands.empty()) {
    error = "line " + std::to_string(n) + ": the table ends before its first band";
    return false;
  }
  return true;
}

bool join_bands(const BandTable& table, std::span<const BandFile> files, JoinedBands& out,
                std::string& error) {
  out = {table.width, table.height, {}, 0};
  int row = 0;  // the first row no band above has covered
  for (std::size_t i = 0; i < table.bands.size(); ++i) {
    const BandEntry& band = table.bands[i];
    const std::string at = band_at(band);
    // A files span shorter than the table is reported as 'not given'. A read error the caller
    // recorded is passed on as it stands.
    if (i >= files.size() || !files[i].error.empty()) {
      error = at + (i < files.size() ? files[i].error : "not given");
      return false;
    }
    LuiDecode d = decode_lui(files[i].bytes);
    if (d.error != LuiError::none) {
      error = at + lui_error_message(d);
      return false;
    }
    const LuiImage& image = d.image;
    if (image.width != table.width) {
      error = at + std::to_string(image.width) + " pixels wide; the table's picture is " +
              std::to_string(table.width);
      return false;
    }
    // Each band must start exactly on the first row not yet covered, so a gap or an overlap
    // between bands fails, as does a first band not on row 0.
    if (band.y != row) {
      error = at + "starts at row " + std::to_string(band.y) + ", not " + std::to_string(row) +
              (i == 0 ? "" : ", the first row after the band above");
      return false;
    }
    row += image.height;
    if (row > table.height) {
      error = at + "rows " + std::to_string(band.y) + " to " + std::to_string(row - 1) +
              " run past the table's picture, whose last row is " +
              std::to_string(table.height - 1);
      return false;
    }
    // Only the last band is checked for ending short. Example: a 480-row table whose bands start
    // on rows 0 and 240 and hold 240 and 200 rows ends at row 439 and fails here.
    if (i + 1 == table.bands.size() && row < table.height) {
      error = at + "the last band ends at row " + std::to_string(row - 1) +
              "; the table's picture goes on to row " + std::to_string(table.height - 1);
      return false;
    }
    // The bands follow one another without gaps and share the table's width, so appending their
    // levels in order gives the whole plane with its rows top first.
    out.levels.insert(out.levels.end(), image.levels.begin(), image.levels.end());
    out.payload += files[i].bytes.size() - kHeaderSize;
  }
  return true;
}

BandTable implied_band_table(std::span<const std::string> names, std::span<const BandFile> files) {
  BandTable t;
  int y = 0;
  for (std::size_t i = 0; i < names.size(); ++i) {
    t.bands.push_back({y, names[i], 0});
    const std::optional<LuiHeader> h =
        i < files.size() ? read_lui_header(files[i].bytes) : std::nullopt;
    // A file whose header does not read adds no rows, so the next band starts on the same row and
    // join_bands reports the bad file. The width is taken from the first header that reads.
    if (h) {
      t.width = t.width == 0 ? h->width : t.width;
      y += h->height;
    }
  }
  // The height is the sum of the heights that were read.
  t.height = y;
  return t;
}

}  // namespace graypak
