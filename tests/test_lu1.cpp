// The .lui codec: exact payload bytes, size == encode, round trips through the
// decoder, the method choice, and every way the decoder refuses a file.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "core/codec/decode.h"
#include "core/codec/encode.h"
#include "core/codec/payload.h"
#include "core/format/lui.h"
#include "core/format/pack.h"
#include "core/pixels/gray.h"
#include "core/quantize/classic.h"
#include "support.h"

namespace {

using namespace graypak;
using Bytes = std::vector<uint8_t>;

// Gives a run of n copies of v; n of 0 gives an empty buffer.
Bytes repeat(std::size_t n, uint8_t v) { return Bytes(n, v); }

// Adds up the part sizes first so the result is allocated once, then copies each part in order,
// using the iterator std::copy returns as the start of the next part. An empty list gives an empty
// buffer.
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
  // No two neighbours are equal, so every run has length 1; the tables use this for literal
  // strings with no repeats in them.
  Bytes b(k);
  for (std::size_t i = 0; i < k; ++i) {
    b[i] = i % 2 == 0 ? 0xAA : 0x55;
  }
  return b;
}

// Needs from + n <= b.size(). The decode tests use slice(file, 0, n) to cut a file to its first n
// bytes.
Bytes slice(const Bytes& b, std::size_t from, std::size_t n) {
  return {b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(from + n)};
}

// The payload of `packed` stored with m, written by encode_with into a larger
// buffer, past the payload of which nothing may be written.
Bytes encoded(Method m, const Bytes& packed) {
  // The buffer has 2n + 2 bytes, enough for RLE's two bytes per lone byte. It is filled with 0xEE
  // so that any byte past p.length still holding 0xEE shows the encoder stopped at its announced
  // length.
  Bytes out(2 * packed.size() + 2, 0xEE);
  const Payload p = encode_with(m, packed, out);
  EXPECT_EQ(p.method, m);
  for (std::size_t i = p.length; i < out.size(); ++i) {
    EXPECT_EQ(out[i], 0xEE);
  }
  // Drops the unused tail so the result compares directly with an expected payload.
  out.resize(p.length);
  return out;
}

