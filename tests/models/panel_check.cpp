// panel_check: plays a capture of an example firmware's SPI bytes through a
// controller's model and holds the picture the panel would show, pixel for
// pixel, against luiview's preview of the same .lui (a 24-bit BMP, grays 255,
// 170, 85 and 0 for levels 0 to 3):
//
//   panel_check FAMILY CAPTURE PREVIEW.bmp [options]
//
// FAMILY: uc8151, ssd1680, ssd1677, it8951, ssd1322, ssd1327, st7789 or
// ili9341. Options: --glass WxH (the panel's size, as its controller is
// written), --at X,Y (where the picture's corner lies on it), --inverted or
// --plain (which polarity the e-paper's waveforms take), --ips (TFT glass
// that wants the controller's inversion on), --buffer ADDRESS (IT8951),
// --first-column N (SSD1322), --pgm FILE (the panel's picture as an 8-bit
// gray image, to look at).
//
// What each pixel must hold comes from its gray in the preview and the
// panel's pixel format alone: the level (two RAM planes), 15 - 5 x level (4
// bits), (3 - level) << 6 (IT8951's buffer after a 2-bit load), the gray cut
// to RGB565. Prints "N bytes, ok" or what differs; exits 0 when the picture
// matches, 1 when it does not, 2 when the model refused the capture or the
// arguments are wrong.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "models/models.h"

