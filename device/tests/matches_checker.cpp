// luidec against the project's strict checker (decode_lui): the same error at
// the same offset for every file, the same packed image for every good one,
// and the same error texts. The files are the checker's own encodings of
// random pictures, changed at random: bytes replaced, inserted, removed, the
// file cut or lengthened, with the length field left or made to match.
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "lu1.h"
#include "luidec.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Rows repacked into one continuous 2-bit stream: `pixel` counts across rows, so a row whose width
// is not a multiple of 4 carries on in the same byte. For example, with width 3, row 1's first
// pixel lands in bits 1..0 of byte 0.
struct Rows {
  uint16_t width = 0;
  Bytes packed;  // the rows put back into the file's packing
  uint32_t pixel = 0;
};

// Takes pixel x from bits 7-2k..6-2k of byte x/4, where k = x % 4. It starts a fresh zero byte
// whenever `pixel` reaches a multiple of 4, then ORs the level into that byte. `width` must be set
// before the first row arrives.
void take_row(void *ctx, uint16_t, const uint8_t *row) {
  auto *r = static_cast<Rows *>(ctx);
  for (uint16_t x = 0; x < r->width; ++x, ++r->pixel) {
    const uint8_t level = row[x / 4] >> (6 - 2 * (x % 4)) & 3;
    if (r->pixel % 4 == 0) r->packed.push_back(0);
    r->packed.back() |= static_cast<uint8_t>(level << (6 - 2 * (r->pixel % 4)));
  }
}

// Redraws the size until w * h is a multiple of 4, so the packed bytes are exactly w * h / 4. Kind
// 0 gives random bytes in runs of 1 to 4. Kind 1 gives 0x00, 0x55, 0xAA or 0xFF in runs of 1 to 4.
// Kind 2 gives those four values in runs of 1 to 300.
Bytes random_picture(std::mt19937 &rng, unsigned &w, unsigned &h) {
  do {
    w = 1 + rng() % 40;
    h = 1 + rng() % 12;
  } while (w * h % 4 != 0);
  Bytes packed(w * h / 4);
  const unsigned kind = rng() % 3;
  for (std::size_t i = 0; i < packed.size();) {
    const uint8_t v =
        kind == 0 ? static_cast<uint8_t>(rng()) : static_cast<uint8_t>(rng() % 4 * 0x55);
    std::size_t n = kind == 2 ? 1 + rng() % 300 : 1 + rng() % 4;
    for (; n > 0 && i < packed.size(); --n) packed[i++] = v;
  }
  return packed;
}

// `out` starts at 2 * size + 8 bytes as room for the encoder, and is then cut to the n bytes it
// reports. The background byte is chosen only for the delta methods; otherwise it stays 0.
Bytes encode(const Bytes &packed, unsigned w, unsigned h, graypak::Method m) {
  Bytes out(2 * packed.size() + 8);
  std::size_t n = 0;
  uint8_t bg = 0;
  switch (m) {
    case graypak::Method::uncompressed:
      out.assign(packed.begin(), packed.end());
      n = packed.size();
      break;
    case graypak::Method::rle:
      n = graypak::enc_lu1(packed, out, 0, 0);
      break;
    case graypak::Method::delta1:
      bg = graypak::popular(packed);
      n = graypak::enc_delta1(packed, out, 0, 0);
      break;
    case graypak::Method::delta2:
      bg = graypak::popular(packed);
      n = graypak::encode_delta2(packed, out, 0, 0);
      break;
  }
  out.resize(n);
  const auto head = graypak::lui_header(static_cast<int>(w), static_cast<int>(h), m, bg, n);
  Bytes file(head.begin(), head.end());
  file.insert(file.end(), out.begin(), out.end());
  return file;
}

// Makes 0 to 3 changes. Cases 0 to 2 replace a byte, 3 inserts one, 4 erases one, 5 cuts the file
// at `at`, and 6 overwrites a header byte. Everything else appends a byte, including the cases
// refused on an empty or short file.
void mutate(std::mt19937 &rng, Bytes &f) {
  static const uint8_t kValues[] = {0x00, 0x01, 0x7E, 0x7F, 0x80, 0x81, 0xFF, 0x55, 0xAA, 0x3C};
  const unsigned changes = rng() % 4;
  for (unsigned c = 0; c < changes; ++c) {
    const unsigned what = rng() % 8;
    const std::size_t at = f.empty() ? 0 : rng() % f.size();
    const uint8_t v = rng() % 2 ? kValues[rng() % 10] : static_cast<uint8_t>(rng());
    if (what <= 2 && !f.empty()) {
      f[at] = v;
    } else if (what == 3) {
      f.insert(f.begin() + static_cast<long>(at), v);
    } else if (what == 4 && !f.empty()) {
      f.erase(f.begin() + static_cast<long>(at));
    } else if (what == 5) {
      f.resize(at);
    } else if (what == 6 && f.size() > 14) {
      // Writes a byte at offsets 4 to 14 when the file is longer than 20 or 21 bytes, otherwise at
      // offset 13. The check `size > 14` keeps offset 13 inside the file.
      f[20 + rng() % 2 < f.size() ? 4 + rng() % 11 : 13] = v;
    } else {
      f.push_back(v);
    }
  }
  // Most often the length field is made to match, so the payload's own
  // faults are reached.
  if (f.size() >= 20 && f.size() - 20 <= 65535 && rng() % 4 != 0) {
    // Bytes 18 and 19 hold the payload length big-endian. The bound 65535 keeps it within those 16
    // bits.
    f[18] = static_cast<uint8_t>((f.size() - 20) >> 8);
    f[19] = static_cast<uint8_t>(f.size() - 20);
  }
}

