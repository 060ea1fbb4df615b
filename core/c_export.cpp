// The C export of .lui files.
#include "core/c_export.h"

#include <cstdio>
#include <optional>
#include <vector>

#include "core/codec/decode.h"
#include "core/format/lui.h"

namespace graypak {

namespace {

// The fields of a .lui header that a header states.
struct Fields {
  // All three stay 0 for a file whose header does not read, so summaries and macros then show 0x0
  // and method 0 rather than the export failing.
  unsigned width = 0;
  unsigned height = 0;
  unsigned method = 0;
};

Fields fields(std::span<const uint8_t> file) {
  const std::optional<LuiHeader> h = read_lui_header(file);
  if (!h) {
    return {};
  }
  return {static_cast<unsigned>(h->width), static_cast<unsigned>(h->height),
          static_cast<unsigned>(h->method)};
}

std::string upper(std::string_view id) {
  // Only ASCII letters change case, which is enough because every name passed here comes from
  // c_identifier.
  std::string s(id);
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return s;
}

// A file name fit for a comment: printable ASCII that never closes it.
std::string shown(std::string_view name) {
  std::string s;
  for (const char c : name) {
    const bool closes = c == '/' && !s.empty() && s.back() == '*';
    s += c >= ' ' && c <= '~' && !closes ? c : '?';
  }
  return s;
}

// "/* photo.lui: 320x240, Delta 1, 6436 bytes */"
std::string summary(std::string_view file_name, std::span<const uint8_t> file) {
  const Fields f = fields(file);
  return "/* " + shown(file_name) + ": " + std::to_string(f.width) + "x" +
         std::to_string(f.height) + ", " + method_name(static_cast<Method>(f.method)) + ", " +
         std::to_string(file.size()) + " bytes */\n";
}

// "static const uint8_t NAME[SIZE] LUIDEC_FLASH = { ... };", twelve bytes a line.
std::string byte_array(std::string_view name, std::string_view size,
                       std::span<const uint8_t> bytes) {
  std::string s = "static const uint8_t " + std::string(name) + "[" + std::string(size) +
                  "] LUIDEC_FLASH = {\n";
  // 'hex' holds the five characters of "0xff," and its terminator.
  char hex[8];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Four spaces open each line of twelve bytes, and one space parts bytes within a line.
    s += i % 12 == 0 ? "    " : " ";
    std::snprintf(hex, sizeof hex, "0x%02x,", bytes[i]);
    s += hex;
    // A line ends after every twelfth byte and after the last one, so "};" stands on a line of its
    // own. Example: 14 bytes make a line of twelve and a line of two.
    if (i % 12 == 11 || i + 1 == bytes.size()) {
      s += '\n';
    }
  }
  return s + "};\n";
}

// The lines of `text`, the last one perhaps cut short.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  // A final '\n' yields no empty last line. Text that stops in mid-line keeps that partial line.
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return lines;
}

// The first lines of the headers that earlier versions wrote:
//   /* NAME: WxH, METHOD, N bytes */      or /* N frames of four-gray .lui pictures */
//   #ifndef ID_H
//   #define ID_H
// and, before those had an include guard,
//   /* NAME: N bytes, METHOD */
//   static const unsigned char ID[] = {
bool is_older_c_header(std::string_view start) {
  const std::vector<std::string_view> l = lines_of(start);
  // Every older form opens with a one-line block comment and has at least a second line.
  if (l.size() < 2 || !l[0].starts_with("/* ") || !l[0].ends_with(" */")) {
    return false;
  }
  const bool summary =
      l[0].find(": ") != std::string_view::npos &&
      (l[0].ends_with(" bytes */") || l[0].find(" bytes, ") != std::string_view::npos);
  // This is the oldest form, without an include guard, which is accepted only after a summary
  // line.
  if (l[1].starts_with("static const unsigned char ") && l[1].ends_with("[] = {")) {
    return summary;
  }
  const bool frames = l[0].ends_with(" frames of four-gray .lui pictures */");
  if (l.size() < 3 || !(summary || frames) || !l[1].starts_with("#ifndef ") ||
      !l[1].ends_with("_H")) {
    return false;
  }
  // substr(8) drops "#ifndef ", so the third line must define exactly the guard macro: '#ifndef
  // PHOTO_LUI_H' must be followed by '#define PHOTO_LUI_H'.
  return l[2] == "#define " + std::string(l[1].substr(8));
}

}  // namespace