namespace {

struct Preview {
  int width = 0, height = 0;
  std::vector<uint8_t> gray;  // the red channel: the preview is gray
};

std::vector<uint8_t> read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw std::runtime_error(std::string("cannot read ") + path);
  }
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint32_t le32(const std::vector<uint8_t>& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

Preview read_preview(const char* path) {
  const std::vector<uint8_t> b = read_file(path);
  if (b.size() < 54 || b[0] != 'B' || b[1] != 'M' || b[28] != 24) {
    throw std::runtime_error(std::string(path) + ": not a 24-bit BMP");
  }
  const uint32_t offset = le32(b, 10);
  const auto w = static_cast<int32_t>(le32(b, 18));
  const auto h = static_cast<int32_t>(le32(b, 22));
  Preview p{w, h < 0 ? -h : h, {}};
  const std::size_t stride = (3 * static_cast<std::size_t>(w) + 3) / 4 * 4;
  if (offset + stride * static_cast<std::size_t>(p.height) > b.size()) {
    throw std::runtime_error(std::string(path) + ": cut short");
  }
  for (int y = 0; y < p.height; ++y) {
    const std::size_t row = static_cast<std::size_t>(h > 0 ? p.height - 1 - y : y);
    for (int x = 0; x < w; ++x) {
      p.gray.push_back(b[offset + row * stride + 3 * static_cast<std::size_t>(x) + 2]);
    }
  }
  return p;
}

// What a pixel of the panel must hold for a preview's gray.
uint16_t expected(models::Pixels kind, uint8_t gray) {
  const int level = (255 - gray) / 85;
  switch (kind) {
    case models::Pixels::level2:
      return static_cast<uint16_t>(level);
    case models::Pixels::gray4:
      return static_cast<uint16_t>(15 - 5 * level);
    case models::Pixels::gray8:
      return static_cast<uint16_t>((3 - level) << 6);
    case models::Pixels::rgb565:
      return static_cast<uint16_t>((gray >> 3) << 11 | (gray >> 2) << 5 | gray >> 3);
  }
  return 0;
}

// The panel's pixel as an 8-bit gray, for a person to look at.
uint8_t shown_gray(models::Pixels kind, uint16_t v) {
  switch (kind) {
    case models::Pixels::level2:
      return static_cast<uint8_t>(255 - 85 * (v & 3));
    case models::Pixels::gray4:
      return static_cast<uint8_t>(17 * (v & 15));
    case models::Pixels::gray8:
      return static_cast<uint8_t>(v);
    case models::Pixels::rgb565:
      return static_cast<uint8_t>((v >> 5 & 63) * 255 / 63);
  }
  return 0;
}

bool pair(const char* text, char sep, int& a, int& b) {
  char* end = nullptr;
  a = static_cast<int>(std::strtol(text, &end, 0));
  if (*end != sep) {
    return false;
  }
  b = static_cast<int>(std::strtol(end + 1, &end, 0));
  return *end == 0;
}

int usage() {
  std::fprintf(stderr,
               "usage: panel_check FAMILY CAPTURE PREVIEW.bmp [--glass WxH] [--at X,Y] "
               "[--inverted|--plain] [--ips] [--buffer ADDRESS] [--first-column N] [--pgm FILE]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    return usage();
  }
  const std::string family = argv[1];
  int gw = 0, gh = 0, ax = 0, ay = 0;
  int polarity = -1;  // -1: the family's own default
  bool ips = false;
  uint32_t buffer = 0x001236E0;
  int first_column = 28;
  const char* pgm = nullptr;
  for (int i = 4; i < argc; ++i) {
    const std::string a = argv[i];
    const bool more = i + 1 < argc;
    if (a == "--glass" && more) {
      if (!pair(argv[++i], 'x', gw, gh)) {
        return usage();
      }
    } else if (a == "--at" && more) {
      if (!pair(argv[++i], ',', ax, ay)) {
        return usage();
      }
    } else if (a == "--inverted" || a == "--plain") {
      polarity = a == "--inverted" ? 1 : 0;
    } else if (a == "--ips") {
      ips = true;
    } else if (a == "--buffer" && more) {
      buffer = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 0));
    } else if (a == "--first-column" && more) {
      first_column = std::atoi(argv[++i]);
    } else if (a == "--pgm" && more) {
      pgm = argv[++i];
    } else {
      return usage();
    }
  }
  try {
    const std::vector<uint8_t> file = read_file(argv[2]);
    const std::vector<models::Transfer> capture = models::read_capture(file);
    const Preview preview = read_preview(argv[3]);
    std::size_t bytes = 0;
    for (const models::Transfer& t : capture) {
      bytes += t.line != models::Line::end ? 1 : 0;
    }
    const auto glass = [&](int w, int h) {
      if (gw == 0) {
        gw = w, gh = h;
      }
    };
    models::Picture shown;
    if (family == "uc8151") {
      glass(128, 296);
      shown = models::play_uc8151({gw, gh, polarity != 0}, capture);
    } else if (family == "ssd1680" || family == "ssd1677") {
      glass(128, 296);
      shown = models::play_ssd1680({gw, gh, family == "ssd1677", polarity == 1}, capture);
    } else if (family == "it8951") {
      glass(1872, 1404);
      shown = models::play_it8951({gw, gh, buffer}, capture);
    } else if (family == "ssd1322") {
      glass(256, 64);
      shown = models::play_ssd1322({gw, gh, first_column}, capture);
    } else if (family == "ssd1327") {
      glass(128, 128);
      shown = models::play_ssd1327({gw, gh}, capture);
    } else if (family == "st7789" || family == "ili9341") {
      glass(240, 320);
      shown = models::play_tft({family == "ili9341", gw, gh, ips}, capture);
    } else {
      return usage();
    }
    if (pgm != nullptr) {
      std::ofstream out(pgm, std::ios::binary);
      out << "P5\n" << shown.width << ' ' << shown.height << "\n255\n";
      for (const uint16_t v : shown.value) {
        out.put(static_cast<char>(shown_gray(shown.kind, v)));
      }
    }
    if (ax + preview.width > shown.width || ay + preview.height > shown.height) {
      std::printf("%zu bytes, FAILED: a %dx%d picture at %d,%d does not fit the %dx%d panel\n",
                  bytes, preview.width, preview.height, ax, ay, shown.width, shown.height);
      return 1;
    }
    long wrong = 0;
    for (int y = 0; y < preview.height; ++y) {
      for (int x = 0; x < preview.width; ++x) {
        const uint16_t want =
            expected(shown.kind, preview.gray[models::index(x, y, preview.width)]);
        const uint16_t got = shown.at(ax + x, ay + y);
        if (got != want && wrong++ == 0) {
          std::printf(
              "first difference at %d,%d of the picture: the panel shows 0x%X, the preview says "
              "0x%X\n",
              x, y, got, want);
        }
      }
    }
    if (wrong != 0) {
      std::printf("%zu bytes, FAILED: %ld of %d pixels differ\n", bytes, wrong,
                  preview.width * preview.height);
      return 1;
    }
    std::printf("%zu bytes, ok\n", bytes);
    return 0;
  } catch (const std::exception& e) {
    std::printf("FAILED: %s\n", e.what());
    return 2;
  }
}
