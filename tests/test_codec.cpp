// The .lui codec: exact payload bytes, size == encode, round trips through the
// decoder, the method choice, every way the decoder refuses a file, and the
// vector codec kernels against plain reference encoders kept here.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/codec/bytemask.h"
#include "core/codec/decode.h"
#include "core/codec/encode.h"
#include "core/codec/payload.h"
#include "core/format/lui.h"
#include "core/format/pack.h"
#include "luidec.h"
#include "support.h"
#include "tests/random_bytes.h"

namespace {

using namespace graypak;
using Bytes = std::vector<uint8_t>;
using testing_support::random_bytes;

Bytes repeat(std::size_t n, uint8_t v) { return Bytes(n, v); }

// Sums the parts' sizes first so the result is allocated once. std::copy returns the end of what
// it wrote, which is where the next part starts.
Bytes cat(std::initializer_list<Bytes> parts) {
  std::size_t n = 0;
  for (const Bytes& p : parts) {
    n += p.size();
  }
  Bytes all(n);
  auto at = all.begin();
  for (const Bytes& p : parts) {
    at = std::copy(p.begin(), p.end(), at);
  }
  return all;
}

// k bytes alternating AA, 55, AA, ...
Bytes alternating(std::size_t k) {
  Bytes b(k);
  for (std::size_t i = 0; i < k; ++i) {
    b[i] = i % 2 == 0 ? 0xAA : 0x55;
  }
  return b;
}

// The n bytes of b starting at index `from`; from + n must not pass b's end.
Bytes slice(const Bytes& b, std::size_t from, std::size_t n) {
  return {b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(from + n)};
}

// The payload of `packed` stored with m, written by encode_with into a larger
// buffer, past the payload of which nothing may be written.
Bytes encoded(Method m, const Bytes& packed) {
  // Twice the packed size plus two leaves room for RLE's worst case of two bytes a packed byte.
  // The 0xEE fill shows any byte written past the payload's end.
  Bytes out(2 * packed.size() + 2, 0xEE);
  const Payload p = encode_with(m, packed, out);
  EXPECT_EQ(p.method, m);
  for (std::size_t i = p.length; i < out.size(); ++i) {
    EXPECT_EQ(out[i], 0xEE);
  }
  // Keeps only the payload, so callers compare exact bytes.
  out.resize(p.length);
  return out;
}

// The same payload from the method's own encoder (the packed image itself
// for uncompressed) and the size its size function announces.
std::pair<Bytes, std::size_t> named_encoder(Method m, const Bytes& packed) {
  // Returning the bytes together with the announced size lets one comparison against (payload,
  // payload.size()) check both the encoder and its size function.
  Bytes out(2 * packed.size() + 2);
  std::size_t n = 0;
  std::size_t size = 0;
  switch (m) {
    // Uncompressed has no encoder of its own here: its payload is the packed image itself.
    case Method::uncompressed:
      return {packed, packed.size()};
    case Method::rle:
      n = enc_lu1(packed, out, 0, 0);
      size = enc_lu1_size(packed, 0, 0);
      break;
    case Method::delta1:
      n = enc_delta1(packed, out, 0, 0);
      size = enc_delta1_size(packed, 0, 0);
      break;
    case Method::delta2:
      n = encode_delta2(packed, out, 0, 0);
      size = encode_delta2_size(packed, 0, 0);
      break;
  }
  out.resize(n);
  return {out, size};
}

// A whole .lui file holding `packed` as a picture of the fewest rows whose
// width fits the header.
Bytes lui_file(Method m, const Bytes& packed) {
  // Tries row counts from 1 up until one divides the packed bytes evenly and leaves a width of at
  // most 65535 pixels, at four pixels a byte. For 19200 bytes, one row would be 76800 pixels wide,
  // so the image becomes 2 rows of 38400 pixels. Anything up to 16383 bytes fits in one row.
  std::size_t rows = 1;
  while (packed.size() % rows != 0 || 4 * packed.size() / rows > 65535) {
    ++rows;
  }
  // Qualified because this helper's own name hides the library's lui_file from an unqualified call
  // inside it.
  return graypak::lui_file(packed, static_cast<int>(4 * packed.size() / rows),
                           static_cast<int>(rows), m)
      .bytes;
}

TEST(Popular, MostFrequentLowestOnTies) {
  // popular gives the most frequent byte and, on a tie, the lowest value. Here 0x00 and 0xFF both
  // appear twice, so the result is 0x00.
  EXPECT_EQ(popular(Bytes{0x00, 0xFF, 0xFF, 0x00}), 0x00);
  EXPECT_EQ(popular(Bytes{0x55, 0xAA, 0xAA}), 0xAA);
  // Each value appears once, stored from high to low, so the tie is broken by value and not by
  // position: 0x00 comes last and still wins.
  Bytes every(256);
  for (int i = 0; i < 256; ++i) {
    every[static_cast<std::size_t>(i)] = static_cast<uint8_t>(255 - i);
  }
  EXPECT_EQ(popular(every), 0x00);
  EXPECT_EQ(popular(Bytes{}), 0x00);
}

// The exact payloads the format fixes.
struct Exact {
  const char* name;
  Method method;
  Bytes packed;
  Bytes payload;
};

// What the cases show of the formats. RLE writes a count of 1 to 126, then the value; 381 equal
// bytes become 126, 126, 126 and 3. Delta 1 takes the popular byte as background: a background run
// of k is the single byte 256 - k, and any other run is k followed by its value, with k up to 127
// in both cases. Delta 2 writes background runs the same way, but a stretch of other bytes is its
// length, up to 126, followed by the bytes themselves.
std::vector<Exact> exact_cases() {
  // 253 alternating bytes make two full delta 2 literals of 126 with one byte left over; slice
  // cuts the expected output from them.
  const Bytes alt = alternating(253);
  // Traced examples. d1_value_126 is 126 bytes of 0x55 followed by 300 zeros. Zero is the
  // background, so the output is 7E 55, then 300 = 127 + 127 + 46, written 81 81 D2 because 256 -
  // 46 = 0xD2. In d2_19200 the run is 151 pieces of 127 with 23 left over, and 256 - 23 = 0xE9.
  // d2_d1_image uses d1_between's bytes, where 0x55 is the background: delta 1 gives 02 AA for the
  // two 0xAA, while delta 2 writes them as the literal 02 AA AA.
  return {
      {"rle_worked",
       Method::rle,
       {0x55, 0x55, 0xAA, 0, 0, 0, 0},
       {0x02, 0x55, 0x01, 0xAA, 0x04, 0}},
      {"rle_one", Method::rle, {0x1B}, {0x01, 0x1B}},
      {"rle_126", Method::rle, repeat(126, 0x55), {0x7E, 0x55}},
      {"rle_127", Method::rle, repeat(127, 0x55), {0x7E, 0x55, 0x01, 0x55}},
      {"rle_252", Method::rle, repeat(252, 0x55), {0x7E, 0x55, 0x7E, 0x55}},
      {"rle_255", Method::rle, repeat(255, 0x55), {0x7E, 0x55, 0x7E, 0x55, 0x03, 0x55}},
      {"rle_381", Method::rle, repeat(381, 0x55), {0x7E, 0x55, 0x7E, 0x55, 0x7E, 0x55, 0x03, 0x55}},
      {"rle_alternating", Method::rle, {0, 0xFF, 0, 0xFF}, {1, 0, 1, 0xFF, 1, 0, 1, 0xFF}},
      {"rle_run_at_end", Method::rle, {0x55, 0xAA, 0xAA, 0xAA}, {0x01, 0x55, 0x03, 0xAA}},
      {"rle_long_then_other",
       Method::rle,
       cat({repeat(128, 0x55), repeat(200, 0)}),
       {0x7E, 0x55, 0x02, 0x55, 0x7E, 0x00, 0x4A, 0x00}},
      {"d1_worked", Method::delta1, {0x55, 0x55, 0xAA, 0, 0, 0, 0}, {0x02, 0x55, 0x01, 0xAA, 0xFC}},
      {"d1_one", Method::delta1, {0x1B}, {0xFF}},
      {"d1_126", Method::delta1, repeat(126, 7), {0x82}},
      {"d1_127", Method::delta1, repeat(127, 7), {0x81}},
      {"d1_128", Method::delta1, repeat(128, 7), {0x81, 0xFF}},
      {"d1_252", Method::delta1, repeat(252, 7), {0x81, 0x83}},
      {"d1_255", Method::delta1, repeat(255, 7), {0x81, 0x81, 0xFF}},
      {"d1_381", Method::delta1, repeat(381, 7), {0x81, 0x81, 0x81}},
      {"d1_value_126",
       Method::delta1,
       cat({repeat(126, 0x55), repeat(300, 0)}),
       {0x7E, 0x55, 0x81, 0x81, 0xD2}},
      {"d1_value_127",
       Method::delta1,
       cat({repeat(127, 0x55), repeat(300, 0)}),
       {0x7F, 0x55, 0x81, 0x81, 0xD2}},
      {"d1_value_128",
       Method::delta1,
       cat({repeat(128, 0x55), repeat(300, 0)}),
       {0x7F, 0x55, 0x01, 0x55, 0x81, 0x81, 0xD2}},
      {"d1_value_255",
       Method::delta1,
       cat({repeat(255, 0x55), repeat(300, 0)}),
       {0x7F, 0x55, 0x7F, 0x55, 0x01, 0x55, 0x81, 0x81, 0xD2}},
      {"d1_tie", Method::delta1, {0, 0xFF, 0, 0xFF}, {0xFF, 0x01, 0xFF, 0xFF, 0x01, 0xFF}},
      {"d1_all_differ", Method::delta1, {0, 1, 2, 3}, {0xFF, 0x01, 0x01, 0x01, 0x02, 0x01, 0x03}},
      {"d1_value_at_end", Method::delta1, {0, 0, 0, 0x55}, {0xFD, 0x01, 0x55}},
      {"d1_between",
       Method::delta1,
       {0xAA, 0xAA, 0x55, 0x55, 0x55, 0xAA, 0xFF},
       {0x02, 0xAA, 0xFD, 0x01, 0xAA, 0x01, 0xFF}},
      {"d2_worked",
       Method::delta2,
       {0, 0, 0, 5, 6, 0, 0, 7},
       {0xFD, 0x02, 0x05, 0x06, 0xFE, 0x01, 0x07}},
      {"d2_one", Method::delta2, {0x1B}, {0xFF}},
      {"d2_125", Method::delta2, repeat(125, 9), {0x83}},
      {"d2_253", Method::delta2, repeat(253, 9), {0x81, 0x82}},
      {"d2_255", Method::delta2, repeat(255, 9), {0x81, 0x81, 0xFF}},
      {"d2_19200", Method::delta2, repeat(19200, 9), cat({repeat(151, 0x81), {0xE9}})},
      {"d2_literal_125", Method::delta2, cat({alternating(125), repeat(300, 0)}),
       cat({{0x7D}, alternating(125), {0x81, 0x81, 0xD2}})},
      {"d2_literal_126", Method::delta2, cat({alternating(126), repeat(300, 0)}),
       cat({{0x7E}, alternating(126), {0x81, 0x81, 0xD2}})},
      {"d2_literal_127", Method::delta2, cat({alternating(127), repeat(300, 0)}),
       cat({{0x7E}, alternating(126), {0x01, 0xAA, 0x81, 0x81, 0xD2}})},
      {"d2_literal_128", Method::delta2, cat({alternating(128), repeat(300, 0)}),
       cat({{0x7E}, alternating(126), {0x02, 0xAA, 0x55, 0x81, 0x81, 0xD2}})},
      {"d2_literal_252", Method::delta2, cat({alternating(252), repeat(300, 0)}),
       cat({{0x7E}, slice(alt, 0, 126), {0x7E}, slice(alt, 126, 126), {0x81, 0x81, 0xD2}})},
      {"d2_literal_253", Method::delta2, cat({alt, repeat(300, 0)}),
       cat({{0x7E},
            slice(alt, 0, 126),
            {0x7E},
            slice(alt, 126, 126),
            {0x01, 0xAA, 0x81, 0x81, 0xD2}})},
      {"d2_literal_after", Method::delta2, cat({repeat(300, 0), alternating(127)}),
       cat({{0x81, 0x81, 0xD2, 0x7E}, alternating(126), {0x01, 0xAA}})},
      {"d2_both_limits", Method::delta2, cat({repeat(127, 0), alternating(126), {0}}),
       cat({{0x81, 0x7E}, alternating(126), {0xFF}})},
      {"d2_background_at_end", Method::delta2, {5, 6, 0, 0, 0}, {0x02, 0x05, 0x06, 0xFD}},
      {"d2_tie_12", Method::delta2, {1, 2}, {0xFF, 0x01, 0x02}},
      {"d2_tie_21", Method::delta2, {2, 1}, {0x01, 0x02, 0xFF}},
      {"d2_all_differ",
       Method::delta2,
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
       {0xFF, 0x09, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {"d2_alternating", Method::delta2, {0, 1, 0, 1}, {0xFF, 0x01, 0x01, 0xFF, 0x01, 0x01}},
      {"d2_bound",
       Method::delta2,
       {1, 0, 2, 0, 3},
       {0x01, 0x01, 0xFF, 0x01, 0x02, 0xFF, 0x01, 0x03}},
      {"d2_d1_image",
       Method::delta2,
       {0xAA, 0xAA, 0x55, 0x55, 0x55, 0xAA, 0xFF},
       {0x02, 0xAA, 0xAA, 0xFD, 0x02, 0xAA, 0xFF}},
  };
}

class ExactPayload : public ::testing::TestWithParam<Exact> {};

// Three paths must agree on each case: encode_with writing into a sentinel-filled buffer,
// payload_size, and the method's own encoder with its own size function.
TEST_P(ExactPayload, EncodesToTheseBytesAndSizesThem) {
  const Exact& c = GetParam();
  EXPECT_EQ(encoded(c.method, c.packed), c.payload);
  EXPECT_EQ(payload_size(c.method, c.packed), c.payload.size());
  EXPECT_EQ(named_encoder(c.method, c.packed), std::make_pair(c.payload, c.payload.size()));
}

// The lambda makes each case's name its test's name, so names must be unique and made only of
// letters, digits and underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(Codec, ExactPayload, ::testing::ValuesIn(exact_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A named packed image; printed by name so failures stay readable.
struct Image {
  std::string first;
  Bytes second;
};
// gtest finds PrintTo by argument-dependent lookup, so it must stay in Image's namespace to be
// used.
void PrintTo(const Image& image, std::ostream* os) {
  *os << image.first << " (" << image.second.size() << " bytes)";
}

// Packed images that sit on the limits of every method, plus seeded random
// ones: noise, and long runs of a few values.
std::vector<Image> round_trip_images() {
  std::vector<Image> images;
  // Lengths on each side of the piece limits: 126 and 127 for one piece, 252 to 255 for two. 381
  // is exactly three delta pieces of 127, and three RLE pieces of 126 with 3 left over.
  for (const std::size_t n : {1u, 125u, 126u, 127u, 128u, 252u, 253u, 254u, 255u, 381u}) {
    images.push_back(Image{"run" + std::to_string(n), repeat(n, 0x3C)});
    // The n + 1 zeros outnumber the n bytes of 0x3C, so zero is the background and 0x3C is a run
    // of another value.
    images.push_back(
        Image{"run" + std::to_string(n) + "_bg_run", cat({repeat(n, 0x3C), repeat(n + 1, 0)})});
    // The 2n + 5 zeros outnumber the n alternating bytes, so zero stays the background and the
    // alternating stretches become literals between background runs.
    images.push_back(Image{"literal" + std::to_string(n) + "_bg",
                           cat({repeat(3, 0), alternating(n), repeat(n + 2, 0), alternating(n)})});
  }
  // Because 7 is odd, i * 7 mod 256 reaches each value once, giving a 256-way tie whose background
  // is 0x00.
  Bytes all(256);
  for (std::size_t i = 0; i < all.size(); ++i) {
    all[i] = static_cast<uint8_t>(i * 7);
  }
  images.push_back(Image{"all_different", all});
  // 0xFF and 0x00 tie at two each, so the lower one, 0x00, must be the background.
  images.push_back(Image{"tie", Bytes{0xFF, 0x00, 0xFF, 0x00, 0x11}});
  // A fixed seed gives the same images, and so the same test names, on every run.
  std::mt19937 rng(20260131);
  for (int k = 0; k < 40; ++k) {
    // The first noise image is 19200 bytes, stored in two rows. The others are at most 16383 bytes
    // (65532 pixels), which lui_file fits in one row. Even k draws any byte; odd k draws only 0 to
    // 2.
    const std::size_t n = k == 0 ? 19200 : 1 + rng() % 16383;
    Bytes noise(n);
    for (auto& b : noise) {
      b = static_cast<uint8_t>(rng() % (k % 2 == 0 ? 256 : 3));
    }
    images.push_back(Image{"noise" + std::to_string(k), noise});
    Bytes runs;
    while (runs.size() < n) {
      // Runs of 1 to 400 bytes of 0x00, 0x55, 0xAA or 0xFF, because the % is applied before the
      // multiply. The resize below cuts the last run.
      runs.insert(runs.end(), 1 + rng() % 400, static_cast<uint8_t>(rng() % 4 * 0x55));
    }
    runs.resize(n);
    images.push_back(Image{"runs" + std::to_string(k), runs});
  }
  return images;
}

std::string short_name(Method m) {
  // Indexed by the method's value, so the four methods must be 0 to 3 in this order for the names
  // to match.
  const char* names[] = {"raw", "rle", "d1", "d2"};
  return names[static_cast<int>(m)];
}

class RoundTrip : public ::testing::TestWithParam<std::tuple<Method, Image>> {};

// Each method is forced, whether or not it is the smallest. Its payload must agree with
// payload_size and with its own encoder. The file built from it must decode to the same packed
// bytes and name the same method.
TEST_P(RoundTrip, SizeMatchesEncodeAndDecodeGivesTheImageBack) {
  const auto& [method, image] = GetParam();
  const Bytes& packed = image.second;
  const Bytes payload = encoded(method, packed);
  EXPECT_EQ(payload_size(method, packed), payload.size());
  EXPECT_EQ(named_encoder(method, packed), std::make_pair(payload, payload.size()));
  const Bytes file = lui_file(method, packed);
  const LuiDecode d = decode_lui(file);
  ASSERT_EQ(d.error, LuiError::none) << lui_error_message(d);
  // decoded_packed repacks the decoded levels with frameconv, so packed bytes are compared rather
  // than levels.
  EXPECT_EQ(testing_support::decoded_packed(file), packed);
  EXPECT_EQ(d.image.method, method);
}

INSTANTIATE_TEST_SUITE_P(Codec, RoundTrip,
                         ::testing::Combine(::testing::Values(Method::uncompressed, Method::rle,
                                                              Method::delta1, Method::delta2),
                                            ::testing::ValuesIn(round_trip_images())),
                         [](const auto& info) {
                           // Names come out as method_image, for example d2_run127_bg_run.
                           return short_name(std::get<0>(info.param)) + "_" +
                                  std::get<1>(info.param).first;
                         });

TEST(ChooseMethod, TiesGoToTheEarlierMethod) {
  struct Case {
    std::size_t packed, rle, d1, d2;
    Method want;
  };
  // These cases set the rules. The smallest payload wins, and a tie goes to RLE, then delta 1,
  // then delta 2. A payload equal to the packed size is still taken, so {100, 100, 120, 130} gives
  // RLE. Only when every payload is larger, as in {100, 101, 102, 103}, does the image stay
  // uncompressed.
  const Case cases[] = {
      {100, 50, 60, 70, Method::rle},       {100, 60, 50, 70, Method::delta1},
      {100, 60, 70, 50, Method::delta2},    {100, 50, 50, 60, Method::rle},  // RLE = delta 1
      {100, 60, 50, 50, Method::delta1},                                     // delta 2 = best
      {100, 50, 60, 50, Method::rle},                                        // delta 2 = RLE
      {100, 100, 120, 130, Method::rle},  // equal to the packed size still compresses
      {100, 130, 120, 100, Method::delta2}, {100, 101, 102, 103, Method::uncompressed},
      {1, 2, 1, 1, Method::delta1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(choose_method(c.packed, c.rle, c.d1, c.d2), c.want)
        << c.packed << " " << c.rle << " " << c.d1 << " " << c.d2;
  }
}

// A valid file edited at one offset.
Bytes edited(Bytes f, std::size_t at, uint8_t v) {
  // f is taken by value, so each case edits its own copy and `good` stays valid.
  f[at] = v;
  return f;
}

// A header for w x h with this method, background and payload.
Bytes handmade(unsigned w, unsigned h, Method m, uint8_t bg, const Bytes& payload) {
  // The header declares the given payload's size as its length, so the length field matches unless
  // a case edits it afterwards.
  const auto header = lui_header(static_cast<int>(w), static_cast<int>(h), m, bg, payload.size());
  return cat({Bytes(header.begin(), header.end()), payload});
}

TEST(Decode, RejectsEachFaultAtItsOffset) {
  struct Case {
    const char* name;
    Bytes file;
    LuiError error;
    std::size_t offset;
  };
  // An 8x1 image packs into 2 bytes, which the single RLE token 02 55 fills. The offsets below
  // place the header fields: magic in bytes 0 to 3 and 8 to 11, width at 4, height at 6, method at
  // 12, background at 14, reserved bytes 15 to 17, payload length at 18, and the payload from 20.
  const Bytes good = handmade(8, 1, Method::rle, 0, {0x02, 0x55});
  // A bad token is reported where it starts: rle_count_7f fails at 22, its second token, because
  // counts run 1 to 126. A payload that expands too little is reported at its end (rle_too_short
  // at 22, d2_too_short at 23); one that expands too much is reported at the token that overshoots
  // (rle_too_long at 20).
  const Case cases[] = {
      {"empty", {}, LuiError::too_short, 0},
      {"19_bytes", slice(good, 0, 19), LuiError::too_short, 19},
      {"magic1", edited(good, 2, 'x'), LuiError::bad_magic, 0},
      {"magic2", edited(good, 11, '2'), LuiError::bad_magic, 8},
      {"method_4", edited(good, 13, 4), LuiError::bad_method, 12},
      {"byte_12", edited(good, 12, 1), LuiError::bad_method, 12},
      {"reserved_15", edited(good, 15, 1), LuiError::bad_reserved, 15},
      {"reserved_16", edited(good, 16, 1), LuiError::bad_reserved, 16},
      {"reserved_17", edited(good, 17, 1), LuiError::bad_reserved, 17},
      {"background_with_rle", edited(good, 14, 1), LuiError::bad_reserved, 14},
      {"length_short", edited(good, 19, 1), LuiError::length_mismatch, 18},
      {"length_long", edited(good, 19, 3), LuiError::length_mismatch, 18},
      {"trailing_byte", cat({good, {0}}), LuiError::length_mismatch, 18},
      {"width_0", handmade(0, 1, Method::rle, 0, {0x02, 0x55}), LuiError::zero_size, 4},
      {"height_0", handmade(8, 0, Method::rle, 0, {0x02, 0x55}), LuiError::zero_size, 6},
      {"pixels_3x1", handmade(3, 1, Method::uncompressed, 0, {0x55}), LuiError::bad_pixel_count, 4},
      {"rle_count_0", handmade(8, 1, Method::rle, 0, {0x00, 0x55}), LuiError::bad_count, 20},
      {"rle_count_7f", handmade(8, 1, Method::rle, 0, {0x01, 0x55, 0x7F, 0x55}),
       LuiError::bad_count, 22},
      {"rle_odd", handmade(8, 1, Method::rle, 0, {0x01, 0x55, 0x01}), LuiError::truncated_token,
       22},
      {"rle_too_long", handmade(8, 1, Method::rle, 0, {0x03, 0x55}), LuiError::wrong_expansion, 20},
      {"rle_too_short", handmade(8, 1, Method::rle, 0, {0x01, 0x55}), LuiError::wrong_expansion,
       22},
      {"d1_token_00", handmade(8, 1, Method::delta1, 7, {0xFF, 0x00}), LuiError::bad_token, 21},
      {"d1_token_80", handmade(8, 1, Method::delta1, 7, {0x80}), LuiError::bad_token, 20},
      {"d1_value_is_bg", handmade(8, 1, Method::delta1, 7, {0xFF, 0x01, 0x07}),
       LuiError::background_value, 22},
      {"d1_ends_in_token", handmade(8, 1, Method::delta1, 7, {0xFF, 0x01}),
       LuiError::truncated_token, 21},
      {"d1_too_long", handmade(8, 1, Method::delta1, 7, {0xFD}), LuiError::wrong_expansion, 20},
      {"d2_token_00", handmade(8, 1, Method::delta2, 7, {0x00}), LuiError::bad_token, 20},
      {"d2_token_7f", handmade(8, 1, Method::delta2, 7, {0xFF, 0x7F, 1}), LuiError::bad_token, 21},
      {"d2_token_80", handmade(8, 1, Method::delta2, 7, {0x80}), LuiError::bad_token, 20},
      {"d2_literal_has_bg", handmade(8, 1, Method::delta2, 7, {0x02, 0x01, 0x07}),
       LuiError::background_value, 22},
      {"d2_literal_cut", handmade(12, 1, Method::delta2, 7, {0xFF, 0x03, 0x01, 0x02}),
       LuiError::truncated_token, 21},
      {"d2_too_short", handmade(12, 1, Method::delta2, 7, {0xFF, 0x01, 0x01}),
       LuiError::wrong_expansion, 23},
      // 65535 x 65532 from 2 bytes: refused before anything is allocated.
      {"huge", handmade(65535, 65532, Method::delta2, 7, {0x81, 0x81}), LuiError::wrong_expansion,
       22},
      {"uncompressed_short", handmade(16, 1, Method::uncompressed, 0, {1, 2, 3}),
       LuiError::wrong_expansion, 23},
      {"uncompressed_long", handmade(4, 1, Method::uncompressed, 0, {1, 2}),
       LuiError::wrong_expansion, 18},
  };
  // The unedited file decodes, so each case's error comes from its own change.
  EXPECT_EQ(decode_lui(good).error, LuiError::none);
  for (const Case& c : cases) {
    const LuiDecode d = decode_lui(c.file);
    EXPECT_EQ(d.error, c.error) << c.name << ": " << lui_error_message(d);
    EXPECT_EQ(d.offset, c.offset) << c.name;
  }
}

TEST(Decode, MessageNamesTheErrorAndOffset) {
  const LuiDecode d = decode_lui(handmade(8, 1, Method::rle, 0, {0x00, 0x55}));
  // A count of 0 in the first payload byte is named in words, with its offset.
  EXPECT_EQ(lui_error_message(d), "RLE count is not 1 to 126 at byte 20");
}

// Every truncation and every single-byte change of valid files decodes to an
// error or to a valid image of the declared size; under the sanitizers any
// read outside the buffer fails the test.
TEST(Decode, SurvivesEveryTruncationAndByteChange) {
  // 130 zeros, more than one 127-byte background piece, then alternating bytes, a short run and a
  // lone 0xAA. These 157 bytes are stored as one row of 628 pixels.
  const Bytes image = cat({repeat(130, 0), alternating(20), repeat(5, 0x3C), {0, 0xAA}});
  for (const Method m : {Method::uncompressed, Method::rle, Method::delta1, Method::delta2}) {
    const Bytes file = lui_file(m, image);
    // Every proper prefix, the empty one included, must be refused.
    for (std::size_t n = 0; n < file.size(); ++n) {
      EXPECT_NE(decode_lui(slice(file, 0, n)).error, LuiError::none) << n;
    }
    for (std::size_t at = 0; at < file.size(); ++at) {
      // 0x00 and 0x80 are refused as tokens, 0x7E, 0x7F and 0x81 sit at piece limits, and the rest
      // are bytes the image itself holds.
      for (const uint8_t v : {0x00, 0x01, 0x7E, 0x7F, 0x80, 0x81, 0xFF, 0x55, 0xAA, 0x3C}) {
        const LuiDecode d = decode_lui(edited(file, at, v));
        // An edit can still leave a valid file, for example a changed pixel value; the levels must
        // then number width times height.
        if (d.error == LuiError::none) {
          EXPECT_EQ(d.image.levels.size(), static_cast<std::size_t>(d.image.width) *
                                               static_cast<std::size_t>(d.image.height));
        } else {
          // A refused file's offset never points past its end.
          EXPECT_LE(d.offset, file.size());
        }
      }
    }
  }
}

// The decoder reads a packed byte's pixels from the top bits down, across
// row ends, as frameconv writes them.
TEST(Decode, GivesTheLevelsOfEachPackedByteTopBitsFirst) {
  // 0xAD is 10 10 11 01 in bits, giving the levels 2, 2, 3, 1. 0xCF gives 3, 0, 3, 3, and 0x1B
  // gives 0, 1, 2, 3.
  const Bytes packed = {0xAD, 0xCF, 0x1B};
  const Bytes want = {2, 2, 3, 1, 3, 0, 3, 3, 0, 1, 2, 3};
  // The same 12 levels at three widths. Packing runs on across row ends, so the bytes stay the
  // same, even at width 3 where rows start inside a byte.
  for (const auto& [w, h] : {std::pair{12, 1}, std::pair{6, 2}, std::pair{3, 4}}) {
    const LuiDecode d = decode_lui(graypak::lui_file(packed, w, h, Method::uncompressed).bytes);
    ASSERT_EQ(d.error, LuiError::none) << lui_error_message(d);
    EXPECT_EQ(d.image.levels, want) << w << "x" << h;
    // frameconv must pack the levels back into the very same bytes.
    Bytes again(packed.size());
    frameconv(want, again, w, h);
    EXPECT_EQ(again, packed) << w << "x" << h;
  }
}

// Each of luidec's first five layouts, worked out here from a row's levels as
// device/src/luidec.h draws it, for rows 6 pixels wide: each starts on a byte
// of its own, and the bits past the row's end are 0.
Bytes row_in(uint8_t layout, const Bytes& levels) {
  Bytes row;
  // Packs per_byte pixels into each byte, 8 / per_byte bits each, with the first pixel in the top
  // bits. At 4 pixels a byte, pixel x shifts by 6 - 2 * (x % 4), and a row of 6 takes 2 bytes with
  // the last two pixels' bits left 0.
  const auto bits = [&](std::size_t per_byte, auto value) {
    // assign clears the row first, which the planes case needs because it calls bits twice.
    row.assign((levels.size() + per_byte - 1) / per_byte, 0);
    const unsigned width = 8 / per_byte;
    for (std::size_t x = 0; x < levels.size(); ++x) {
      row[x / per_byte] |=
          static_cast<uint8_t>(value(levels[x]) << (8 - width * (x % per_byte + 1)));
    }
  };
  switch (layout) {
    case LUIDEC_PACKED:
      bits(4, [](uint8_t l) { return l; });
      break;
    case LUIDEC_PACKED_INVERTED:
      bits(4, [](uint8_t l) { return 3 - l; });
      break;
    // Two 1-bit planes, the row's high bits first and then its low bits; 6 pixels make one byte
    // for each plane.
    case LUIDEC_PLANES: {
      bits(8, [](uint8_t l) { return l >> 1; });
      // The high plane is copied out before the second call overwrites row.
      const Bytes high = row;
      bits(8, [](uint8_t l) { return l & 1; });
      row.insert(row.begin(), high.begin(), high.end());
      break;
    }
    case LUIDEC_GRAY8:
      for (const uint8_t l : levels) {
        // Level 0 becomes 255, 1 becomes 170, 2 becomes 85 and 3 becomes 0.
        row.push_back(static_cast<uint8_t>(255 - 85 * l));
      }
      break;
    case LUIDEC_LEVEL8:
      row = levels;
      break;
  }
  return row;
}

TEST(Decode, RowsComeInEveryLayout) {
  const Bytes levels = {2, 2, 3, 1, 3, 0, 3, 3, 0, 1, 2, 3};
  Bytes packed(3);
  frameconv(levels, packed, 6, 2);
  // Stored with RLE, so the rows come through the payload decoder.
  const Bytes file = graypak::lui_file(packed, 6, 2, Method::rle).bytes;
  for (const uint8_t layout :
       {LUIDEC_PACKED, LUIDEC_PACKED_INVERTED, LUIDEC_PLANES, LUIDEC_GRAY8, LUIDEC_LEVEL8}) {
    SCOPED_TRACE(static_cast<int>(layout));
    const LuiRows r = decode_rows(file, layout);
    ASSERT_EQ(r.error, LuiError::none) << lui_error_message(r.error, r.offset);
    EXPECT_EQ(r.header.width, 6);
    EXPECT_EQ(r.header.height, 2);
    const Bytes top = row_in(layout, slice(levels, 0, 6));
    // row_bytes is the size of one row in the layout: 2 bytes for packed and planes, 6 for the two
    // 8-bit layouts.
    EXPECT_EQ(r.row_bytes, top.size());
    EXPECT_EQ(r.rows, cat({top, row_in(layout, slice(levels, 6, 6))}));
  }
  // A fault in the payload leaves no rows behind; a layout luidec does not
  // have is no fault of the file's.
  Bytes bad = file;
  // Byte 20 is the first payload byte, an RLE count, and 0 is outside its range of 1 to 126.
  bad[20] = 0;
  const LuiRows r = decode_rows(bad, LUIDEC_PACKED);
  EXPECT_EQ(lui_error_message(r.error, r.offset), "RLE count is not 1 to 126 at byte 20");
  EXPECT_TRUE(r.rows.empty());
  // Layout 200 is none of luidec's, so the error is bad_layout.
  EXPECT_EQ(decode_rows(file, 200).error, LuiError::bad_layout);
}

// ---------------------------------------------------------------------------
// The vector kernels against reference versions: one byte at a time.

uint8_t popular_reference(const Bytes& buffer) {
  std::array<std::size_t, 256> counts{};
  for (const uint8_t b : buffer) {
    ++counts[b];
  }
  std::size_t best = 0;
  // Strictly greater keeps the lower value on a tie, and an empty buffer leaves 0.
  for (std::size_t v = 1; v < 256; ++v) {
    if (counts[v] > counts[best]) {
      best = v;
    }
  }
  return static_cast<uint8_t>(best);
}

// Runs of equal bytes as (value, length), in order.
std::vector<std::pair<uint8_t, std::size_t>> runs_of(const Bytes& bytes) {
  std::vector<std::pair<uint8_t, std::size_t>> runs;
  for (const uint8_t b : bytes) {
    if (!runs.empty() && runs.back().first == b) {
      ++runs.back().second;
    } else {
      runs.emplace_back(b, 1);
    }
  }
  return runs;
}

Bytes rle_reference(const Bytes& packed) {
  Bytes out;
  for (auto [value, n] : runs_of(packed)) {
    // Cuts each run into pieces of at most 126 bytes: a run of 255 gives 126, 126 and 3.
    for (; n > 0; n -= std::min<std::size_t>(n, 126)) {
      out.push_back(static_cast<uint8_t>(std::min<std::size_t>(n, 126)));
      out.push_back(value);
    }
  }
  return out;
}

Bytes delta1_reference(const Bytes& packed) {
  const uint8_t b = popular_reference(packed);
  Bytes out;
  for (auto [value, n] : runs_of(packed)) {
    // Pieces of up to 127 bytes for both kinds: a background piece is the single byte 256 - k
    // (0x81 for 127, 0xFF for 1), and any other piece is a count and its value.
    for (; n > 0; n -= std::min<std::size_t>(n, 127)) {
      const std::size_t k = std::min<std::size_t>(n, 127);
      if (value == b) {
        out.push_back(static_cast<uint8_t>(256 - k));
      } else {
        out.push_back(static_cast<uint8_t>(k));
        out.push_back(value);
      }
    }
  }
  return out;
}

Bytes delta2_reference(const Bytes& packed) {
  const uint8_t b = popular_reference(packed);
  Bytes out;
  std::size_t i = 0;
  while (i < packed.size()) {
    // Splits only where bytes change between background and not, so different non-background
    // values share one literal.
    std::size_t end = i;
    const bool background = packed[i] == b;
    while (end < packed.size() && (packed[end] == b) == background) {
      ++end;
    }
    while (i < end) {
      // Background pieces hold up to 127 bytes and literals up to 126. So 253 background bytes
      // become 127 + 126, while 253 literal bytes become 126 + 126 + 1.
      const std::size_t k = std::min<std::size_t>(end - i, background ? 127 : 126);
      if (background) {
        out.push_back(static_cast<uint8_t>(256 - k));
      } else {
        out.push_back(static_cast<uint8_t>(k));
        out.insert(out.end(), packed.begin() + static_cast<std::ptrdiff_t>(i),
                   packed.begin() + static_cast<std::ptrdiff_t>(i + k));
      }
      i += k;
    }
  }
  return out;
}

// Runs of random lengths (mostly short, some around and past the piece
// limits) over a small alphabet, so that runs of the background value, of
// other values and long literal stretches all occur.
Bytes runs_bytes(std::mt19937& rng, std::size_t n) {
  constexpr std::size_t kLengths[] = {1,   2,   3,   5,   8,   63,  64,  65,  125, 126, 127,
                                      128, 129, 200, 252, 253, 254, 255, 256, 381, 500};
  // Between 2 and 6 values, each a multiple of 37, from 0 up to at most 185.
  const unsigned alphabet = 2 + rng() % 5;
  Bytes b;
  while (b.size() < n) {
    // One run in three takes a listed length; the rest are 1 to 6 bytes. The next run can draw the
    // same value, which makes one longer run.
    const std::size_t len = rng() % 3 == 0 ? kLengths[rng() % std::size(kLengths)] : 1 + rng() % 6;
    b.insert(b.end(), len, static_cast<uint8_t>(rng() % alphabet * 37));
  }
  b.resize(n);
  return b;
}

TEST(PopularKernel, MatchesReferenceIncludingTies) {
  std::mt19937 rng(5);
  // Hand cases with ties: {3, 9, 9, 3} must give 3, and {200, 1, 1, 200, 5} must give 1.
  std::vector<Bytes> buffers = {{}, {7}, {9, 3}, {3, 9, 9, 3}, {200, 1, 1, 200, 5}};
  for (const std::size_t n : {1u, 3u, 4u, 5u, 255u, 256u, 1000u, 19200u}) {
    buffers.push_back(random_bytes(rng, n));
    buffers.push_back(random_bytes(rng, n, 3));
    buffers.push_back(runs_bytes(rng, n));
  }
  // Every value once, then two values twice: the lower one wins.
  Bytes all(256);
  for (std::size_t v = 0; v < 256; ++v) {
    all[v] = static_cast<uint8_t>(255 - v);
  }
  // 17 and 201 each end with three copies, so 17 must win.
  all.insert(all.end(), {201, 17, 201, 17});
  buffers.push_back(all);
  for (const Bytes& b : buffers) {
    ASSERT_EQ(popular(b), popular_reference(b)) << b.size();
  }
}

// The vector byte masks against their plain versions, at every block of
// buffers that end inside and at the end of a block, for every value.
TEST(ByteMasks, VectorAndPlainVersionsAgree) {
  std::mt19937 rng(7);
  for (const std::size_t n : {1u, 63u, 64u, 65u, 127u, 128u, 129u, 1000u, 4096u}) {
    for (const unsigned below : {2u, 3u, 256u}) {
      // From 1000 bytes up, the buffers are runs from runs_bytes rather than random bytes below
      // `below`.
      const Bytes bytes = n < 1000 ? random_bytes(rng, n, below) : runs_bytes(rng, n);
      // base steps through the buffer in blocks of kMaskBlock, so the last block can hold fewer
      // bytes than a whole one; the vector and plain masks must also agree on that partial block.
      for (std::size_t base = 0; base < n; base += kMaskBlock) {
        ASSERT_EQ(change_mask(bytes, base), change_mask_plain(bytes, base)) << n << " @" << base;
        for (unsigned v = 0; v < 256; ++v) {
          const auto value = static_cast<uint8_t>(v);
          ASSERT_EQ(equal_mask(bytes, base, value), equal_mask_plain(bytes, base, value))
              << n << " @" << base << " value " << v;
        }
      }
    }
  }
}

// Each encoder, its size function and payload_sizes against the reference
// encodings, on buffers of every small length and on longer ones full of long
// runs.
TEST(CodecKernels, SizesAndPayloadsMatchReference) {
  std::mt19937 rng(6);
  std::vector<Bytes> buffers;
  // Every length from 0 to 300, the empty buffer included.
  for (std::size_t n = 0; n <= 300; ++n) {
    buffers.push_back(runs_bytes(rng, n));
  }
  // Runs and literal strings of each length around the piece limits, from
  // every offset around the 64-byte blocks the scans work in.
  for (std::size_t offset = 0; offset <= 130; ++offset) {
    for (const std::size_t length : {63u, 64u, 126u, 127u, 128u, 253u, 254u, 255u}) {
      // offset alternating bytes, a run of length bytes of 0x11, an alternating literal of the
      // same length, then two more 0x11. This puts each limit case at every starting position
      // within a block.
      Bytes b = alternating(offset);
      b.insert(b.end(), length, 0x11);
      const Bytes literal = alternating(length);
      b.insert(b.end(), literal.begin(), literal.end());
      b.insert(b.end(), {0x11, 0x11});
      buffers.push_back(b);
    }
  }
  for (const std::size_t n : {640u, 1000u, 4096u, 19200u}) {
    for (int k = 0; k < 20; ++k) {
      buffers.push_back(runs_bytes(rng, n));
    }
    buffers.push_back(random_bytes(rng, n));
    buffers.push_back(random_bytes(rng, n, 2));
    // A buffer of one value: a single run, and all background for the delta methods.
    buffers.emplace_back(n, 0x3C);
  }
  for (const Bytes& packed : buffers) {
    const Bytes rle = rle_reference(packed);
    const Bytes delta1 = delta1_reference(packed);
    const Bytes delta2 = delta2_reference(packed);
    ASSERT_EQ(enc_lu1_size(packed, 0, 0), rle.size()) << packed.size();
    ASSERT_EQ(enc_delta1_size(packed, 0, 0), delta1.size()) << packed.size();
    ASSERT_EQ(encode_delta2_size(packed, 0, 0), delta2.size()) << packed.size();
    // payload_sizes gets the background from the reference, so only its sizing is checked here.
    const PayloadSizes sizes = payload_sizes(packed, popular_reference(packed));
    ASSERT_EQ(sizes.rle, rle.size()) << packed.size();
    ASSERT_EQ(sizes.delta1, delta1.size()) << packed.size();
    ASSERT_EQ(sizes.delta2, delta2.size()) << packed.size();

    // One buffer serves all three encoders; each check compares only the prefix the encoder says
    // it wrote.
    Bytes out(2 * packed.size() + 2);
    ASSERT_EQ(Bytes(out.begin(), out.begin() + enc_lu1(packed, out, 0, 0)), rle);
    ASSERT_EQ(Bytes(out.begin(), out.begin() + enc_delta1(packed, out, 0, 0)), delta1);
    ASSERT_EQ(Bytes(out.begin(), out.begin() + encode_delta2(packed, out, 0, 0)), delta2);

    // encode_payload stores what choose_method picks from those sizes.
    const Method method = choose_method(packed.size(), rle.size(), delta1.size(), delta2.size());
    const Bytes* want = method == Method::rle      ? &rle
                        : method == Method::delta1 ? &delta1
                        : method == Method::delta2 ? &delta2
                                                   : &packed;
    const Payload p = encode_payload(packed, out);
    ASSERT_EQ(p.method, method) << packed.size();
    ASSERT_EQ(Bytes(out.begin(), out.begin() + p.length), *want);
    const bool delta = method == Method::delta1 || method == Method::delta2;
    // The background field is the popular byte for the delta methods and 0 for RLE and
    // uncompressed.
    ASSERT_EQ(p.background, delta ? popular_reference(packed) : 0);
  }
}

}  // namespace
