// Output names and C array names shared by luimake and luiview.
#include "cli/names.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <vector>

namespace graypak {

namespace fs = std::filesystem;

// The last component of the path as std::filesystem sees it: "out/logo.lui" gives "logo.lui", and
// a path ending in a separator gives an empty name.
std::string base_name(std::string_view path) { return fs::path(path).filename().string(); }

// Only the first of the two suffixes that matches is cut, and the match is case-sensitive:
// "logo.lui" gives "logo.h", "logo.bands" gives "logo.h", and "logo.LUI" gives "logo.LUI.h".
std::string header_name(std::string_view lui_path) {
  std::string_view stem = lui_path;
  for (const std::string_view extension : {".lui", ".bands"}) {
    if (stem.ends_with(extension)) {
      stem.remove_suffix(extension.size());
      break;
    }
  }
  return std::string(stem) + ".h";
}

// The extension is added, not swapped in, so "logo.lui" with ".png" gives "logo.lui.png" and the
// preview never takes the input's own name.
std::string preview_name(std::string_view lui_path, std::string_view extension) {
  return std::string(lui_path) + std::string(extension);
}

std::string lui_c_header(std::span<const uint8_t> lui, std::string_view lui_path,
                         std::string_view array) {
  // The header is given only the base name, so a directory in `lui_path` never shows in it; the
  // array name is derived from that base name unless `array` is given.
  const std::string base = base_name(lui_path);
  return c_header(lui, base, array.empty() ? c_array_name(base) : std::string(array));
}

// Each frame is copied with its file name cut to a base name, so the header carries no
// directories.
std::string lui_frames_header(std::span<const CFrame> frames, std::string_view header_path,
                              std::string_view table) {
  std::vector<std::string> names;
  names.reserve(frames.size());
  for (const CFrame& f : frames) {
    names.push_back(base_name(f.file_name));
  }
  std::vector<CFrame> named;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    named.push_back({names[i], frames[i].bytes, frames[i].delay_ms});
  }
  const std::string stem = fs::path(header_path).stem().string();
  // The table name is, in order: `table` if given; "frames" for standard output or an empty stem;
  // or else the stem made an identifier, so "out/anim.h" gives c_identifier("anim").
  const std::string name = !table.empty()                       ? std::string(table)
                           : header_path == "-" || stem.empty() ? std::string("frames")
                                                                : c_identifier(stem);
  return c_frames_header(named, name);
}

// Like lui_frames_header for bands: each band keeps its bytes and y but only its base name, and
// the default table name comes from the table file's base name through c_bands_name.
std::string lui_bands_header(std::span<const CBand> bands, int width, int height,
                             std::string_view table_path, std::string_view table) {
  std::vector<std::string> names;
  names.reserve(bands.size());
  for (const CBand& b : bands) {
    names.push_back(base_name(b.file_name));
  }
  std::vector<CBand> named;
  named.reserve(bands.size());
  for (std::size_t i = 0; i < bands.size(); ++i) {
    named.push_back({names[i], bands[i].bytes, bands[i].y});
  }
  const std::string base = base_name(table_path);
  return c_bands_header(named, width, height, base,
                        table.empty() ? c_bands_name(base) : std::string(table));
}