// The same payload from the method's own encoder (the packed image itself
// for uncompressed) and the size its size function announces.
std::pair<Bytes, std::size_t> named_encoder(Method m, const Bytes& packed) {
  // Returns the bytes and the announced size as one pair, so a single EXPECT_EQ checks both
  // against (payload, payload.size()). Uncompressed never calls an encoder: the payload is the
  // packed image itself.
  Bytes out(2 * packed.size() + 2);
  std::size_t n = 0;
  std::size_t size = 0;
  // The switch has no default, so n and size stay 0 for any value outside the four methods.
  switch (m) {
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
  // Finds the smallest row count that divides the byte count and gives a width of at most 65535
  // pixels, at four pixels per packed byte. For 19200 bytes, one row would be 76800 pixels wide,
  // so rows becomes 2 with width 38400. Any size up to 16383 bytes fits in one row, since 4 ×
  // 16383 = 65532. The loop always ends, because rows equal to the size gives width 4.
  std::size_t rows = 1;
  while (packed.size() % rows != 0 || 4 * packed.size() / rows > 65535) {
    ++rows;
  }
  // Qualified so the call reaches the library's four-argument function; this helper's own name
  // would otherwise hide it.
  return graypak::lui_file(packed, static_cast<int>(4 * packed.size() / rows),
                           static_cast<int>(rows), m)
      .bytes;
}

// Expects the most frequent byte, with ties going to the lowest value and 0x00 for an empty
// buffer.
TEST(Popular, MostFrequentLowestOnTies) {
  EXPECT_EQ(popular(Bytes{0x00, 0xFF, 0xFF, 0x00}), 0x00);
  EXPECT_EQ(popular(Bytes{0x55, 0xAA, 0xAA}), 0xAA);
  Bytes every(256);
  for (int i = 0; i < 256; ++i) {
    every[static_cast<std::size_t>(i)] = static_cast<uint8_t>(255 - i);
  }
  // All 256 values appear once, so all tie, and 0x00 wins even though it comes last.
  EXPECT_EQ(popular(every), 0x00);
  EXPECT_EQ(popular(Bytes{}), 0x00);
}

// The exact payloads the format fixes.
struct Exact {
  // Used as the test name, so it must be unique and made only of letters, digits and underscores.
  const char* name;
  Method method;
  Bytes packed;
  Bytes payload;
};

// Together the cases pin the piece limits. RLE stores (count ≤ 126, value). Delta 1 stores a
// background run as the single byte 256 − k with k ≤ 127, and any other run as (k ≤ 127, value).
// Delta 2 keeps background runs as in delta 1 but stores everything else as a count ≤ 126 followed
// by that many literal bytes. Worked cases: in d1_value_126, the 300 zeros split as 127 + 127 +
// 46, giving 0x81 0x81 0xD2, since 256 − 46 = 210. In d2_19200, 19200 = 151 × 127 + 23, and 256 −
// 23 = 0xE9.
std::vector<Exact> exact_cases() {
  // One 253-byte alternating buffer is sliced so the two 126-byte literal pieces in the 252 and
  // 253 cases can be written out exactly.
  const Bytes alt = alternating(253);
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

// Three routes must agree on the same bytes: encode_with through encoded(), payload_size, and the
// method's own encoder with its size function.
TEST_P(ExactPayload, EncodesToTheseBytesAndSizesThem) {
  const Exact& c = GetParam();
  EXPECT_EQ(encoded(c.method, c.packed), c.payload);
  EXPECT_EQ(payload_size(c.method, c.packed), c.payload.size());
  EXPECT_EQ(named_encoder(c.method, c.packed), std::make_pair(c.payload, c.payload.size()));
}

// The generator names each instance after Exact::name.
INSTANTIATE_TEST_SUITE_P(Codec, ExactPayload, ::testing::ValuesIn(exact_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A named packed image; printed by name so failures stay readable.
struct Image {
  // The pair-like names let the generator and the test read the name as .first and the bytes as
  // .second.
  std::string first;
  Bytes second;
};
// gtest finds this overload by argument-dependent lookup and prints it instead of dumping every
// byte of a failing parameter.
void PrintTo(const Image& image, std::ostream* os) {
  *os << image.first << " (" << image.second.size() << " bytes)";
}

// Packed images that sit on the limits of every method, plus seeded random
// ones: noise, and long runs of a few values.
std::vector<Image> round_trip_images() {
  std::vector<Image> images;
  // Lengths sit on both sides of the 125/126/127 and 252/253/254/255 limits. The n + 1 zeros, or
  // the n + 5 zeros in the literal image, outnumber the other values: 2 × ceil(n/2) 0xAA bytes at
  // most, for example 382 against 386 zeros at n = 381. This makes 0 the background for the delta
  // methods.
  for (const std::size_t n : {1u, 125u, 126u, 127u, 128u, 252u, 253u, 254u, 255u, 381u}) {
    images.push_back(Image{"run" + std::to_string(n), repeat(n, 0x3C)});
    images.push_back(
        Image{"run" + std::to_string(n) + "_bg_run", cat({repeat(n, 0x3C), repeat(n + 1, 0)})});
    images.push_back(Image{"literal" + std::to_string(n) + "_bg",
                           cat({repeat(3, 0), alternating(n), repeat(n + 2, 0), alternating(n)})});
  }
  // Because 7 is odd, i × 7 mod 256 hits every value once, so no byte repeats and every value ties
  // for the background.
  Bytes all(256);
  for (std::size_t i = 0; i < all.size(); ++i) {
    all[i] = static_cast<uint8_t>(i * 7);
  }
  images.push_back(Image{"all_different", all});
  images.push_back(Image{"tie", Bytes{0xFF, 0x00, 0xFF, 0x00, 0x11}});
  // A fixed seed makes the images, and so the generated test names, the same on every run.
  std::mt19937 rng(20260131);
  for (int k = 0; k < 40; ++k) {
    // The first image is 19200 bytes, which needs two rows in lui_file; the rest take one row.
    const std::size_t n = k == 0 ? 19200 : 1 + rng() % 16383;
    Bytes noise(n);
    for (auto& b : noise) {
      // Even k draws from all 256 values, odd k from only three, so both kinds of noise are
      // covered.
      b = static_cast<uint8_t>(rng() % (k % 2 == 0 ? 256 : 3));
    }
    images.push_back(Image{"noise" + std::to_string(k), noise});
    Bytes runs;
    while (runs.size() < n) {
      // Runs of 1 to 400 bytes of 0x00, 0x55, 0xAA or 0xFF, so many runs cross the 126 and 127
      // limits.
      runs.insert(runs.end(), 1 + rng() % 400, static_cast<uint8_t>(rng() % 4 * 0x55));
    }
    runs.resize(n);
    images.push_back(Image{"runs" + std::to_string(k), runs});
  }
  return images;
}

// Indexes by the enum's integer value, so this table's order has to follow Method's values.
std::string short_name(Method m) {
  const char* names[] = {"raw", "rle", "d1", "d2"};
  return names[static_cast<int>(m)];
}

class RoundTrip : public ::testing::TestWithParam<std::tuple<Method, Image>> {};

// Beyond the exact cases, this checks that payload_size equals the real payload length and that a
// full file decodes back to the same packed bytes and records the same method.
TEST_P(RoundTrip, SizeMatchesEncodeAndDecodeGivesTheImageBack) {
  const auto& [method, image] = GetParam();
  const Bytes& packed = image.second;
  const Bytes payload = encoded(method, packed);
  EXPECT_EQ(payload_size(method, packed), payload.size());
  EXPECT_EQ(named_encoder(method, packed), std::make_pair(payload, payload.size()));
  const Bytes file = lui_file(method, packed);
  const LuiDecode d = decode_lui(file);
  ASSERT_EQ(d.error, LuiError::none) << lui_error_message(d);
  EXPECT_EQ(testing_support::decoded_packed(file), packed);
  EXPECT_EQ(d.image.method, method);
}

// Combine runs every method against every image; names come out as, for example, d2_runs7.
INSTANTIATE_TEST_SUITE_P(Codec, RoundTrip,
                         ::testing::Combine(::testing::Values(Method::uncompressed, Method::rle,
                                                              Method::delta1, Method::delta2),
                                            ::testing::ValuesIn(round_trip_images())),
                         [](const auto& info) {
                           return short_name(std::get<0>(info.param)) + "_" +
                                  std::get<1>(info.param).first;
                         });

// The cases show the rule. The smallest size wins. Ties go to the earlier of RLE, delta 1 and
// delta 2. A size equal to the packed size still beats uncompressed, so uncompressed is chosen
// only when all three are larger. In {1, 2, 1, 1}, delta 1 ties delta 2 and the packed size, and
// wins as the earlier one.
TEST(ChooseMethod, TiesGoToTheEarlierMethod) {
  struct Case {
    std::size_t packed, rle, d1, d2;
    Method want;
  };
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

// The 20-byte header, read from the expected bytes: "luim", then width 0x0140 = 320 and height
// 0x00F0 = 240 as big-endian 16-bit fields, then "lud1". After that come the method 3 in bytes
// 12–13, the background in byte 14, zeros in 15–17, and the payload length 0x4B00 = 19200 in
// 18–19.
TEST(Header, BigEndianFields) {
  const auto h = lui_header(320, 240, Method::delta2, 0xAB, 0x4B00);
  const Bytes want = {'l', 'u', 'i', 'm', 0x01, 0x40, 0x00, 0xF0, 'l',  'u',
                      'd', '1', 0,   3,   0xAB, 0,    0,    0,    0x4B, 0x00};
  EXPECT_EQ(Bytes(h.begin(), h.end()), want);
}

// A valid file edited at one offset.
Bytes edited(Bytes f, std::size_t at, uint8_t v) {
  f[at] = v;
  return f;
}

// A header for w x h with this method, background and payload.
Bytes handmade(unsigned w, unsigned h, Method m, uint8_t bg, const Bytes& payload) {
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
  // An 8 × 1 image is 2 packed bytes, and the one RLE token (2, 0x55) expands to exactly that, so
  // this file is valid.
  const Bytes good = handmade(8, 1, Method::rle, 0, {0x02, 0x55});
  // Header faults report the offset of their field. Payload faults report 20 plus the index of the
  // token at fault, or the payload end when the expansion comes out short. For example,
  // rle_count_7f fails at its second token, at 22. In huge, the two tokens give 254 of the roughly
  // 1 GB of packed bytes the header asks for.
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
  // Checks the base file first, so each failure below comes from its single edit.
  EXPECT_EQ(decode_lui(good).error, LuiError::none);
  for (const Case& c : cases) {
    const LuiDecode d = decode_lui(c.file);
    EXPECT_EQ(d.error, c.error) << c.name << ": " << lui_error_message(d);
    EXPECT_EQ(d.offset, c.offset) << c.name;
  }
}

// The message reads "<what> at byte <offset>", with the same offset as d.offset.
TEST(Decode, MessageNamesTheErrorAndOffset) {
  const LuiDecode d = decode_lui(handmade(8, 1, Method::rle, 0, {0x00, 0x55}));
  EXPECT_EQ(lui_error_message(d), "RLE count is not 1 to 126 at byte 20");
}

// Every truncation and every single-byte change of valid files decodes to an
// error or to a valid image of the declared size; under the sanitizers any
// read outside the buffer fails the test.
TEST(Decode, SurvivesEveryTruncationAndByteChange) {
  // Each part is shaped for a limit: 130 zeros exceed one 127-byte background piece, then come 20
  // literal bytes, a 5-byte run and two lone bytes. The total is 157 bytes, one row in lui_file.
  const Bytes image = cat({repeat(130, 0), alternating(20), repeat(5, 0x3C), {0, 0xAA}});
  for (const Method m : {Method::uncompressed, Method::rle, Method::delta1, Method::delta2}) {
    const Bytes file = lui_file(m, image);
    // Every strict prefix, including the empty file, must be refused.
    for (std::size_t n = 0; n < file.size(); ++n) {
      EXPECT_NE(decode_lui(slice(file, 0, n)).error, LuiError::none) << n;
    }
    for (std::size_t at = 0; at < file.size(); ++at) {
      // The values sit on the token limits (0x7E/0x7F, 0x80/0x81) and on the bytes the image uses.
      for (const uint8_t v : {0x00, 0x01, 0x7E, 0x7F, 0x80, 0x81, 0xFF, 0x55, 0xAA, 0x3C}) {
        const LuiDecode d = decode_lui(edited(file, at, v));
        if (d.error == LuiError::none) {
          EXPECT_EQ(d.image.levels.size(), static_cast<std::size_t>(d.image.width) *
                                               static_cast<std::size_t>(d.image.height));
        } else {
          // A refused file may point at most one past its last byte.
          EXPECT_LE(d.offset, file.size());
        }
      }
    }
  }
}

// The decoder reads a packed byte's pixels from the top bits down, across
// row ends, as frameconv writes them.
TEST(Decode, GivesTheLevelsOfEachPackedByteTopBitsFirst) {
  // 0xAD is 10 10 11 01 in binary, giving 2 2 3 1; 0xCF gives 3 0 3 3; 0x1B gives 0 1 2 3.
  const Bytes packed = {0xAD, 0xCF, 0x1B};
  const Bytes want = {2, 2, 3, 1, 3, 0, 3, 3, 0, 1, 2, 3};
  // The same 12 pixels in three shapes. In 3 × 4, rows end partway through packed bytes, so the
  // bit order must carry across row ends.
  for (const auto& [w, h] : {std::pair{12, 1}, std::pair{6, 2}, std::pair{3, 4}}) {
    const LuiDecode d = decode_lui(graypak::lui_file(packed, w, h, Method::uncompressed).bytes);
    ASSERT_EQ(d.error, LuiError::none) << lui_error_message(d);
    EXPECT_EQ(d.image.levels, want) << w << "x" << h;
    Bytes again(packed.size());
    // frameconv must undo the decode exactly: levels back to the same packed bytes.
    frameconv(want, again, w, h);
    EXPECT_EQ(again, packed) << w << "x" << h;
  }
}

// The converter's files decode back to the levels it built, for
// pictures that favour each method.
TEST(EndToEnd, WrittenFilesDecodeToTheLevels) {
  using namespace testing_support;
  struct Case {
    const char* name;
    // Pixel data for make_bmp, in the layout noted beside it.
    std::vector<uint8_t> pixels;  // 32 x 8, BGR, bottom row first
    const char* option;
    Method want;
  };
  std::mt19937 rng(3);
  // The noise case fills all 768 channel bytes with random values; the stripe starts from the same
  // helper as the flat case before one row is painted.
  std::vector<uint8_t> noise(3 * 32 * 8), stripe = flat_pixels(32, 8, 255);
  for (auto& b : noise) {
    b = static_cast<uint8_t>(rng());
  }
  // One row of levels 0 1 2 3 3 2 1 0 ... on white: a literal string of
  // differing bytes in a background, which delta 2 stores best.
  const uint8_t grays[] = {255, 150, 100, 0, 0, 100, 150, 255};
  for (std::size_t x = 0; x < 32; ++x) {
    // Rows are stored bottom first, so row 3 is the fourth from the bottom. Each pixel's three
    // channels get the same gray, so its gray sum divides evenly.
    std::fill_n(stripe.begin() + static_cast<long>(3 * (3 * 32 + x)), 3, grays[x % 8]);
  }
  // RLE is never chosen here: delta 1 cuts the same runs and stores the
  // background ones in one byte, so for any image it is strictly smaller.
  const Case cases[] = {
      {"noise", noise, "-nodither", Method::uncompressed},
      {"flat", flat_pixels(32, 8, 255), "-ordered", Method::delta1},
      {"stripe", stripe, "-nodither", Method::delta2},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh directory; the converter writes p.lui next to p.bmp there.
    ScratchDir dir;
    write_file(dir / "p.bmp", make_bmp(32, 8, c.pixels));
    const RunResult r = run_graypak({c.option, (dir / "p.bmp").string()});
    // The levels the converter built, from the pixel stages directly.
    std::vector<uint8_t> plane(32 * 8);
    graypak::gray(c.pixels, plane, 32, 8);
    // Rebuilds the same stages the option selects: ordered dither for -ordered, twobit otherwise.
    c.option == std::string("-ordered") ? graypak::dither(plane, 32, 8) : graypak::twobit(plane);
    const LuiDecode d = decode_lui(read_file(dir / "p.lui"));
    ASSERT_EQ(d.error, LuiError::none) << c.name << ": " << lui_error_message(d);
    // Prints the converter's report on failure, to show why another method was chosen.
    EXPECT_EQ(d.image.method, c.want) << c.name << "\n" << r.report;
    EXPECT_EQ(d.image.levels, plane) << c.name;
    EXPECT_EQ(d.image.width, 32);
    EXPECT_EQ(d.image.height, 8);
  }
}

}  // namespace
