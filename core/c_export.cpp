// The C export of .lui files.
#include "core/c_export.h"

#include <cstdio>
#include <optional>

#include "core/codec/decode.h"
#include "core/format/lui.h"

namespace graypak {

namespace {

// Where a header puts the bytes: nothing by default, and whatever the
// firmware defines before including it (PROGMEM keeps them in an AVR's flash).
constexpr const char* kPlace =
    "/* Define LUI_PLACE before including this file to place the bytes, for\n"
    "   instance in an AVR's flash: #define LUI_PLACE PROGMEM */\n"
    "#ifndef LUI_PLACE\n"
    "#define LUI_PLACE\n"
    "#endif\n";

// The fields of a .lui header that a header states.
struct Fields {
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

// "static const unsigned char NAME[SIZE] LUI_PLACE = { ... };", twelve bytes a line.
std::string byte_array(std::string_view name, std::string_view size,
                       std::span<const uint8_t> bytes) {
  std::string s = "static const unsigned char " + std::string(name) + "[" + std::string(size) +
                  "] LUI_PLACE = {\n";
  char hex[8];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    s += i % 12 == 0 ? "    " : " ";
    std::snprintf(hex, sizeof hex, "0x%02x,", bytes[i]);
    s += hex;
    if (i % 12 == 11 || i + 1 == bytes.size()) {
      s += '\n';
    }
  }
  return s + "};\n";
}

}  // namespace

std::string c_identifier(std::string_view name) {
  std::string id;
  if (!name.empty() && name[0] >= '0' && name[0] <= '9') {
    id += '_';
  }
  for (const char c : name) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    id += alnum ? c : '_';
  }
  return id;
}

std::string c_array_name(std::string_view file_name) {
  const std::size_t slash = file_name.find_last_of('/');
  std::string_view base = slash == std::string_view::npos ? file_name : file_name.substr(slash + 1);
  if (base.ends_with(".lui")) {
    base.remove_suffix(4);
  }
  return c_identifier(base) + "_lui";
}

std::string c_header(std::span<const uint8_t> file_bytes, std::string_view file_name,
                     std::string_view array) {
  const std::string id = c_identifier(array);
  const std::string m = upper(id);
  const Fields f = fields(file_bytes);
  std::string h = summary(file_name, file_bytes);
  h += "#ifndef " + m + "_H\n#define " + m + "_H\n\n";
  h += "#define " + m + "_WIDTH " + std::to_string(f.width) + "\n";
  h += "#define " + m + "_HEIGHT " + std::to_string(f.height) + "\n";
  h += "#define " + m + "_METHOD " + std::to_string(f.method) +
       " /* 0 uncompressed, 1 RLE, 2 delta 1, 3 delta 2 */\n";
  h += "#define " + m + "_LEN " + std::to_string(file_bytes.size()) + "UL\n\n";
  h += kPlace;
  h += '\n';
  h += byte_array(id, m + "_LEN", file_bytes);
  h += "\n#endif /* " + m + "_H */\n";
  return h;
}

std::string c_frames_header(std::span<const CFrame> frames, std::string_view table) {
  const std::string id = c_identifier(table);
  const std::string m = upper(id);
  bool same_size = true;
  for (const CFrame& frame : frames) {
    const Fields f = fields(frame.bytes);
    const Fields first = fields(frames[0].bytes);
    same_size = same_size && f.width == first.width && f.height == first.height;
  }
  std::string h = "/* " + std::to_string(frames.size()) + " frames of four-gray .lui pictures */\n";
  h += "#ifndef " + m + "_H\n#define " + m + "_H\n\n";
  h += "#define " + m + "_COUNT " + std::to_string(frames.size()) + "\n";
  if (same_size && !frames.empty()) {
    const Fields f = fields(frames[0].bytes);
    h += "#define " + m + "_WIDTH " + std::to_string(f.width) + "\n";
    h += "#define " + m + "_HEIGHT " + std::to_string(f.height) + "\n";
  }
  h += "\n";
  h += kPlace;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    h += '\n';
    h += summary(frames[i].file_name, frames[i].bytes);
    h += byte_array(id + "_" + std::to_string(i), std::to_string(frames[i].bytes.size()),
                    frames[i].bytes);
  }
  h += "\n/* Each frame: its .lui bytes and their number, its size and its method\n"
       "   (0 uncompressed, 1 RLE, 2 delta 1, 3 delta 2). */\n";
  h += "static const struct {\n"
       "  const unsigned char *data;\n"
       "  unsigned long len;\n"
       "  unsigned int width, height, method;\n"
       "} " +
       id + "[" + m + "_COUNT] = {\n";
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const Fields f = fields(frames[i].bytes);
    h += "    {" + id + "_" + std::to_string(i) + ", " + std::to_string(frames[i].bytes.size()) +
         "UL, " + std::to_string(f.width) + ", " + std::to_string(f.height) + ", " +
         std::to_string(f.method) + "},\n";
  }
  h += "};\n\n#endif /* " + m + "_H */\n";
  return h;
}

}  // namespace graypak