namespace {

// The kinds of file the programs read or write, by their extensions: what
// the name of an output may say. Other extensions say nothing.
struct KnownExtension {
  std::string_view extension;
  std::string_view kind;  // what the extension names, for the messages
  OutputKind holds;       // the output that may take it
  bool fits;              // or false: only as a warning (a C source file for a header)
  bool written;           // an output kind at all (false: pictures luimake only reads)
};

// Looked up by exact match on the lowercased extension; entries with `written` false always end as
// contradictions in check_output_name, so their `holds` value never decides anything.
constexpr std::array kKnownExtensions = {
    KnownExtension{".lui", "a .lui file", OutputKind::lui, true, true},
    KnownExtension{".h", "a C header", OutputKind::c_header, true, true},
    KnownExtension{".hpp", "a C header", OutputKind::c_header, true, true},
    KnownExtension{".hh", "a C header", OutputKind::c_header, true, true},
    KnownExtension{".hxx", "a C header", OutputKind::c_header, true, true},
    KnownExtension{".inc", "a C header", OutputKind::c_header, true, true},
    KnownExtension{".c", "a C source file", OutputKind::c_header, false, true},
    KnownExtension{".cc", "a C++ source file", OutputKind::c_header, false, true},
    KnownExtension{".cpp", "a C++ source file", OutputKind::c_header, false, true},
    KnownExtension{".cxx", "a C++ source file", OutputKind::c_header, false, true},
    KnownExtension{".ino", "an Arduino sketch", OutputKind::c_header, false, true},
    KnownExtension{".png", "a PNG picture", OutputKind::png, true, true},
    KnownExtension{".bmp", "a BMP picture", OutputKind::bmp, true, true},
    KnownExtension{".jpg", "a JPEG picture", OutputKind::lui, false, false},
    KnownExtension{".jpeg", "a JPEG picture", OutputKind::lui, false, false},
    KnownExtension{".gif", "a GIF picture", OutputKind::lui, false, false},
    KnownExtension{".webp", "a WebP picture", OutputKind::lui, false, false},
    KnownExtension{".tif", "a TIFF picture", OutputKind::lui, false, false},
    KnownExtension{".tiff", "a TIFF picture", OutputKind::lui, false, false},
    KnownExtension{".pbm", "a PNM picture", OutputKind::lui, false, false},
    KnownExtension{".pgm", "a PNM picture", OutputKind::lui, false, false},
    KnownExtension{".ppm", "a PNM picture", OutputKind::lui, false, false},
    KnownExtension{".pnm", "a PNM picture", OutputKind::lui, false, false},
    KnownExtension{".pam", "a PNM picture", OutputKind::lui, false, false},
};

// What each output kind is, and the extension it takes.
std::string_view content(OutputKind kind) {
  // Every kind has a case; the empty string is returned only for a value outside the enumeration.
  switch (kind) {
    case OutputKind::lui:
      return "a .lui file";
    case OutputKind::c_header:
      return "a C header";
    case OutputKind::png:
      return "a PNG picture";
    case OutputKind::bmp:
      return "a BMP picture";
  }
  return "";
}

std::string_view extension_of(OutputKind kind) {
  switch (kind) {
    case OutputKind::lui:
      return ".lui";
    case OutputKind::c_header:
      return ".h";
    case OutputKind::png:
      return ".png";
    case OutputKind::bmp:
      return ".bmp";
  }
  return "";
}

}  // namespace

// "-" and names whose extension is not in the table pass as they are. A leading-dot name such as
// ".h" has no extension for std::filesystem, so it passes too.
NameCheck check_output_name(std::string_view option, std::string_view path, OutputKind kind) {
  if (path == "-") {
    return {};
  }
  std::string ext = fs::path(path).extension().string();
  // Lowercased first, so "OUT.H" is taken as ".h".
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const auto* known = std::find_if(kKnownExtensions.begin(), kKnownExtensions.end(),
                                   [&](const KnownExtension& k) { return k.extension == ext; });
  if (known == kKnownExtensions.end() || (known->holds == kind && known->fits && known->written)) {
    return {};
  }
  const std::string named = std::string(option) + " " + std::string(path) + " names " +
                            std::string(known->kind) + ", but ";
  // Only an extension that fits the kind but is marked not to fit warns: with kind c_header,
  // "main.c" gives "... names a C source file, but the output is a C header, for one source file
  // to #include".
  if (known->holds == kind && known->written) {
    return {NameFit::warn, named + "the output is " + std::string(content(kind)) +
                               ", for one source file to #include"};
  }
  // Everything else contradicts: with kind png, "x.bmp" gives "... names a BMP picture, but the
  // output is a PNG picture: give it a name ending in .png (or no extension)".
  return {NameFit::contradicts, named + "the output is " + std::string(content(kind)) +
                                    ": give it a name ending in " +
                                    std::string(extension_of(kind)) + " (or no extension)"};
}

// True only for an existing, non-empty regular file whose first bytes are not recognised as one of
// our headers; a missing, empty or non-regular path gives false, and a file that cannot be opened
// counts as the user's.
bool replaces_users_file(const std::string& path) {
  struct stat st {};
  if (path == "-" || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) {
    return false;
  }
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    return true;
  }
  std::array<char, 512> start{};
  std::size_t got = 0;
  // Reads until the 512 bytes are full, the file ends or a read fails; whatever came by then is
  // all that is checked.
  for (;;) {
    const ssize_t n = read(fd, start.data() + got, start.size() - got);
    if (n <= 0) {
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  close(fd);
  return !is_our_c_header({start.data(), got});
}

std::string users_file_refusal(const std::string& path) {
  return path + ": not replaced: it is not a header luimake or luiview wrote (--force replaces it)";
}

}  // namespace graypak