std::string c_identifier(std::string_view name) {
  std::string id;
  // The digit itself is kept after the '_': '2nd shot' gives '_2nd_shot'. An empty name gives an
  // empty string.
  if (!name.empty() && name[0] >= '0' && name[0] <= '9') {
    id += '_';
  }
  for (const char c : name) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    // Each byte of a multibyte character becomes its own '_'.
    id += alnum ? c : '_';
  }
  return id;
}

std::string c_array_name(std::string_view file_name) {
  // Only '/' separates folders here. Only a lowercase '.lui' is dropped, so 'A.LUI' gives
  // 'A_LUI_lui'.
  const std::size_t slash = file_name.find_last_of('/');
  std::string_view base = slash == std::string_view::npos ? file_name : file_name.substr(slash + 1);
  if (base.ends_with(".lui")) {
    base.remove_suffix(4);
  }
  return c_identifier(base) + "_lui";
}

std::string c_header(std::span<const uint8_t> file_bytes, std::string_view file_name,
                     std::string_view array) {
  // The array name passes through c_identifier, so any given name becomes valid C. Its capital
  // form names the macros and the guard.
  const std::string id = c_identifier(array);
  const std::string m = upper(id);
  const Fields f = fields(file_bytes);
  std::string h(kCHeaderMarker);
  h += summary(file_name, file_bytes);
  h += "/* For luidec; the header puts the picture in flash on an AVR. Show it with\n"
       "     luidec_image_decode(&" +
       id + ", LUIDEC_PACKED, row, sizeof row, on_row, ctx, &offset); */\n";
  h += "#ifndef " + m + "_H\n#define " + m + "_H\n\n#include \"luidec.h\"\n\n";
  h += "#define " + m + "_WIDTH " + std::to_string(f.width) + "\n";
  h += "#define " + m + "_HEIGHT " + std::to_string(f.height) + "\n";
  h += "#define " + m + "_METHOD " + std::to_string(f.method) +
       " /* 0 uncompressed, 1 RLE, 2 delta 1, 3 delta 2 */\n";
  h += "#define " + m + "_LEN " + std::to_string(file_bytes.size()) + "UL\n\n";
  // The array is sized by the _LEN macro, which is the file's byte count, so the descriptor below
  // and the array always agree.
  h += byte_array(id + "_data", m + "_LEN", file_bytes);
  h += "\nstatic const luidec_image " + id + " LUIDEC_FLASH = {" + id + "_data, " + m + "_LEN};\n";
  h += "\n#endif /* " + m + "_H */\n";
  return h;
}

std::string c_frames_header(std::span<const CFrame> frames, std::string_view table) {
  const std::string id = c_identifier(table);
  const std::string m = upper(id);
  bool same_size = true;
  for (const CFrame& frame : frames) {
    const Fields f = fields(frame.bytes);
    // frames[0] is read only inside the loop, so an empty span never touches it. For an empty span
    // same_size stays true, which is why the width and height macros also test !frames.empty().
    const Fields first = fields(frames[0].bytes);
    same_size = same_size && f.width == first.width && f.height == first.height;
  }
  std::string h(kCHeaderMarker);
  h += "/* " + std::to_string(frames.size()) + " frames of four-gray .lui pictures */\n";
  h += "/* For luidec; the header puts the pictures and the table in flash on an AVR.\n"
       "   Play them with, for each i below " +
       m +
       "_COUNT,\n"
       "     luidec_image_decode(&" +
       id +
       "[i].image, LUIDEC_PACKED, row, sizeof row, on_row, ctx, &offset);\n"
       "   showing each for luidec_frame_delay(&" +
       id + "[i]) ms. */\n";
  h += "#ifndef " + m + "_H\n#define " + m + "_H\n\n#include \"luidec.h\"\n\n";
  h += "#define " + m + "_COUNT " + std::to_string(frames.size()) + "\n";
  if (same_size && !frames.empty()) {
    const Fields f = fields(frames[0].bytes);
    h += "#define " + m + "_WIDTH " + std::to_string(f.width) + "\n";
    h += "#define " + m + "_HEIGHT " + std::to_string(f.height) + "\n";
  }
  for (std::size_t i = 0; i < frames.size(); ++i) {
    h += '\n';
    h += summary(frames[i].file_name, frames[i].bytes);
    // Each frame's array is sized by its own byte count, as no per-frame macro is written.
    h += byte_array(id + "_" + std::to_string(i) + "_data", std::to_string(frames[i].bytes.size()),
                    frames[i].bytes);
  }
  h += "\n/* Each frame's picture and how long it shows, in ms (0 for a still). */\n";
  h += "static const luidec_frame " + id + "[" + m + "_COUNT] LUIDEC_FLASH = {\n";
  for (std::size_t i = 0; i < frames.size(); ++i) {
    // Each entry is {{data, size}, delay}: the frame's image descriptor followed by its delay in
    // ms.
    h += "    {{" + id + "_" + std::to_string(i) + "_data, " +
         std::to_string(frames[i].bytes.size()) + "}, " + std::to_string(frames[i].delay_ms) +
         "},\n";
  }
  h += "};\n\n#endif /* " + m + "_H */\n";
  return h;
}

