// WebP pictures through libwebp: a still (lossy, lossless, with or without
// alpha) decoded whole into one buffer, an animation composited frame by
// frame on its canvas by libwebpdemux's WebPAnimDecoder.
#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <string>

#include "luimake/decode/formats.h"

namespace graypak {

namespace {

// What libwebp's lossy decoder keeps besides the output: its tables and,
// per column, a few rows of macroblocks (cache, filter and intra
// prediction context).
constexpr int64_t kLossyFixed = int64_t{128} * 1024;
constexpr int64_t kLossyPerColumn = 64;
// The lossless decoder's Huffman tables, a few kilobytes for each group of
// codes a picture uses, and its colour cache.
constexpr int64_t kLosslessTables = int64_t{1} << 20;

std::string status_text(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY:
      return "out of memory decoding the WebP picture";
    case VP8_STATUS_UNSUPPORTED_FEATURE:
      return "the WebP picture uses a feature libwebp does not read";
    case VP8_STATUS_NOT_ENOUGH_DATA:
      return "truncated WebP file";
    default:
      return "damaged WebP data";
  }
}

struct IdecDelete {
  void operator()(WebPIDecoder* d) const { WebPIDelete(d); }
};
struct DemuxDelete {
  void operator()(WebPDemuxer* d) const { WebPDemuxDelete(d); }
};
struct AnimDelete {
  void operator()(WebPAnimDecoder* d) const { WebPAnimDecoderDelete(d); }
};

// The decoder's own memory for one frame of `width` x `height`: the lossless
// decoder keeps every pixel as 32-bit ARGB before it converts the rows, with
// its Huffman tables and colour cache; the lossy one, a band, plus an alpha
// plane.
int64_t frame_memory(std::span<const uint8_t> bitstream, int64_t width, int64_t height) {
  WebPBitstreamFeatures f;
  if (WebPGetFeatures(bitstream.data(), bitstream.size(), &f) == VP8_STATUS_OK && f.format == 2) {
    return (width * height * 4) + (width * 4 * 32) + kLosslessTables;
  }
  return kLossyFixed + (width * kLossyPerColumn) + (width * height);
}

bool decode_still(std::span<const uint8_t> bytes, const WebPBitstreamFeatures& f,
                  DecodeTarget& target, std::string& error) {
  const int64_t width = f.width;
  const int64_t height = f.height;
  const int64_t stride = width * 4;
  PictureInfo info;
  info.kind = "WebP";
  info.width = f.width;
  info.height = f.height;
  info.alpha = f.has_alpha != 0;
  info.memory = (stride * height) + frame_memory(bytes, width, height);
  int shrink = 1;
  if (!target.header(info, shrink, error)) {
    return false;
  }
  const auto size = static_cast<std::size_t>(stride * height);
  const std::unique_ptr<uint8_t[]> pixels(new (std::nothrow) uint8_t[size]);
  if (pixels == nullptr) {
    error = status_text(VP8_STATUS_OUT_OF_MEMORY);
    return false;
  }
  // The incremental decoder over the whole file: the same decode as
  // WebPDecode, and when the data ends early it tells how many rows came.
  WebPDecBuffer out;
  WebPInitDecBuffer(&out);
  out.colorspace = MODE_RGBA;
  out.is_external_memory = 1;
  out.u.RGBA.rgba = pixels.get();
  out.u.RGBA.stride = static_cast<int>(stride);
  out.u.RGBA.size = size;
  const std::unique_ptr<WebPIDecoder, IdecDelete> idec(WebPINewDecoder(&out));
  if (idec == nullptr) {
    error = status_text(VP8_STATUS_OUT_OF_MEMORY);
    return false;
  }
  const VP8StatusCode status = WebPIUpdate(idec.get(), bytes.data(), bytes.size());
  if (status == VP8_STATUS_SUSPENDED) {
    int rows = 0;
    WebPIDecGetRGB(idec.get(), &rows, nullptr, nullptr, nullptr);
    error = "truncated: " + std::to_string(std::max(rows, 0)) + " of " + std::to_string(height) +
            " rows";
    return false;
  }
  if (status != VP8_STATUS_OK) {
    error = status_text(status);
    return false;
  }
  if (!target.frame(0, f.width, f.height, 0)) {
    return true;
  }
  for (int64_t y = 0; y < height; ++y) {
    target.row({pixels.get() + (y * stride), static_cast<std::size_t>(stride)});
  }
  return true;
}

bool decode_animation(std::span<const uint8_t> bytes, const WebPBitstreamFeatures& f,
                      DecodeTarget& target, std::string& error) {
  const WebPData data{bytes.data(), bytes.size()};
  WebPDemuxState state = WEBP_DEMUX_PARSE_ERROR;
  const std::unique_ptr<WebPDemuxer, DemuxDelete> demux(WebPDemuxPartial(&data, &state));
  if (demux == nullptr || state == WEBP_DEMUX_PARSE_ERROR) {
    error = "damaged WebP animation";
    return false;
  }
  const int64_t width = f.width;
  const int64_t height = f.height;
  // Every frame's header, before any is decoded: whether the canvas may show
  // through, and the largest decode a frame needs.
  PictureInfo info;
  info.kind = "WebP";
  info.width = f.width;
  info.height = f.height;
  info.alpha = f.has_alpha != 0;
  int complete = 0;
  int64_t largest = 0;
  WebPIterator it;
  if (WebPDemuxGetFrame(demux.get(), 1, &it) != 0) {
    do {
      if (it.complete == 0) {
        break;
      }
      ++complete;
      info.alpha = info.alpha || it.has_alpha != 0 || it.x_offset > 0 || it.y_offset > 0 ||
                   it.width < width || it.height < height;
      largest = std::max(largest,
                         frame_memory({it.fragment.bytes, it.fragment.size}, it.width, it.height));
    } while (WebPDemuxNextFrame(&it) != 0);
    WebPDemuxReleaseIterator(&it);
  }
  if (state != WEBP_DEMUX_DONE) {
    error = "truncated: " + std::to_string(complete) + " frames of the WebP animation complete";
    return false;
  }
  if (complete == 0) {
    error = "a WebP animation without frames";
    return false;
  }
  info.frames = complete;
  // The decoder's canvas and the previous one kept for disposal, and the
  // decode of one frame.
  info.memory = (2 * width * height * 4) + largest;
  int shrink = 1;
  if (!target.header(info, shrink, error)) {
    return false;
  }
  WebPAnimDecoderOptions options;
  WebPAnimDecoderOptionsInit(&options);
  options.color_mode = MODE_RGBA;
  options.use_threads = 0;
  const std::unique_ptr<WebPAnimDecoder, AnimDelete> anim(WebPAnimDecoderNew(&data, &options));
  if (anim == nullptr) {
    error = "damaged WebP animation";
    return false;
  }
  const auto stride = static_cast<std::size_t>(width * 4);
  int previous = 0;
  for (int index = 0; WebPAnimDecoderHasMoreFrames(anim.get()) != 0; ++index) {
    uint8_t* canvas = nullptr;
    int timestamp = 0;
    if (WebPAnimDecoderGetNext(anim.get(), &canvas, &timestamp) == 0) {
      error = "damaged WebP data in frame " + std::to_string(index + 1);
      return false;
    }
    const int delay = std::max(timestamp - previous, 0);
    previous = timestamp;
    if (!target.frame(index, f.width, f.height, delay)) {
      return true;
    }
    for (int64_t y = 0; y < height; ++y) {
      target.row({canvas + (static_cast<std::size_t>(y) * stride), stride});
    }
  }
  return true;
}

}  // namespace

bool decode_webp(std::span<const uint8_t> bytes, const DecodeLimits& limits, DecodeTarget& target,
                 std::string& error) {
  WebPBitstreamFeatures f;
  const VP8StatusCode status = WebPGetFeatures(bytes.data(), bytes.size(), &f);
  if (status != VP8_STATUS_OK) {
    error = status == VP8_STATUS_NOT_ENOUGH_DATA ? "truncated: the WebP header is incomplete"
                                                 : status_text(status);
    return false;
  }
  if (int64_t{f.width} * f.height > limits.max_pixels) {
    error = too_many_pixels(f.width, f.height, limits);
    return false;
  }
  return f.has_animation != 0 ? decode_animation(bytes, f, target, error)
                              : decode_still(bytes, f, target, error);
}

}  // namespace graypak
