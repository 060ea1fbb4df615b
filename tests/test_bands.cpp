// Pictures larger than a .lui file holds: the rule that cuts them into bands,
// make_lui_bands against quantizing the whole picture, and the band table's
// text both ways.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/bands.h"
#include "core/codec/decode.h"
#include "core/make.h"
#include "core/pixels/panel.h"
#include "core/pixels/tone.h"
#include "core/quantize/table.h"

namespace {

using namespace graypak;
using Bytes = std::vector<uint8_t>;

// The most rows of `width` one file takes with a pixel count that is a
// multiple of 4, found by trying every count.
int most_rows(int width) {
  int most = 0;
  for (int rows = 1; int64_t{width} * rows <= 262140; ++rows) {
    if (int64_t{width} * rows % 4 == 0) {
      most = rows;
    }
  }
  return most;
}

// What every cut must be: bands that cover the height, each a storable
// file, every one but the last of one height, the last no taller, and no
// fewer bands than that could cover the picture.
void expect_a_good_cut(int width, int height, const std::vector<int>& bands) {
  SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
  ASSERT_FALSE(bands.empty());
  int sum = 0;
  for (const int rows : bands) {
    sum += rows;
    EXPECT_TRUE(storable_size(width, rows)) << rows << " rows";
    EXPECT_LE(rows, bands[0]);
  }
  EXPECT_EQ(sum, height);
  for (std::size_t i = 0; i + 1 < bands.size(); ++i) {
    EXPECT_EQ(bands[i], bands[0]);
  }
  EXPECT_LT(static_cast<int64_t>(bands.size() - 1) * most_rows(width), height) << "too many bands";
}

TEST(BandRule, SizesAreCutIntoTheFewestStorableBandsOrRefused) {
  struct Case {
    int width;
    int height;
    std::vector<int> bands;  // empty: refused
  };
  const std::vector<int> ten_of_128(10, 128);
  std::vector<int> big = ten_of_128;
  big.push_back(124);
  std::vector<int> widest(16383, 4);
  widest.push_back(3);
  const Case cases[] = {
      {800, 480, {240, 240}},
      {1872, 1404, big},
      {1020, 257, {257}},       // 262140 pixels: the most one file holds
      {1020, 258, {129, 129}},  // one row more: the fewest pixels stored as bands
      {802, 482, {242, 240}},   // an even width not a multiple of 4: even rows
      {801, 484, {244, 240}},   // an odd width: rows in fours
      {65535, 8, {4, 4}},
      {65532, 65535, widest},
      {250, 122, {122}},
      {801, 481, {}},  // 385281 pixels, no multiple of 4 however cut
      {3, 5, {}},
      {0, 5, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const std::vector<int> bands = band_heights(c.width, c.height);
    EXPECT_EQ(bands, c.bands);
    if (!c.bands.empty()) {
      expect_a_good_cut(c.width, c.height, bands);
    }
    EXPECT_EQ(panel_size_message(c.width, c.height).empty(), !c.bands.empty());
  }
}

TEST(BandRule, EverySizeWhosePixelsAreAMultipleOfFourIsCut) {
  std::mt19937 rng(20);
  std::uniform_int_distribution<int> side(1, 0xFFFF);
  for (int i = 0; i < 3000; ++i) {
    const int w = side(rng);
    const int h = i % 3 == 0 ? side(rng) % 2000 + 1 : side(rng);
    const std::vector<int> bands = band_heights(w, h);
    if (int64_t{w} * h % 4 != 0) {
      EXPECT_TRUE(bands.empty()) << w << "x" << h;
      continue;
    }
    expect_a_good_cut(w, h, bands);
    if (::testing::Test::HasFailure()) {
      return;
    }
  }
}

// RGBA pixels of a diagonal ramp, with a little noise so that diffusion has
// work to do everywhere.
Bytes ramp(int width, int height) {
  std::mt19937 rng(7);
  Bytes px;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const auto g = static_cast<uint8_t>((x + y) * 255 / (width + height) + rng() % 9);
      px.insert(px.end(), {g, g, g, 255});
    }
  }
  return px;
}

