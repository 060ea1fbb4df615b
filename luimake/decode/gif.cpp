// GIF files through giflib, read from memory record by record: a first walk
// over the records (no pixel decoded) counts the frames and finds what the
// canvas needs, then each frame is decoded onto the logical screen with its
// disposal and transparency and the whole screen handed out as that frame.
// Frames reaching past the screen are clipped; the screen's background is
// transparent; a frame with no colour map gets a gray ramp, and an index
// past the end of its map is black.
#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "luimake/decode/formats.h"

namespace graypak {

namespace {

// giflib's own holdings: its LZW tables and read buffer, the colour maps.
constexpr int64_t kLibraryBytes = int64_t{32} << 10;

struct Source {
  std::span<const uint8_t> bytes;
  std::size_t pos = 0;
};

// Hands out what is left of the bytes; past their end, zeros (giflib does
// not check every read) and a short count.
int read_source(GifFileType* gif, GifByteType* dest, int length) {
  Source& s = *static_cast<Source*>(gif->UserData);
  const auto want = static_cast<std::size_t>(std::max(length, 0));
  const std::size_t n = std::min(want, s.bytes.size() - s.pos);
  std::memcpy(dest, s.bytes.data() + s.pos, n);
  std::memset(dest + n, 0, want - n);
  s.pos += n;
  return static_cast<int>(n);
}

struct GifClose {
  void operator()(GifFileType* gif) const {
    int ignored = 0;
    DGifCloseFile(gif, &ignored);
  }
};
using Gif = std::unique_ptr<GifFileType, GifClose>;

// The graphic control extension in force for the next frame.
struct Control {
  int disposal = 0;  // 0, 1: keep; 2: clear to transparent; 3: restore the previous canvas
  int delay = 0;     // hundredths of a second
  int transparent = -1;
};

// giflib hands out blocks with their length first.
Control control_of(const GifByteType* block) {
  Control c;
  if (block[0] >= 4) {
    c.disposal = (block[1] >> 2) & 7;
    c.delay = block[2] | (block[3] << 8);
    c.transparent = (block[1] & 1) != 0 ? block[4] : -1;
  }
  return c;
}

// Reads an extension to its end; a graphic control one sets `control`.
bool read_extension(GifFileType* gif, Control& control) {
  int code = 0;
  GifByteType* block = nullptr;
  if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) {
    return false;
  }
  if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr) {
    control = control_of(block);
  }
  while (block != nullptr) {
    if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) {
      return false;
    }
  }
  return true;
}

// Skips the rest of a frame's compressed data without decoding it.
bool skip_frame_data(GifFileType* gif) {
  GifByteType* block = nullptr;
  do {
    if (DGifGetCodeNext(gif, &block) == GIF_ERROR) {
      return false;
    }
  } while (block != nullptr);
  return true;
}

std::string reason(int code) {
  const char* text = GifErrorString(code);
  std::string r = text != nullptr ? text : "unknown error";
  if (!r.empty()) {
    r[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(r[0])));
  }
  return "damaged GIF: " + r;
}

// What the walk over the records finds.
struct Walk {
  int frames = 0;
  bool alpha = false;
  bool restores = false;  // some frame is disposed of by restoring the canvas under it
  int widest = 0;         // the widest frame
  // The first frame's size and the bytes of its compressed data.
  int64_t first_pixels = 0;
  std::size_t first_data = 0;
};

// The most pixels `data` bytes of LZW codes can hold: every code takes at
// least 3 bits and stands for at most 4096 pixels. A frame that claims more
// is cut short or lies about its size, whatever its bytes say, and is
// refused before its canvas is made (a 36-byte GIF claiming 10000x10000
// would otherwise take 400 MB to show nothing).
int64_t most_pixels(std::size_t data) { return static_cast<int64_t>(data) * 8 / 3 * 4096; }

