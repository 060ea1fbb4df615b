// Reading a picture file: the format chosen by its first bytes, its header
// checked against the limits before any pixel is decoded, then its rows
// handed out one at a time as 8-bit RGBA. One decoder per format, each over
// the library that format is best read with (README.md, "How it works, and
// why", says which and why). Every failure comes back as a reason for a
// person, held by the call itself: decodes on several threads never mix
// their messages.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace graypak {

// What a file's header says, before its pixels are decoded.
struct PictureInfo {
  std::string_view kind;  // "PNG", "JPEG", "GIF", "WebP", "BMP", "PNM", "TIFF"
  int width = 0;          // as stored, before the orientation turns it
  int height = 0;
  int orientation = 1;  // EXIF 1..8 (1: upright)
  bool alpha = false;   // some pixel may be less than opaque
  int frames = 1;       // frames of an animation; 1 for a still
  int64_t memory = 0;   // bytes the decoder itself holds at its peak, at shrink 1
};

// What the caller tells a decoder once it has read the header.
struct DecodeLimits {
  int64_t max_pixels = 100'000'000;  // width x height
};

// The caller's side of a decode: luimake's resampler, a test's buffer.
class DecodeTarget {
 public:
  virtual ~DecodeTarget() = default;
  // The header, read and within the limits. Returns false (with `error`) to
  // stop before decoding. May set `shrink` to 2, 4 or 8 for a JPEG, which is
  // then decoded that many times smaller in each direction (rounded up);
  // other formats leave it 1.
  virtual bool header(const PictureInfo& info, int& shrink, std::string& error) = 0;
  // Before the first row of a frame: its size as its rows come (after any
  // shrink), its index and how long it shows (ms; 0 for a still).
  // Returns false when no more frames are wanted.
  virtual bool frame(int index, int width, int height, int delay_ms) = 0;
  // One row of that frame, width x 4 bytes of RGBA (straight alpha), top
  // first. A frame of an animation is the whole canvas, composited.
  virtual void row(std::span<const uint8_t> rgba) = 0;
};

// Decodes `bytes`. False with `error` set (one line, no file name) when the
// bytes are no picture luimake reads, are damaged or cut short, exceed the
// limits, or the target said stop by returning false from header().
bool decode_picture(std::span<const uint8_t> bytes, const DecodeLimits& limits,
                    DecodeTarget& target, std::string& error);

// The kind of picture the bytes start like, or empty.
std::string_view sniff_kind(std::span<const uint8_t> bytes);

}  // namespace graypak