// What a quantizer makes of the whole picture at once, straight from the
// stages: the reference the bands are held to.
Bytes whole_levels(const Bytes& rgba, int width, int height, const MakeSettings& s) {
  Bytes plane(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  tone(rgba, plane, s.tone);
  run_quantizer(*s.quantizer, plane, width, height, s.halftone);
  return plane;
}

TEST(MakeLuiBands, TheBandsTogetherAreThePictureQuantizedWhole) {
  // 802 wide: a band's rows start inside a byte, and its pixel count is
  // still a multiple of 4.
  constexpr int kW = 802;
  constexpr int kH = 482;
  const Bytes rgba = ramp(kW, kH);
  MakeSettings s;
  s.quantizer = find_quantizer("floyd");
  MadeBands made;
  std::string error;
  ASSERT_TRUE(make_lui_bands(rgba, kW, kH, s, made, error)) << error;
  ASSERT_EQ(made.bands.size(), 2u);

  Bytes joined;
  int y = 0;
  for (const Band& b : made.bands) {
    const LuiDecode d = decode_lui(b.lui);
    ASSERT_EQ(d.error, LuiError::none) << lui_error_message(d);
    EXPECT_EQ(d.image.width, kW);
    EXPECT_EQ(d.image.height, b.height);
    EXPECT_EQ(d.image.method, b.method);
    EXPECT_EQ(b.y, y);
    y += b.height;
    joined.insert(joined.end(), d.image.levels.begin(), d.image.levels.end());
  }
  const Bytes whole = whole_levels(rgba, kW, kH, s);
  EXPECT_EQ(joined, whole);
  EXPECT_EQ(made.levels, whole);

  // Each band quantized on its own would differ at the seam: the test would
  // see bands cut before quantizing.
  const int rows = made.bands[0].height;
  const auto seam = rgba.begin() + std::ptrdiff_t{4} * kW * rows;
  const Bytes top(rgba.begin(), seam);
  const Bytes bottom(seam, rgba.end());
  Bytes apart = whole_levels(top, kW, rows, s);
  const Bytes rest = whole_levels(bottom, kW, kH - rows, s);
  apart.insert(apart.end(), rest.begin(), rest.end());
  EXPECT_NE(apart, whole);
}

TEST(MakeLuiBands, OneBandIsMakeLuisFileAndAForcedMethodNamesTheBand) {
  const Bytes small = ramp(250, 122);
  MakeSettings s;
  Made one;
  MadeBands bands;
  std::string error;
  ASSERT_TRUE(make_lui(small, 250, 122, s, one, error)) << error;
  ASSERT_TRUE(make_lui_bands(small, 250, 122, s, bands, error)) << error;
  ASSERT_EQ(bands.bands.size(), 1u);
  EXPECT_EQ(bands.bands[0].lui, one.lui);

  // RLE takes two bytes a byte of noise: 1020x129 of it is 65790 bytes.
  std::mt19937 rng(3);
  Bytes noise;
  for (int i = 0; i < 1020 * 258; ++i) {
    const auto g = static_cast<uint8_t>(rng());
    noise.insert(noise.end(), {g, g, g, 255});
  }
  s.quantizer = find_quantizer("nodither");
  s.method = Method::rle;
  EXPECT_FALSE(make_lui_bands(noise, 1020, 258, s, bands, error));
  EXPECT_TRUE(error.starts_with("band 0 (rows 0 to 128): RLE would take ")) << error;
  EXPECT_TRUE(bands.bands.empty());
  EXPECT_FALSE(make_lui_bands(noise, 801, 481, MakeSettings{}, bands, error));
  EXPECT_EQ(error, panel_size_message(801, 481));
}

TEST(BandTable, TextIsReadBackAndLinesForPeopleAreSkipped) {
  const std::string text =
      "lui-bands 800x480\n"
      "# first row, then its .lui file, top to bottom\n"
      "0 photo.0.lui\n"
      "240 photo.1.lui\n";
  EXPECT_EQ(band_table_text(band_table(800, 480, "photo")), text);
  for (const std::string& t :
       {text,
        std::string("lui-bands 800x480\r\n\r\n0 photo.0.lui\r\n# the bottom\n240 photo.1.lui")}) {
    BandTable read;
    std::string error;
    ASSERT_TRUE(read_band_table(t, read, error)) << error;
    EXPECT_EQ(read.width, 800);
    EXPECT_EQ(read.height, 480);
    ASSERT_EQ(read.bands.size(), 2u);
    EXPECT_EQ(read.bands[0].file, "photo.0.lui");
    EXPECT_EQ(read.bands[1].y, 240);
    EXPECT_EQ(read.bands[1].file, "photo.1.lui");
    EXPECT_GT(read.bands[1].line, read.bands[0].line);
  }
  // A name keeps its spaces: it is the rest of the line.
  BandTable read;
  std::string error;
  ASSERT_TRUE(read_band_table("lui-bands 4x8\n0 2nd shot.0.lui\n4 2nd shot.1.lui\n", read, error));
  EXPECT_EQ(read.bands[0].file, "2nd shot.0.lui");
}

TEST(BandTable, WhatIsNoTableIsRefusedWithItsLine) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "line 1: not a band table"},
      {"luim", "line 1: not a band table"},
      {"lui-bands 800x\n0 a.lui\n", "line 1: the picture's size must be WIDTHxHEIGHT"},
      {"lui-bands 0x480\n0 a.lui\n", "line 1: the picture's size must be WIDTHxHEIGHT"},
      {"lui-bands 800x480 \n0 a.lui\n", "line 1: the picture's size must be WIDTHxHEIGHT"},
      {"lui-bands 800x480\n", "line 1: the table ends before its first band"},
      {"lui-bands 800x480\n# none\n", "line 2: the table ends before its first band"},
      {"lui-bands 800x480\n0a.lui\n", "line 2: a band is its first row and its file"},
      {"lui-bands 800x480\n-1 a.lui\n", "line 2: a band is its first row and its file"},
      {"lui-bands 800x480\n0 \n", "line 2: a band's file is named without a folder"},
      {"lui-bands 800x480\n0 ../a.lui\n", "line 2: a band's file is named without a folder"},
      {"lui-bands 800x480\n0 ..\n", "line 2: a band's file is named without a folder"},
      {std::string("lui-bands 800x480\n0 a\0.lui\n", 27),
       "line 2: a band's file is named without a folder"},
      {"lui-bands 800x480\n0 a.lui\n480 b.lui\n", "line 3: row 480 is past the picture's 480 rows"},
      {"lui-bands 800x480\n240 a.lui\n\n0 b.lui\n",
       "line 4: row 0 is not below the band before it (row 240)"},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    BandTable t;
    std::string error;
    EXPECT_FALSE(read_band_table(text, t, error));
    EXPECT_TRUE(error.starts_with(message)) << error;
  }
}