// Walks the records without decoding a pixel. Stops quietly at damage or the
// end of the bytes: the decode finds it again and says where. False (with
// `error`) when a frame is over the pixel limit.
bool walk(std::span<const uint8_t> bytes, const DecodeLimits& limits, Walk& w, std::string& error) {
  Source source{bytes};
  int code = 0;
  const Gif gif(DGifOpen(&source, read_source, &code));
  if (!gif) {
    return true;
  }
  Control control;
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) {
      return true;
    }
    if (type == EXTENSION_RECORD_TYPE) {
      if (!read_extension(gif.get(), control)) {
        return true;
      }
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) {
      return true;
    }
    if (DGifGetImageHeader(gif.get()) == GIF_ERROR) {
      return true;
    }
    const GifImageDesc& d = gif->Image;
    if (d.Width > 0 && d.Height > 0 && d.Width > limits.max_pixels / d.Height) {
      error = too_many_pixels(d.Width, d.Height, limits);
      return false;
    }
    const bool covers =
        d.Left == 0 && d.Top == 0 && d.Width >= gif->SWidth && d.Height >= gif->SHeight;
    w.alpha = w.alpha || control.transparent >= 0 || control.disposal == 2 ||
              control.disposal == 3 || (w.frames == 0 && !covers);
    w.restores = w.restores || control.disposal == 3;
    w.widest = std::max(w.widest, d.Width);
    const std::size_t before = source.pos;
    const bool whole = skip_frame_data(gif.get());
    if (w.frames == 0) {
      w.first_pixels = int64_t{d.Width} * d.Height;
      w.first_data = source.pos - before;
    }
    ++w.frames;
    control = Control{};
    if (!whole) {
      return true;
    }
  }
}

// The rows of an interlaced frame in the order they are stored.
struct Interlace {
  int height;
  int pass = 0;
  int y = 0;
  static constexpr int kStart[4] = {0, 4, 2, 1};
  static constexpr int kStep[4] = {8, 8, 4, 2};
  // The row the next stored line belongs to.
  int next() {
    while (pass < 4 && y >= height) {
      ++pass;
      y = pass < 4 ? kStart[pass] : 0;
    }
    if (pass == 4) {
      return height;  // past the last pass: never, for `height` lines
    }
    const int row = y;
    y += kStep[pass];
    return row;
  }
};

using Palette = std::array<std::array<uint8_t, 4>, 256>;

Palette palette_of(const ColorMapObject* map, int transparent) {
  Palette p{};
  for (int i = 0; i < 256; ++i) {
    if (map == nullptr) {
      const auto g = static_cast<uint8_t>(i);
      p[i] = {g, g, g, 255};
    } else if (i < map->ColorCount) {
      const GifColorType& c = map->Colors[i];
      p[i] = {c.Red, c.Green, c.Blue, 255};
    } else {
      p[i] = {0, 0, 0, 255};
    }
  }
  if (transparent >= 0 && transparent < 256) {
    p[transparent][3] = 0;
  }
  return p;
}

}  // namespace

