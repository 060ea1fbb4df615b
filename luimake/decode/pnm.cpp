// Netpbm files, read here without a library: P1 to P6 (bitmap, gray and
// colour, in ASCII or binary) with comments in the header, and P7 (PAM) of
// tuple type BLACKANDWHITE, GRAYSCALE, RGB, their _ALPHA forms, or none (then
// the depth says). Samples of any maxval from 1 to 65535 are scaled to 8 bits
// with rounding. A file holding several pictures gives its first.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "luimake/decode/formats.h"

namespace graypak {

namespace {

// Numbers in a header saturate here: far over any limit, far from overflow.
constexpr uint64_t kBig = uint64_t{1} << 40;

// Exactly the six ASCII blanks: white space between numbers, after comments and before a binary
// raster.
bool is_space(uint8_t c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }

// A cursor over the whole file: every header and ASCII-sample read moves pos forward, and reads
// past the end stop at b.size() rather than failing, leaving callers to test at_end().
struct Reader {
  std::span<const uint8_t> b;
  std::size_t pos = 0;

  bool at_end() const { return pos >= b.size(); }
  // Past white space and comments (from '#' to the end of the line).
  void skip() {
    while (pos < b.size()) {
      if (is_space(b[pos])) {
        ++pos;
      } else if (b[pos] == '#') {
        // The line break itself is left in place: the next turn of the outer loop skips it as
        // white space.
        while (pos < b.size() && b[pos] != '\n' && b[pos] != '\r') {
          ++pos;
        }
      } else {
        break;
      }
    }
  }
  // A decimal number after white space and comments; false when none is there.
  bool number(uint64_t& v) {
    skip();
    if (at_end() || !is_digit(b[pos])) {
      return false;
    }
    v = 0;
    while (pos < b.size() && is_digit(b[pos])) {
      // Saturating at kBig keeps v*10 inside 64 bits, so an endless run of digits still reads as a
      // number and is refused later by the limits.
      v = std::min(v * 10 + (b[pos] - '0'), kBig);
      ++pos;
    }
    return true;
  }
  // A word of the PAM header: the bytes up to white space.
  std::string_view word() {
    skip();
    const std::size_t start = pos;
    while (pos < b.size() && !is_space(b[pos])) {
      ++pos;
    }
    // Empty when white space or the end follows at once; read_pam_header takes that as the file
    // ending.
    return {reinterpret_cast<const char*>(b.data()) + start, pos - start};
  }
  // The rest of the line, without its surrounding blanks.
  std::string_view rest_of_line() {
    while (pos < b.size() && (b[pos] == ' ' || b[pos] == '\t')) {
      ++pos;
    }
    const std::size_t start = pos;
    while (pos < b.size() && b[pos] != '\n' && b[pos] != '\r') {
      ++pos;
    }
    std::size_t end = pos;
    while (end > start && (b[end - 1] == ' ' || b[end - 1] == '\t')) {
      --end;
    }
    return {reinterpret_cast<const char*>(b.data()) + start, end - start};
  }
};

// What the header says, as decode_pnm uses it; data is the offset of the first raster byte.
struct Header {
  int kind = 0;  // the digit after P
  uint64_t width = 0;
  uint64_t height = 0;
  uint64_t maxval = 1;
  int channels = 1;  // 1 gray, 2 gray and alpha, 3 RGB, 4 RGBA
  std::size_t data = 0;
};

const std::string kCutHeader = "truncated: the file ends within its header";

bool over_limit(const Header& h, const DecodeLimits& limits, std::string& error) {
  // Tested first so that the division by the height below never divides by zero.
  if (h.width == 0 || h.height == 0) {
    error = "damaged PNM: its size is " + std::to_string(h.width) + "x" + std::to_string(h.height);
    return true;
  }
  const auto w = static_cast<int64_t>(h.width);
  const auto ht = static_cast<int64_t>(h.height);
  // The int bounds matter because PictureInfo stores width and height as int.
  if (w > limits.max_pixels / ht || w > std::numeric_limits<int>::max() ||
      ht > std::numeric_limits<int>::max()) {
    error = too_many_pixels(w, ht, limits);
    return true;
  }
  return false;
}

bool read_pam_header(Reader& r, const DecodeLimits& limits, Header& h, std::string& error) {
  // Indexed by `which` below; a key given twice overwrites its value and is counted once.
  bool has[4] = {};  // WIDTH, HEIGHT, DEPTH, MAXVAL
  uint64_t depth = 0;
  std::string tuple;
  for (;;) {
    const std::string_view key = r.word();
    if (key.empty() || r.at_end()) {  // no header word ends the file
      error = kCutHeader;
      return false;
    }
    if (key == "ENDHDR") {
      // The raster starts after the end of this line.
      while (!r.at_end() && r.b[r.pos] != '\n') {
        ++r.pos;
      }
      if (r.at_end()) {
        error = kCutHeader;
        return false;
      }
      ++r.pos;
      break;
    }
    // Several TUPLTYPE lines join with single spaces, so two lines "RGB" and "ALPHA" give "RGB
    // ALPHA", which no table entry matches.
    if (key == "TUPLTYPE") {
      if (!tuple.empty()) {
        tuple += ' ';
      }
      tuple += r.rest_of_line();
      continue;
    }
    uint64_t* field = nullptr;
    int which = 0;
    if (key == "WIDTH") {
      field = &h.width;
    } else if (key == "HEIGHT") {
      field = &h.height;
      which = 1;
    } else if (key == "DEPTH") {
      field = &depth;
      which = 2;
    } else if (key == "MAXVAL") {
      field = &h.maxval;
      which = 3;
    } else {
      // The unknown key is cut to 20 bytes so that a garbage header cannot make a huge message.
      error = "damaged PAM: " + std::string(key.substr(0, 20)) + " in its header";
      return false;
    }
    if (!r.number(*field)) {
      error = r.at_end() ? kCutHeader : "damaged PAM: " + std::string(key) + " is not a number";
      return false;
    }
    has[which] = true;
  }
  if (!has[0] || !has[1] || !has[2] || !has[3]) {
    error = "damaged PAM: its header lacks WIDTH, HEIGHT, DEPTH or MAXVAL";
    return false;
  }
  if (over_limit(h, limits, error)) {
    return false;
  }
  struct Tuple {
    std::string_view name;
    uint64_t depth;
  };
  constexpr Tuple kTuples[] = {
      {"BLACKANDWHITE", 1},       {"GRAYSCALE", 1},       {"RGB", 3},
      {"BLACKANDWHITE_ALPHA", 2}, {"GRAYSCALE_ALPHA", 2}, {"RGB_ALPHA", 4}};
  // With no TUPLTYPE the depth alone decides: depth 2 is read as gray with alpha.
  bool known = tuple.empty() && depth >= 1 && depth <= 4;
  for (const Tuple& t : kTuples) {
    if (tuple == t.name) {
      if (depth != t.depth) {
        error = "damaged PAM: " + tuple + " of depth " + std::to_string(depth);
        return false;
      }
      known = true;
    }
  }
  if (!known) {
    error = tuple.empty() ? "PAM files of depth " + std::to_string(depth) + " are not read"
                          : "PAM files of tuple type " + tuple.substr(0, 40) + " are not read";
    return false;
  }
  // channels equals depth, which is 1 to 4 by the checks above, so put() covers every case.
  h.channels = static_cast<int>(depth);
  h.data = r.pos;
  return true;
}

bool read_header(std::span<const uint8_t> bytes, const DecodeLimits& limits, Header& h,
                 std::string& error) {
  // Starts at 2, past the "P" and its digit.
  Reader r{bytes, 2};
  h.kind = bytes[1] - '0';
  if (h.kind == 7) {
    return read_pam_header(r, limits, h, error);
  }
  const bool bitmap = h.kind == 1 || h.kind == 4;
  if (!r.number(h.width) || !r.number(h.height)) {
    error = r.at_end() ? kCutHeader : "damaged PNM: its size is not two numbers";
    return false;
  }
  if (over_limit(h, limits, error)) {
    return false;
  }
  // Bitmaps have no maxval line; theirs stays 1, so 0 and 1 scale to 0 and 255.
  if (!bitmap && !r.number(h.maxval)) {
    error = r.at_end() ? kCutHeader : "damaged PNM: its maxval is not a number";
    return false;
  }
  h.channels = h.kind == 3 || h.kind == 6 ? 3 : 1;
  // Binary samples start after one white space character.
  if (h.kind >= 4 && !r.at_end()) {
    if (!is_space(bytes[r.pos])) {
      error = "damaged PNM: its header does not end in white space";
      return false;
    }
    ++r.pos;
  }
  h.data = r.pos;
  return true;
}

std::string truncated(int64_t whole, int64_t rows) {
  return "truncated: " + std::to_string(whole) + " of " + std::to_string(rows) + " rows";
}

// One pixel's samples (already 8-bit) to RGBA.
void put(uint8_t* o, const uint8_t* s, int channels) {
  switch (channels) {
    case 1:
      o[0] = o[1] = o[2] = s[0];
      o[3] = 255;
      break;
    case 2:
      o[0] = o[1] = o[2] = s[0];
      o[3] = s[1];
      break;
    case 3:
      o[0] = s[0];
      o[1] = s[1];
      o[2] = s[2];
      o[3] = 255;
      break;
    default:
      o[0] = s[0];
      o[1] = s[1];
      o[2] = s[2];
      o[3] = s[3];
  }
}

}  // namespace

bool decode_pnm(std::span<const uint8_t> bytes, const DecodeLimits& limits, DecodeTarget& target,
                std::string& error) {
  Header h;
  if (!read_header(bytes, limits, h, error)) {
    return false;
  }
  // Checked after the header because both PAM and P2/P3/P5/P6 set maxval there.
  if (h.maxval == 0 || h.maxval > 65535) {
    error = "damaged PNM: maxval " + std::to_string(h.maxval);
    return false;
  }
  const bool ascii = h.kind <= 3;
  const bool bitmap = h.kind == 1 || h.kind == 4;
  const auto width = static_cast<std::size_t>(h.width);
  const auto height = static_cast<int64_t>(h.height);
  const int channels = h.channels;
  const std::size_t sample_bytes = h.maxval > 255 ? 2 : 1;
  // P4 packs eight pixels a byte, rows padded to whole bytes: width 10 takes 2 bytes; P5 of maxval
  // 300 and width 10 takes 10*1*2 = 20.
  const uint64_t row_bytes = h.kind == 4 ? (h.width + 7) / 8 : h.width * channels * sample_bytes;
  if (!ascii) {
    const auto whole =
        static_cast<int64_t>(std::min<uint64_t>((bytes.size() - h.data) / row_bytes, h.height));
    if (whole < height) {
      error = truncated(whole, height);
      return false;
    }
  }

  // Every sample value to 8 bits; values over maxval count as maxval. Any
  // byte indexes it.
  std::vector<uint8_t> scale(std::max<std::size_t>(h.maxval + 1, 256), 255);
  for (std::size_t v = 0; v <= h.maxval; ++v) {
    // Rounded to nearest: with maxval 1000, v = 500 gives (127500 + 500) / 1000 = 128; v = maxval
    // always gives 255.
    scale[v] = static_cast<uint8_t>((v * 255 + h.maxval / 2) / h.maxval);
  }
  auto scaled = [&](uint64_t v) { return scale[static_cast<std::size_t>(std::min(v, h.maxval))]; };

  PictureInfo info;
  info.kind = "PNM";
  info.width = static_cast<int>(h.width);
  info.height = static_cast<int>(h.height);
  info.alpha = channels == 2 || channels == 4;
  // One RGBA row and the scale table; the file itself is read in place, never copied.
  info.memory = static_cast<int64_t>(width * 4 + scale.size()) + 1024;
  int shrink = 1;
  if (!target.header(info, shrink, error)) {
    return false;
  }
  // A target that wants no frame ends decoding as a success, no rows read.
  if (!target.frame(0, info.width, info.height, 0)) {
    return true;
  }

  std::vector<uint8_t> row(width * 4);
  Reader r{bytes, h.data};
  for (int64_t y = 0; y < height; ++y) {
    uint8_t* o = row.data();
    if (ascii) {
      for (std::size_t x = 0; x < width; ++x) {
        uint8_t s[4];
        for (int c = 0; c < channels; ++c) {
          uint64_t v = 0;
          if (bitmap) {
            // One digit a pixel, white space between them or not.
            r.skip();
            if (!r.at_end() && (bytes[r.pos] == '0' || bytes[r.pos] == '1')) {
              // In PBM 1 is black: it becomes 0, which maxval 1 scales to 0, and 0 becomes 1,
              // scaled to 255.
              v = bytes[r.pos++] == '1' ? 0 : 1;
            } else if (!r.at_end()) {
              error = "damaged PBM: a pixel is neither 0 nor 1";
              return false;
            } else {
              error = truncated(y, height);
              return false;
            }
          } else if (!r.number(v)) {
            // y rows were whole before this one, so the message counts them.
            error = r.at_end() ? truncated(y, height) : "damaged PNM: a sample is not a number";
            return false;
          }
          s[c] = scaled(v);
        }
        put(o + x * 4, s, channels);
      }
    } else {
      const uint8_t* in = bytes.data() + h.data + static_cast<std::size_t>(y) * row_bytes;
      if (h.kind == 4) {
        for (std::size_t x = 0; x < width; ++x) {
          // The high bit is the leftmost pixel; a set bit is black.
          const uint8_t g = ((in[x / 8] >> (7 - x % 8)) & 1) != 0 ? 0 : 255;
          o[x * 4] = o[x * 4 + 1] = o[x * 4 + 2] = g;
          o[x * 4 + 3] = 255;
        }
      } else {
        uint8_t s[4];
        for (std::size_t x = 0; x < width; ++x) {
          for (int c = 0; c < channels; ++c) {
            const std::size_t i = x * channels + c;
            // Two-byte samples are big-endian and pass through scaled(), which clamps to maxval;
            // one-byte samples index scale directly, its 256 entries covering every byte.
            s[c] = sample_bytes == 2 ? scaled((in[i * 2] << 8) | in[i * 2 + 1]) : scale[in[i]];
          }
          put(o + x * 4, s, channels);
        }
      }
    }
    // The same row buffer is refilled for each line, so the target must finish with it before the
    // next one is built.
    target.row(row);
  }
  return true;
}

}  // namespace graypak
