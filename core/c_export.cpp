// The C export of a .lui file.
#include "core/c_export.h"

#include <cstdio>

namespace graypak {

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

std::string c_header(std::span<const uint8_t> file_bytes, std::string_view name, Method method) {
  const std::string_view stem = name.ends_with(".lui") ? name.substr(0, name.size() - 4) : name;
  const std::string id = c_identifier(stem) + "_lui";
  // The name goes into a comment: keep it printable ASCII and never let it
  // close the comment.
  std::string shown;
  for (const char c : name) {
    const bool closes = c == '/' && !shown.empty() && shown.back() == '*';
    shown += c >= ' ' && c <= '~' && !closes ? c : '?';
  }
  std::string h = "/* " + shown + ": " + std::to_string(file_bytes.size()) + " bytes, " +
                  method_name(method) + " */\n";
  h += "static const unsigned char " + id + "[] = {\n";
  char hex[8];
  for (std::size_t i = 0; i < file_bytes.size(); ++i) {
    h += i % 12 == 0 ? "    " : " ";
    std::snprintf(hex, sizeof hex, "0x%02x,", file_bytes[i]);
    h += hex;
    if (i % 12 == 11 || i + 1 == file_bytes.size()) {
      h += '\n';
    }
  }
  h += "};\n";
  h += "static const unsigned int " + id + "_len = " + std::to_string(file_bytes.size()) + ";\n";
  return h;
}

}  // namespace graypak