bool decode_gif(std::span<const uint8_t> bytes, const DecodeLimits& limits, DecodeTarget& target,
                std::string& error) {
  // The screen's size straight from the bytes: over the limit, refused
  // before giflib is set up.
  if (bytes.size() >= 10) {
    const int64_t w = bytes[6] | (bytes[7] << 8);
    const int64_t h = bytes[8] | (bytes[9] << 8);
    if (w > 0 && h > 0 && w > limits.max_pixels / h) {
      error = too_many_pixels(w, h, limits);
      return false;
    }
  }
  Walk walked;
  if (!walk(bytes, limits, walked, error)) {
    return false;
  }
  if (walked.frames > 0 && walked.first_pixels > most_pixels(walked.first_data)) {
    error = "truncated: " + std::to_string(walked.first_data) +
            " bytes of data cannot hold the first frame's " + std::to_string(walked.first_pixels) +
            " pixels";
    return false;
  }

  Source source{bytes};
  int code = 0;
  const Gif gif(DGifOpen(&source, read_source, &code));
  if (!gif) {
    error = code == D_GIF_ERR_READ_FAILED || code == D_GIF_ERR_NO_SCRN_DSCR
                ? "truncated: the file ends within its header"
                : reason(code);
    return false;
  }
  // A failed read, or any failure once every byte is read, is the file
  // ending early; giflib does not always say so itself.
  auto failure = [&](const std::string& cut) {
    return gif->Error == D_GIF_ERR_READ_FAILED || source.pos >= bytes.size() ? cut
                                                                             : reason(gif->Error);
  };
  const int width = gif->SWidth;
  const int height = gif->SHeight;
  if (width == 0 || height == 0) {
    error = "damaged GIF: its screen is " + std::to_string(width) + "x" + std::to_string(height);
    return false;
  }
  const auto canvas_bytes = static_cast<std::size_t>(width) * height * 4;

  PictureInfo info;
  info.kind = "GIF";
  info.width = width;
  info.height = height;
  info.alpha = walked.alpha;
  info.frames = std::max(walked.frames, 1);
  info.memory = kLibraryBytes + static_cast<int64_t>(canvas_bytes) * (walked.restores ? 2 : 1) +
                walked.widest;
  int shrink = 1;
  if (!target.header(info, shrink, error)) {
    return false;
  }

  std::vector<uint8_t> canvas(canvas_bytes, 0);
  std::vector<uint8_t> previous;
  std::vector<GifPixelType> line;
  Control control;
  int index = 0;
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) {
      // Bytes after the last frame that are no record: the end, as most
      // readers take it.
      if (gif->Error == D_GIF_ERR_WRONG_RECORD && index > 0) {
        return true;
      }
      error = failure(index == 0 ? "truncated: the file ends before its first frame"
                                 : "truncated: the file ends after frame " + std::to_string(index));
      return false;
    }
    if (type == TERMINATE_RECORD_TYPE) {
      if (index == 0) {
        error = "damaged GIF: it has no frame";
        return false;
      }
      return true;
    }
    if (type == EXTENSION_RECORD_TYPE) {
      if (!read_extension(gif.get(), control)) {
        error =
            failure(index == 0 ? "truncated: the file ends before its first frame"
                               : "truncated: the file ends after frame " + std::to_string(index));
        return false;
      }
      continue;
    }
    if (DGifGetImageHeader(gif.get()) == GIF_ERROR) {
      error = failure("truncated: the file ends within frame " + std::to_string(index + 1));
      return false;
    }
    const GifImageDesc& d = gif->Image;
    if (d.Width > 0 && d.Height > 0 && d.Width > limits.max_pixels / d.Height) {
      error = too_many_pixels(d.Width, d.Height, limits);
      return false;
    }
    const Palette palette =
        palette_of(d.ColorMap != nullptr ? d.ColorMap : gif->SColorMap, control.transparent);
    // The part of the frame on the screen.
    const int left = std::min(d.Left, width);
    const int top = std::min(d.Top, height);
    const int right = std::min(d.Left + d.Width, width);
    const int bottom = std::min(d.Top + d.Height, height);
    if (control.disposal == 3) {
      previous.resize(canvas_bytes);
      for (int y = top; y < bottom; ++y) {
        const std::size_t at = (static_cast<std::size_t>(y) * width + left) * 4;
        std::memcpy(previous.data() + at, canvas.data() + at,
                    static_cast<std::size_t>(right - left) * 4);
      }
    }

    // Stored rows are decoded in order; once the rest would all fall below
    // the screen, the rest of the data is skipped undecoded.
    const bool seen = left < right && top < bottom;
    const int stored = seen ? (d.Interlace ? d.Height : bottom - d.Top) : 0;
    line.resize(static_cast<std::size_t>(std::max(d.Width, 1)));
    Interlace order{d.Height};
    for (int i = 0; i < stored; ++i) {
      if (DGifGetLine(gif.get(), line.data(), d.Width) == GIF_ERROR) {
        std::string cut = "truncated: " + std::to_string(i) + " of " + std::to_string(d.Height) +
                          " rows" +
                          (walked.frames > 1 ? " of frame " + std::to_string(index + 1) : "");
        error = gif->Error == D_GIF_ERR_EOF_TOO_SOON ? cut : failure(cut);
        return false;
      }
      const int y = d.Top + (d.Interlace ? order.next() : i);
      if (y < top || y >= bottom) {
        continue;
      }
      uint8_t* out = canvas.data() + (static_cast<std::size_t>(y) * width) * 4;
      for (int x = left; x < right; ++x) {
        const auto& c = palette[line[x - d.Left]];
        if (c[3] != 0) {
          std::memcpy(out + static_cast<std::size_t>(x) * 4, c.data(), 4);
        }
      }
    }
    // DGifGetLine reads to the end of the data after the last row; otherwise
    // (some rows not decoded, or none at all) it is skipped here.
    if ((stored < d.Height || stored == 0) && !skip_frame_data(gif.get())) {
      error = failure("truncated: the file ends within frame " + std::to_string(index + 1));
      return false;
    }

    const int delay = walked.frames > 1 ? control.delay * 10 : 0;
    if (!target.frame(index, width, height, delay)) {
      return true;
    }
    for (int y = 0; y < height; ++y) {
      target.row({canvas.data() + static_cast<std::size_t>(y) * width * 4,
                  static_cast<std::size_t>(width) * 4});
    }

    if (control.disposal == 2 || control.disposal == 3) {
      for (int y = top; y < bottom; ++y) {
        const std::size_t at = (static_cast<std::size_t>(y) * width + left) * 4;
        const auto n = static_cast<std::size_t>(right - left) * 4;
        if (control.disposal == 2) {
          std::memset(canvas.data() + at, 0, n);
        } else {
          std::memcpy(canvas.data() + at, previous.data() + at, n);
        }
      }
    }
    control = Control{};
    ++index;
  }
}

}  // namespace graypak
