// The format of a picture file by its first bytes, and the decoder for it.
#include "luimake/decode/decode.h"

#include <array>
#include <string_view>

#include "luimake/decode/formats.h"

namespace graypak {

namespace {

using Decoder = bool (*)(std::span<const uint8_t>, const DecodeLimits&, DecodeTarget&,
                         std::string&);

// One table entry: the name sniff_kind reports, the decoder decode_picture calls, and the test on
// the first bytes that picks both.
struct Format {
  std::string_view kind;
  Decoder decode;
  bool (*starts)(std::span<const uint8_t>);
};

// Compares byte by byte, so a file shorter than the magic never matches and falls through to the
// next format.
bool starts_with(std::span<const uint8_t> bytes, std::string_view magic) {
  if (bytes.size() < magic.size()) {
    return false;
  }
  for (std::size_t i = 0; i < magic.size(); ++i) {
    if (bytes[i] != static_cast<uint8_t>(magic[i])) {
      return false;
    }
  }
  return true;
}

// P1 to P7, the letter then a digit then white space (P7 a newline).
bool pnm_start(std::span<const uint8_t> b) {
  return b.size() >= 3 && b[0] == 'P' && b[1] >= '1' && b[1] <= '7' &&
         (b[2] == ' ' || b[2] == '\t' || b[2] == '\n' || b[2] == '\r');
}

// sniff_kind and decode_picture both try these in order and take the first match. No two of these
// signatures can match the same bytes.
constexpr std::array<Format, 7> kFormats = {{
    {"JPEG", decode_jpeg,
     [](std::span<const uint8_t> b) { return starts_with(b, "\xFF\xD8\xFF"); }},
    {"PNG", decode_png,
     [](std::span<const uint8_t> b) { return starts_with(b, "\x89PNG\r\n\x1A\n"); }},
    {"GIF", decode_gif,
     [](std::span<const uint8_t> b) {
       return starts_with(b, "GIF87a") || starts_with(b, "GIF89a");
     }},
    {"WebP", decode_webp,
     [](std::span<const uint8_t> b) {
       // "WEBP" sits at offset 8, after "RIFF" and a 4-byte size. The min keeps subspan in range
       // for files under 8 bytes, whose empty tail then fails the check.
       return starts_with(b, "RIFF") &&
              starts_with(b.subspan(std::min<std::size_t>(8, b.size())), "WEBP");
     }},
    {"BMP", decode_bmp, [](std::span<const uint8_t> b) { return starts_with(b, "BM"); }},
    {"PNM", decode_pnm, pnm_start},
    {"TIFF", decode_tiff,
     [](std::span<const uint8_t> b) {
       // The length 4 is needed because of the embedded zero byte. Without it, the literal would
       // end at that byte and be cut short.
       return starts_with(b, std::string_view("II*\0", 4)) ||
              starts_with(b, std::string_view("MM\0*", 4));
     }},
}};

}  // namespace

std::string too_many_pixels(int64_t width, int64_t height, const DecodeLimits& limits) {
  const int64_t millions = limits.max_pixels / 1'000'000;
  // Only whole millions are put in words: 100000000 gives "100 million", while 1500000 stays
  // "1500000".
  const std::string most = millions * 1'000'000 == limits.max_pixels
                               ? std::to_string(millions) + " million"
                               : std::to_string(limits.max_pixels);
  return std::to_string(width) + "x" + std::to_string(height) + " pixels is more than the " + most +
         " luimake decodes";
}

std::string_view sniff_kind(std::span<const uint8_t> bytes) {
  for (const Format& f : kFormats) {
    if (f.starts(bytes)) {
      return f.kind;
    }
  }
  return {};
}

bool decode_picture(std::span<const uint8_t> bytes, const DecodeLimits& limits,
                    DecodeTarget& target, std::string& error) {
  // This comes first so an empty file gets its own reason instead of the unrecognised-format one.
  if (bytes.empty()) {
    error = "the file is empty";
    return false;
  }
  for (const Format& f : kFormats) {
    if (f.starts(bytes)) {
      return f.decode(bytes, limits, target, error);
    }
  }
  error = "not a PNG, JPEG, GIF, BMP, PNM, WebP or TIFF picture";
  return false;
}

}  // namespace graypak