struct Stream {
  luidec_error error;
  uint32_t offset;
  Bytes packed;
};

// The file fed in pieces of `piece` bytes.
Stream stream(const Bytes &f, std::size_t piece) {
  // `at` advances only by `used`, so the bytes a call did not take are offered again. The row
  // buffer stays empty until HEADER gives the width. Any status other than HEADER, ROW or MORE
  // (DONE or ERROR) ends the loop. MORE with the input exhausted calls finish for the final
  // verdict.
  luidec d;
  luidec_init(&d);
  Rows rows;
  Bytes row;
  std::size_t at = 0;
  for (;;) {
    const std::size_t n = std::min(piece, f.size() - at);
    std::size_t used = 0;
    const luidec_status s =
        luidec_feed(&d, f.data() + at, n, &used, LUIDEC_PACKED, row.data(), row.size());
    at += used;
    if (s == LUIDEC_HEADER) {
      luidec_info info;
      luidec_get_info(&d, &info);
      rows.width = info.width;
      row.assign(luidec_row_bytes(LUIDEC_PACKED, info.width), 0);
    } else if (s == LUIDEC_ROW) {
      take_row(&rows, 0, row.data());
    } else if (s == LUIDEC_MORE && at == f.size()) {
      luidec_finish(&d, LUIDEC_PACKED, row.data(), row.size());
      break;
    } else if (s != LUIDEC_MORE) {
      break;
    }
  }
  return {luidec_error_code(&d), luidec_error_offset(&d), rows.packed};
}

}  // namespace

int main() {
  // A fixed seed makes every run draw the same files.
  std::mt19937 rng(20261215);
  unsigned long passed = 0;
  unsigned long failed = 0;
  const auto check = [&](bool ok, const char *what, const Bytes &f) {
    if (ok) {
      ++passed;
      return;
    }
    if (++failed <= 20) {
      std::printf("FAIL %s, file of %zu bytes:", what, f.size());
      for (std::size_t i = 0; i < f.size() && i < 48; ++i) std::printf(" %02X", f[i]);
      std::printf("\n");
    }
  };

  // Checking the texts by number relies on luidec_error and LuiError sharing their numbering.
  for (int e = 0; e <= static_cast<int>(graypak::LuiError::wrong_expansion); ++e) {
    check(std::strcmp(luidec_error_text(static_cast<luidec_error>(e)),
                      graypak::lui_error_text(static_cast<graypak::LuiError>(e))) == 0,
          "error text", {});
  }

  for (int i = 0; i < 300000; ++i) {
    unsigned w = 0;
    unsigned h = 0;
    const Bytes packed = random_picture(rng, w, h);
    Bytes f = encode(packed, w, h, static_cast<graypak::Method>(rng() % 4));
    // Every tenth file is left unchanged, so good files reach the picture comparison.
    if (i % 10 != 0) mutate(rng, f);

    const graypak::LuiDecode want = graypak::decode_lui(f);
    Rows rows;
    // 16384 bytes is the packed row for width 65535: (65535 + 3) / 4.
    Bytes row(16384);
    // The width comes from header bytes 4 and 5 big-endian, or 0 for a file under 6 bytes. It is
    // set beforehand because luidec_decode reports rows only, not the header.
    rows.width = f.size() >= 6 ? static_cast<uint16_t>(f[4] << 8 | f[5]) : 0;
    uint32_t offset = 0;
    const luidec_error got = luidec_decode(f.data(), f.size(), LUIDEC_PACKED, row.data(),
                                           row.size(), take_row, &rows, &offset);
    check(static_cast<int>(got) == static_cast<int>(want.error), "same error", f);
    check(offset == want.offset, "same offset", f);
    if (want.error == graypak::LuiError::none) {
      check(rows.packed == want.image.packed, "same picture", f);
    }

    uint32_t head_offset = 0;
    const luidec_error head = luidec_read_header(f.data(), f.size(), nullptr, &head_offset);
    // The header alone must either pass or give exactly the whole decode's error and offset.
    check(head == LUIDEC_OK || (head == got && head_offset == offset), "header verdict", f);

    const bool length_matches =
        f.size() >= 20 && static_cast<std::size_t>(f[18] << 8 | f[19]) == f.size() - 20;
    // A piece of f.size() + 1 feeds the whole file in one call.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, f.size() + 1}) {
      const Stream s = stream(f, piece);
      // The stream must match the whole-file verdict only when the length field agrees with the
      // size. Otherwise both must refuse, possibly with different errors.
      if (length_matches || f.size() < 20) {
        check(s.error == got && s.offset == offset, "stream verdict", f);
      } else {
        check(s.error != LUIDEC_OK && got != LUIDEC_OK, "both refuse", f);
      }
      if (s.error == LUIDEC_OK) check(s.packed == want.image.packed, "stream picture", f);
    }
  }
  std::printf("%lu passed, %lu failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
