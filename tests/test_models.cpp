// The controller models on small command streams written by hand from the
// controllers' command descriptions: where each byte of RAM lands for each
// window, counter and entry mode, which plane and nibble is which, and the
// refusals (an unknown command, a refresh with nothing set up). The pictures
// are small and asymmetric, so that a flip, a swap of planes or of nibbles
// shows as a wrong digit.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "models/models.h"

namespace {

using models::Line;
using models::Picture;
using models::Transfer;

// A stream built the way a firmware sends it.
struct Stream {
  std::vector<Transfer> t;
  Stream& cmd(uint8_t c, std::initializer_list<uint8_t> data = {}) {
    t.push_back({Line::command, c});
    for (const uint8_t d : data) {
      t.push_back({Line::data, d});
    }
    return *this;
  }
  Stream& data(std::initializer_list<uint8_t> data) {
    for (const uint8_t d : data) {
      t.push_back({Line::data, d});
    }
    return *this;
  }
  Stream& end() {
    t.push_back({Line::end, 0});
    return *this;
  }
  // An IT8951 transaction: the preamble and the words, MSB first.
  Stream& words(std::initializer_list<uint16_t> w) {
    for (const uint16_t v : w) {
      t.push_back({Line::data, static_cast<uint8_t>(v >> 8)});
      t.push_back({Line::data, static_cast<uint8_t>(v & 0xFF)});
    }
    return end();
  }
};

// The picture's rows as digits (hex for gray4), or "fault: <text>".
std::vector<std::string> rows(const std::function<Picture()>& play, int width, int height) {
  try {
    const Picture p = play();
    std::vector<std::string> out;
    for (int y = 0; y < height; ++y) {
      std::string row;
      for (int x = 0; x < width; ++x) {
        row += "0123456789ABCDEF"[p.at(x, y) & 15];
      }
      out.push_back(row);
    }
    return out;
  } catch (const models::Fault& f) {
    return {std::string("fault: ") + f.what()};
  }
}

// Expects the rows, or a fault whose text holds `expected[0]` after "fault: ".
void expect(const std::vector<std::string>& got, const std::vector<std::string>& expected) {
  if (expected.size() == 1 && expected[0].rfind("fault: ", 0) == 0) {
    ASSERT_EQ(got.size(), 1u) << "no fault";
    EXPECT_NE(got[0].find(expected[0].substr(7)), std::string::npos) << got[0];
  } else {
    EXPECT_EQ(got, expected);
  }
}

// --- UC8151 ----------------------------------------------------------------

// Everything a refresh needs but the RAM: power, PSR with REG and KW (and UD,
// SHL as given), a 16 x 2 resolution, the five LUTs.
Stream uc8151_setup(uint8_t psr = 0x3F) {
  Stream s;
  s.cmd(0x00, {psr}).cmd(0x61, {16, 0, 2});
  for (uint8_t lut = 0x20; lut <= 0x24; ++lut) {
    s.cmd(lut);
    for (int i = 0; i < 42; ++i) {
      s.data({0});
    }
  }
  return s.cmd(0x04);
}

struct Case {
  const char* name;
  Stream stream;
  std::vector<std::string> expected;
};

TEST(Uc8151, RamWindowsPlanesAndRefusals) {
  const Case cases[] = {
      // Old bit high, new bit low: pixel 0 old 1 new 0 is level 2.
      {"whole resolution",
       uc8151_setup()
           .cmd(0x10, {0xC0, 0x01, 0x00, 0x80})
           .cmd(0x13, {0xA0, 0x01, 0xFF, 0x00})
           .cmd(0x12),
       {"3210000000000003", "1111111120000000"}},
      // The window's bytes fill it row by row from its corner: x 8..15, y 1.
      {"partial window",
       uc8151_setup().cmd(0x91).cmd(0x90, {8, 15, 0, 1, 0, 1, 1}).cmd(0x13, {0x81}).cmd(0x12),
       {"0000000000000000", "0000000010000001"}},
      {"UD clear turns the rows over",
       uc8151_setup(0x37).cmd(0x10, {0xFF, 0xFF, 0, 0}).cmd(0x13, {0, 0, 0, 0}).cmd(0x12),
       {"0000000000000000", "2222222222222222"}},
      {"more bytes than the window",
       uc8151_setup().cmd(0x13, {1, 2, 3, 4, 5}),
       {"fault: more bytes than the window"}},
      {"refresh with the power off", uc8151_setup().cmd(0x02).cmd(0x12), {"fault: power off"}},
      {"refresh without the LUTs",
       Stream().cmd(0x00, {0x3F}).cmd(0x61, {16, 0, 2}).cmd(0x04).cmd(0x12),
       {"fault: five LUTs"}},
      {"an unknown command", uc8151_setup().cmd(0x40), {"fault: 0x40 is not modelled"}},
      {"deep sleep without its code", uc8151_setup().cmd(0x07, {0x00}), {"fault: 0xA5"}},
      {"never refreshed", uc8151_setup(), {"fault: never refreshed"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect(rows(
               [&] {
                 return models::play_uc8151({16, 2, false}, c.stream.t);
               },
               16, 2),
           c.expected);
  }
}

// --- SSD1680 ---------------------------------------------------------------

// Software reset, driver output control for 2 gates, a waveform table and
// 0x22; then the case's window, counters and RAM writes, then activation.
Stream ssd1680_setup() {
  Stream s;
  s.cmd(0x12).cmd(0x01, {1, 0, 0}).cmd(0x32);
  for (int i = 0; i < 153; ++i) {
    s.data({0});
  }
  return s.cmd(0x22, {0xC7});
}

TEST(Ssd1680, EntryModesCountersPlanesAndRefusals) {
  // Bytes 0x80, 0x40, 0x20, 0x10 mark where each of four writes lands in a
  // 2-byte x 2-row window: the set bit is pixel 0, 1, 2 or 3 of its byte.
  // Written to BW (0x24) alone, with the inverted convention a set BW bit
  // and a clear RED bit make level 3 - 1 = 2, the rest 3.
  const auto window = [](uint8_t mode, uint8_t x0, uint8_t x1, uint8_t y0, uint8_t y1) {
    return ssd1680_setup()
        .cmd(0x11, {mode})
        .cmd(0x44, {x0, x1})
        .cmd(0x45, {y0, 0, y1, 0})
        .cmd(0x4E, {x0})
        .cmd(0x4F, {y0, 0})
        .cmd(0x24, {0x80, 0x40, 0x20, 0x10})
        .cmd(0x20);
  };
  const Case cases[] = {
      {"X then Y, both up", window(0x03, 0, 1, 0, 1), {"2333333332333333", "3323333333323333"}},
      {"Y first (AM)", window(0x07, 0, 1, 0, 1), {"2333333333233333", "3233333333323333"}},
      {"both down, window given end first",
       window(0x00, 1, 0, 1, 0),
       {"3332333333233333", "3233333323333333"}},
      {"X down, Y up", window(0x02, 1, 0, 0, 1), {"3233333323333333", "3332333333233333"}},
      {"window against the entry mode", window(0x03, 1, 0, 0, 1), {"fault: runs against"}},
      // RED takes the inverted high bit, BW the inverted low bit: 0x24 =
      // ~low, 0x26 = ~high for levels 0 1 2 3 0 0 0 0.
      {"both planes",
       ssd1680_setup()
           .cmd(0x24, {0xA0})
           .cmd(0x4E, {0})
           .cmd(0x4F, {0, 0})
           .cmd(0x26, {0xC0})
           .cmd(0x20),
       {"0123333333333333", "3333333333333333"}},
      {"RED inverse, BW bypassed as 0 (0x21)",
       ssd1680_setup().cmd(0x21, {0x84}).cmd(0x26, {0xF0}).cmd(0x20),
       {"3333111111111111", "1111111111111111"}},
      {"TB scans from the last gate",
       ssd1680_setup().cmd(0x01, {1, 0, 1}).cmd(0x24, {0xFF, 0xFF}).cmd(0x20),
       {"3333333333333333", "2222222222222222"}},
      {"no waveform table",
       Stream().cmd(0x01, {1, 0, 0}).cmd(0x22, {0xC7}).cmd(0x20),
       {"fault: waveform table"}},
      {"0x22 loads the OTP waveform",
       ssd1680_setup().cmd(0x22, {0xF7}).cmd(0x20),
       {"fault: OTP waveform"}},
      {"an unknown command", ssd1680_setup().cmd(0x37, {0}), {"fault: 0x37 is not modelled"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect(rows(
               [&] {
                 return models::play_ssd1680({16, 2, false, true}, c.stream.t);
               },
               16, 2),
           c.expected);
  }
}

TEST(Ssd1680, Ssd1677TakesXInPixels) {
  const Stream s = ssd1680_setup()
                       .cmd(0x44, {8, 0, 15, 0})
                       .cmd(0x45, {1, 0, 1, 0})
                       .cmd(0x4E, {8, 0})
                       .cmd(0x4F, {1, 0})
                       .cmd(0x24, {0x81})
                       .cmd(0x20);
  expect(rows(
             [&] {
               return models::play_ssd1680({16, 2, true, true}, s.t);
             },
             16, 2),
         {"3333333333333333", "3333333323333332"});
  const Stream odd = ssd1680_setup().cmd(0x44, {4, 0, 15, 0});
  expect(rows(
             [&] {
               return models::play_ssd1680({16, 2, true, true}, odd.t);
             },
             16, 2),
         {"fault: whole bytes"});
}

// --- IT8951 ----------------------------------------------------------------

constexpr uint32_t kBuffer = 0x00123456;

// The target address, then an area load of 8 x 2 pixels at x 4 with the
// given argument, its words, and the display command.
Stream it8951_load(uint16_t arg, std::initializer_list<uint16_t> pixels) {
  Stream s;
  s.words({0x6000, 0x0011}).words({0x0000, 0x0208}).words({0x0000, 0x3456});
  s.words({0x6000, 0x0011}).words({0x0000, 0x020A}).words({0x0000, 0x0012});
  s.words({0x6000, 0x0021}).words({0x0000, arg}).words({0x0000, 4}).words({0x0000, 0});
  s.words({0x0000, 8}).words({0x0000, 2});
  std::vector<uint16_t> w{0x0000};
  w.insert(w.end(), pixels);
  for (const uint16_t v : w) {
    s.t.push_back({Line::data, static_cast<uint8_t>(v >> 8)});
    s.t.push_back({Line::data, static_cast<uint8_t>(v & 0xFF)});
  }
  s.end().words({0x6000, 0x0022});
  s.words({0x6000, 0x0034});
  for (const uint16_t v : {0, 0, 16, 2, 2}) {
    s.words({0x0000, static_cast<uint16_t>(v)});
  }
  return s;
}

TEST(It8951, PixelWordsEndiannessAndRefusals) {
  // Shown as the top 4 bits of each buffer byte: 2-bit values 0..3 are
  // 0, 4, 8, C; the unloaded buffer is white (F).
  const Case cases[] = {
      // Little-endian 2 bits: the first pixel in the word's low bits.
      {"2 bits, little",
       it8951_load(0x0000, {0xE41B, 0x0003}),
       {"FFFFC840 048CFFFF", "FFFFC000 0000FFFF"}},
      // Big-endian: the word's bytes the other way round.
      {"2 bits, big",
       it8951_load(0x0100, {0xE41B, 0x0300}),
       {"FFFF048C C840FFFF", "FFFFC000 0000FFFF"}},
      // 4 bits: two words a row of 8.
      {"4 bits, little",
       it8951_load(0x0020, {0x3210, 0x7654, 0xFEDC, 0xBA98}),
       {"FFFF0123 4567FFFF", "FFFFCDEF 89ABFFFF"}},
      {"a word short", it8951_load(0x0020, {0x3210, 0x7654, 0xFEDC}), {"fault: last row"}},
      {"rotated", it8951_load(0x0001, {0, 0}), {"fault: rotated"}},
      {"a read", Stream().words({0x1000, 0}), {"fault: reads are not modelled"}},
      {"an unknown command", Stream().words({0x6000, 0x0302}), {"fault: 0x302 is not modelled"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = rows(
        [&] {
          Picture p = models::play_it8951({16, 2, kBuffer}, c.stream.t);
          for (uint16_t& v : p.value) {
            v = static_cast<uint16_t>(v >> 4);
          }
          return p;
        },
        16, 2);
    std::vector<std::string> want = c.expected;
    for (std::string& r : want) {
      if (r.rfind("fault", 0) != 0) {
        r.erase(8, 1);  // the space only guides the eye
      }
    }
    expect(got, want);
  }
}

// --- SSD1322 and SSD1327 ---------------------------------------------------

TEST(Ssd1322, ColumnsOfFourPixelsAndTheRemap) {
  const auto stream = [](uint8_t remap) {
    return Stream()
        .cmd(0xA0, {remap, 0x11})
        .cmd(0x15, {0, 1})
        .cmd(0x75, {0, 1})
        .cmd(0x5C, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF})
        .cmd(0xAF);
  };
  const Case cases[] = {
      {"nibble remap, horizontal", stream(0x04), {"01234567", "89ABCDEF"}},
      {"nibble remap, vertical", stream(0x05), {"012389AB", "4567CDEF"}},
      {"COM scan from the last", stream(0x14), {"89ABCDEF", "01234567"}},
      {"nibble remap off", stream(0x00), {"fault: nibble remap off"}},
      {"inverse display", stream(0x04).cmd(0xA7), {"FEDCBA98", "76543210"}},
      {"display off", stream(0x04).cmd(0xAE), {"fault: never switched on"}},
      {"half a column",
       Stream().cmd(0xA0, {0x04, 0x11}).cmd(0x5C, {0x01}).cmd(0xAF),
       {"fault: second byte"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect(rows([&] { return models::play_ssd1322({8, 2, 0}, c.stream.t); }, 8, 2), c.expected);
  }
}

TEST(Ssd1327, TwoPixelsAByteParametersAsCommands) {
  // Parameters go with D/C low: every one of these bytes is a command byte.
  const auto stream = [](uint8_t remap) {
    return Stream()
        .cmd(0xA0)
        .cmd(remap)
        .cmd(0x15)
        .cmd(0)
        .cmd(1)
        .cmd(0x75)
        .cmd(0)
        .cmd(1)
        .data({0x10, 0x32, 0x54, 0x76})
        .cmd(0xAF);
  };
  const Case cases[] = {
      {"low nibble first", stream(0x00), {"0123", "4567"}},
      {"nibble remap", stream(0x02), {"1032", "5476"}},
      {"vertical increment", stream(0x04), {"0145", "2367"}},
      {"a parameter sent as data",
       Stream().cmd(0x15).data({0, 1}),
       {"fault: parameter sent as data"}},
      {"an unknown command", Stream().cmd(0x5C), {"fault: 0x5C is not modelled"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect(rows([&] { return models::play_ssd1327({4, 2}, c.stream.t); }, 4, 2), c.expected);
  }
  // The column remap puts SEG0 at the right: the first byte lands at 126, 127.
  const Picture p = models::play_ssd1327({128, 2}, stream(0x01).t);
  EXPECT_EQ(p.at(127, 0), 0);
  EXPECT_EQ(p.at(126, 0), 1);
  EXPECT_EQ(p.at(125, 0), 2);
}

// --- ST7789 / ILI9341 ------------------------------------------------------

TEST(Tft, WindowPointerAndMadctl) {
  // Four pixels into a 2 x 2 window at column 1, row 1, in each MADCTL order.
  const auto stream = [](uint8_t madctl, uint16_t c0, uint16_t r0) {
    return Stream()
        .cmd(0x01)
        .cmd(0x11)
        .cmd(0x3A, {0x55})
        .cmd(0x36, {madctl})
        .cmd(0x2A, {0, static_cast<uint8_t>(c0), 0, static_cast<uint8_t>(c0 + 1)})
        .cmd(0x2B, {0, static_cast<uint8_t>(r0), 0, static_cast<uint8_t>(r0 + 1)})
        .cmd(0x2C, {0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04})
        .cmd(0x29);
  };
  struct Where {
    const char* name;
    uint8_t madctl;
    int x[4], y[4];  // where pixels 1..4 land
  };
  const Where cases[] = {
      {"normal", 0x00, {1, 2, 1, 2}, {1, 1, 2, 2}},
      {"MX mirrors columns", 0x40, {238, 237, 238, 237}, {1, 1, 2, 2}},
      {"MY mirrors rows", 0x80, {1, 2, 1, 2}, {318, 318, 317, 317}},
      {"MV exchanges them", 0x20, {1, 1, 2, 2}, {1, 2, 1, 2}},
      {"MV and MX, a landscape turn", 0x60, {1, 1, 2, 2}, {318, 317, 318, 317}},
  };
  for (const Where& c : cases) {
    SCOPED_TRACE(c.name);
    const Picture p = models::play_tft({}, stream(c.madctl, 1, 1).t);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(p.at(c.x[i], c.y[i]), i + 1) << "pixel " << i + 1;
    }
  }
  const Case faults[] = {
      {"no COLMOD", Stream().cmd(0x11).cmd(0x2C, {0, 0}), {"fault: before COLMOD"}},
      {"never on", Stream().cmd(0x11).cmd(0x3A, {0x55}).cmd(0x2C, {0, 0}), {"fault: DISPON"}},
      {"18 bits", Stream().cmd(0x3A, {0x66}), {"fault: only 16 bits"}},
      {"ILI9341's command on an ST7789",
       Stream().cmd(0xCB, {0, 0, 0, 0, 0}),
       {"fault: ST7789 command 0xCB"}},
      {"too many pixels",
       Stream()
           .cmd(0x11)
           .cmd(0x3A, {0x55})
           .cmd(0x2A, {0, 0, 0, 0})
           .cmd(0x2B, {0, 0, 0, 0})
           .cmd(0x2C, {0, 1, 0, 2}),
       {"fault: more pixels"}},
  };
  for (const Case& c : faults) {
    SCOPED_TRACE(c.name);
    expect(rows([&] { return models::play_tft({}, c.stream.t); }, 1, 1), c.expected);
  }
  // The ILI9341's set-up commands are known to its model, and inversion on
  // IPS glass shows true colours.
  Stream ili = stream(0x00, 0, 0);
  ili.cmd(0xCB, {0x39, 0x2C, 0x00, 0x34, 0x02});
  EXPECT_EQ(models::play_tft({true, 240, 320, false}, ili.t).at(0, 0), 1);
  Stream ips = stream(0x00, 0, 0);
  ips.cmd(0x21);
  EXPECT_EQ(models::play_tft({false, 240, 320, true}, ips.t).at(0, 0), 1);
  EXPECT_EQ(models::play_tft({false, 240, 320, true}, stream(0x00, 0, 0).t).at(0, 0), 0xFFFE);
}

TEST(Capture, ReadsTheSimulatorsLog) {
  const uint8_t log[] = {'C', 0x12, 'D', 0x34, 'E', 0};
  const auto t = models::read_capture(log);
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0].line, Line::command);
  EXPECT_EQ(t[1].byte, 0x34);
  EXPECT_EQ(t[2].line, Line::end);
  const uint8_t bad[] = {'X', 0};
  EXPECT_THROW(models::read_capture(bad), models::Fault);
  const uint8_t odd[] = {'C'};
  EXPECT_THROW(models::read_capture(odd), models::Fault);
}

}  // namespace