TEST(BandTable, FilesAloneStandForTheTableTheirHeadersMake) {
  MadeBands made;
  std::string error;
  ASSERT_TRUE(make_lui_bands(ramp(1020, 600), 1020, 600, MakeSettings{}, made, error)) << error;
  ASSERT_EQ(made.bands.size(), 3u);
  const std::vector<std::string> names = {"p.0.lui", "p.1.lui", "p.2.lui"};
  std::vector<BandFile> files;
  for (const Band& b : made.bands) {
    files.push_back({b.lui, ""});
  }
  const BandTable implied = implied_band_table(names, files);
  EXPECT_EQ(band_table_text(implied), band_table_text(band_table(1020, 600, "p")));
  JoinedBands joined;
  ASSERT_TRUE(join_bands(implied, files, joined, error)) << error;
  EXPECT_EQ(joined.levels, made.levels);

  // A file of another picture among them: named, with no line to name.
  Made other;
  ASSERT_TRUE(make_lui(ramp(1000, 200), 1000, 200, MakeSettings{}, other, error));
  files[1].bytes = other.lui;
  EXPECT_FALSE(join_bands(implied_band_table(names, files), files, joined, error));
  EXPECT_EQ(error, "p.1.lui: 1000 pixels wide; the table's picture is 1020");
}

}  // namespace