std::string c_bands_name(std::string_view table_name) {
  const std::size_t slash = table_name.find_last_of('/');
  std::string_view base =
      slash == std::string_view::npos ? table_name : table_name.substr(slash + 1);
  // Unlike c_array_name, no suffix is added, so 'photo.bands' gives 'photo'.
  if (base.ends_with(".bands")) {
    base.remove_suffix(6);
  }
  return c_identifier(base);
}

std::string c_bands_header(std::span<const CBand> bands, int width, int height,
                           std::string_view table_name, std::string_view table) {
  const std::string id = c_identifier(table);
  const std::string m = upper(id);
  std::size_t bytes = 0;
  // The total of all bands' bytes appears only in the header's first comment.
  for (const CBand& band : bands) {
    bytes += band.bytes.size();
  }
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  std::string h(kCHeaderMarker);
  h += "/* " + shown(table_name) + ": " + size + " in " + std::to_string(bands.size()) +
       " bands of four-gray .lui pictures, " + std::to_string(bytes) + " bytes */\n";
  // luidec numbers a band's rows from its own top, so the drawing must add
  // the band's place in the picture.
  h += "/* For luidec; the header puts the bands and the table in flash on an AVR.\n"
       "   Draw them with, for each i below " +
       m +
       "_BANDS,\n"
       "     luidec_image_decode(&" +
       id +
       "[i].image, LUIDEC_PACKED, row, sizeof row, on_row, ctx, &offset);\n"
       "   where on_row's y is the band's own: the picture's row is luidec_band_y(&" +
       id + "[i]) + y. */\n";
  h += "#ifndef " + m + "_H\n#define " + m + "_H\n\n#include \"luidec.h\"\n\n";
  h += "#define " + m + "_BANDS " + std::to_string(bands.size()) + "\n";
  // The width and height are the caller's, for the whole picture; they are not read from the
  // bands' headers.
  h += "#define " + m + "_WIDTH " + std::to_string(width) + "\n";
  h += "#define " + m + "_HEIGHT " + std::to_string(height) + "\n";
  for (std::size_t i = 0; i < bands.size(); ++i) {
    h += '\n';
    h += summary(bands[i].file_name, bands[i].bytes);
    h += byte_array(id + "_" + std::to_string(i) + "_data", std::to_string(bands[i].bytes.size()),
                    bands[i].bytes);
  }
  h += "\n/* Each band's picture and its first row in the whole picture. */\n";
  h += "static const luidec_band " + id + "[" + m + "_BANDS] LUIDEC_FLASH = {\n";
  for (std::size_t i = 0; i < bands.size(); ++i) {
    // Each entry is {{data, size}, y}, the band's image descriptor and its first row, which the
    // drawing adds to luidec's own row.
    h += "    {{" + id + "_" + std::to_string(i) + "_data, " +
         std::to_string(bands[i].bytes.size()) + "}, " + std::to_string(bands[i].y) + "},\n";
  }
  h += "};\n\n#endif /* " + m + "_H */\n";
  return h;
}

bool is_our_c_header(std::string_view start) {
  // The current marker is checked first; otherwise the first lines are tested against each older
  // form.
  return start.starts_with(kCHeaderMarker) || is_older_c_header(start);
}

}  // namespace graypak
