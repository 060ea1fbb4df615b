// Fuzz target: luidec fed the same file whole and in random pieces, in every
// output layout. The input is four bytes that choose the pieces, then the
// file. For each layout, the rows and the verdict of the stream must be those
// of the whole-file reader (the same error at the same offset whenever the
// header's length field matches the bytes supplied; a refusal either way when
// it does not), every layout must show the same levels as the one-byte-a-
// level layout, a refused file must leave the row in progress at level 0,
// and an accepted file must give decode_lui's picture, which stored again
// with its method reads back the same.
#include <cstdint>
#include <cstring>
#include <random>
#include <span>
#include <vector>

#include "check.h"
#include "core/codec/decode.h"
#include "core/format/pack.h"
#include "luidec.h"
#include "reencode.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A row of levels (one byte each) as `layout` writes it: the reference the
// decoder's layouts are held to, written from what each controller takes.
Bytes in_layout(uint8_t layout, std::span<const uint8_t> levels) {
  const std::size_t w = levels.size();
  Bytes row(luidec_row_bytes(layout, static_cast<uint16_t>(w)), 0);
  const std::size_t planes = (w + 7) / 8;
  for (std::size_t x = 0; x < w; ++x) {
    const uint8_t l = levels[x];
    const auto inverse = static_cast<uint8_t>(3 - l);
    const auto gray = static_cast<uint8_t>(255 - 85 * l);
    const auto msb_first = static_cast<int>(7 - x % 8);
    switch (layout) {
      case LUIDEC_PACKED:
      case LUIDEC_PACKED_INVERTED: {
        const uint8_t v = layout == LUIDEC_PACKED ? l : inverse;
        row[x / 4] |= static_cast<uint8_t>(v << (6 - 2 * (x % 4)));
        break;
      }
      case LUIDEC_PLANES:
      case LUIDEC_PLANES_INVERTED: {
        const uint8_t v = layout == LUIDEC_PLANES ? l : inverse;
        row[x / 8] |= static_cast<uint8_t>((v >> 1) << msb_first);
        row[planes + x / 8] |= static_cast<uint8_t>((v & 1) << msb_first);
        break;
      }
      case LUIDEC_PLANE_HIGH:
      case LUIDEC_PLANE_HIGH_INVERTED:
      case LUIDEC_PLANE_LOW:
      case LUIDEC_PLANE_LOW_INVERTED: {
        const bool inverted =
            layout == LUIDEC_PLANE_HIGH_INVERTED || layout == LUIDEC_PLANE_LOW_INVERTED;
        const bool high = layout == LUIDEC_PLANE_HIGH || layout == LUIDEC_PLANE_HIGH_INVERTED;
        const uint8_t v = inverted ? inverse : l;
        row[x / 8] |= static_cast<uint8_t>((high ? v >> 1 : v & 1) << msb_first);
        break;
      }
      case LUIDEC_NIBBLE_HIGH_FIRST:
      case LUIDEC_NIBBLE_LOW_FIRST: {
        const bool high = (x % 2 == 0) == (layout == LUIDEC_NIBBLE_HIGH_FIRST);
        row[x / 2] |= static_cast<uint8_t>((15 - 5 * l) << (high ? 4 : 0));
        break;
      }
      case LUIDEC_WORD16_LE:
      case LUIDEC_WORD16_BE: {
        const auto bits = static_cast<uint16_t>(inverse << (2 * (x % 8)));
        const std::size_t low = 2 * (x / 8) + (layout == LUIDEC_WORD16_BE ? 1 : 0);
        const std::size_t high = 2 * (x / 8) + (layout == LUIDEC_WORD16_BE ? 0 : 1);
        row[low] |= static_cast<uint8_t>(bits & 0xFF);
        row[high] |= static_cast<uint8_t>(bits >> 8);
        break;
      }
      case LUIDEC_GRAY8:
        row[x] = gray;
        break;
      case LUIDEC_RGB565_BE:
      case LUIDEC_RGB565_LE: {
        const auto rgb = static_cast<uint16_t>((gray >> 3) << 11 | (gray >> 2) << 5 | gray >> 3);
        const std::size_t low = 2 * x + (layout == LUIDEC_RGB565_BE ? 1 : 0);
        row[low] = static_cast<uint8_t>(rgb & 0xFF);
        row[low ^ 1] = static_cast<uint8_t>(rgb >> 8);
        break;
      }
      default:
        row[x] = l;
        break;
    }
  }
  return row;
}

struct Outcome {
  luidec_error error = LUIDEC_OK;
  uint32_t offset = 0;
  std::vector<Bytes> rows;
  Bytes last_row;  // the row buffer when the reading stopped
};

struct Collect {
  std::vector<Bytes>* rows;
  std::size_t size;
};

void on_row(void* ctx, uint16_t /*y*/, const uint8_t* row) {
  auto* c = static_cast<Collect*>(ctx);
  c->rows->emplace_back(row, row + c->size);
}

Outcome whole(std::span<const uint8_t> file, uint8_t layout, std::size_t row_size) {
  Outcome o;
  o.last_row.assign(row_size, 0xA5);
  Collect c{&o.rows, row_size};
  o.error = luidec_decode(file.data(), file.size(), layout, o.last_row.data(), row_size, on_row, &c,
                          &o.offset);
  return o;
}

Outcome pieces(std::span<const uint8_t> file, uint8_t layout, std::size_t row_size,
               std::mt19937& rng) {
  Outcome o;
  o.last_row.assign(row_size, 0xA5);
  luidec d;
  luidec_init(&d);
  std::size_t at = 0;
  luidec_status s = LUIDEC_HEADER;
  // Every byte of the file is offered, even after the picture is done: a byte
  // past the payload must be refused.
  while (s != LUIDEC_ERROR && !(s == LUIDEC_DONE && at == file.size())) {
    // The input has ended once the reader asks for more and none is left;
    // until then rows may still come out of what it has read.
    if (at == file.size() && s == LUIDEC_MORE) {
      s = luidec_finish(&d, layout, o.last_row.data(), row_size);
      break;
    }
    // Pieces of 0 to 600 bytes, most of them short.
    const std::size_t want = rng() % 4 == 0 ? rng() % 601 : rng() % 9;
    const std::size_t n = std::min(want, file.size() - at);
    std::size_t used = 0;
    s = luidec_feed(&d, file.data() + at, n, &used, layout, o.last_row.data(), row_size);
    FUZZ_CHECK(used <= n);
    at += used;
    if (s == LUIDEC_ROW) {
      o.rows.push_back(o.last_row);
    }
  }
  o.error = luidec_error_code(&d);
  o.offset = luidec_error_offset(&d);
  FUZZ_CHECK((s == LUIDEC_ERROR) == (o.error != LUIDEC_OK));
  return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 4) {
    return 0;
  }
  uint32_t seed = 0;
  std::memcpy(&seed, data, 4);
  const std::span<const uint8_t> file(data + 4, size - 4);
  luidec_info info{};
  const bool header_ok = luidec_read_header(file.data(), file.size(), &info, nullptr) == LUIDEC_OK;
  const bool length_matches =
      file.size() >= 20 && static_cast<std::size_t>(file[18] << 8 | file[19]) == file.size() - 20;
  // Rows up to 4096 pixels wide; wider pictures only have their header read.
  const uint16_t width = header_ok ? info.width : 4;
  if (width > 4096) {
    return 0;
  }
  std::mt19937 rng(seed);
  std::vector<Bytes> levels;  // the rows in LUIDEC_LEVEL8, once known
  // LUIDEC_LEVEL8 first: every other layout is held to its levels.
  for (const uint8_t layout :
       {LUIDEC_LEVEL8, LUIDEC_PACKED, LUIDEC_PACKED_INVERTED, LUIDEC_PLANES, LUIDEC_GRAY8,
        LUIDEC_PLANES_INVERTED, LUIDEC_PLANE_HIGH, LUIDEC_PLANE_LOW, LUIDEC_PLANE_HIGH_INVERTED,
        LUIDEC_PLANE_LOW_INVERTED, LUIDEC_NIBBLE_HIGH_FIRST, LUIDEC_NIBBLE_LOW_FIRST,
        LUIDEC_WORD16_LE, LUIDEC_WORD16_BE, LUIDEC_RGB565_BE, LUIDEC_RGB565_LE}) {
    const std::size_t row_size = luidec_row_bytes(layout, width);
    const Outcome w = whole(file, layout, row_size);
    const Outcome p = pieces(file, layout, row_size, rng);
    if (length_matches) {
      FUZZ_CHECK(p.error == w.error && p.offset == w.offset);
    } else {
      FUZZ_CHECK(w.error != LUIDEC_OK && p.error != LUIDEC_OK);
    }
    FUZZ_CHECK(w.offset <= file.size() && p.offset <= 20 + 0xFFFFu);
    // The rows the stream delivered are the whole reader's, as far as both went.
    for (std::size_t y = 0; y < std::min(w.rows.size(), p.rows.size()); ++y) {
      FUZZ_CHECK(w.rows[y] == p.rows[y]);
    }
    if (layout == LUIDEC_LEVEL8) {
      levels = w.rows;
    }
    for (std::size_t y = 0; y < std::min(levels.size(), w.rows.size()); ++y) {
      FUZZ_CHECK(w.rows[y] == in_layout(layout, levels[y]));
    }
    // A payload fault with a row in progress leaves that row at level 0.
    const Bytes level0 = in_layout(layout, Bytes(width, 0));
    for (const Outcome* o : {&w, &p}) {
      if (o->error >= LUIDEC_BAD_COUNT && o->error <= LUIDEC_WRONG_EXPANSION &&
          o->rows.size() < info.height && o->last_row != Bytes(row_size, 0xA5)) {
        FUZZ_CHECK(o->last_row == level0);
      }
    }
  }

  const graypak::LuiDecode d = graypak::decode_lui(file);
  FUZZ_CHECK(static_cast<int>(d.error) ==
             static_cast<int>(whole(file, LUIDEC_LEVEL8, width).error));
  if (d.error == graypak::LuiError::none) {
    Bytes all;
    for (const Bytes& row : levels) {
      all.insert(all.end(), row.begin(), row.end());
    }
    FUZZ_CHECK(all == d.image.levels);
    const Bytes packed = fuzz::packed_of(d.image);
    const Bytes again = fuzz::encode_file(packed, d.image.width, d.image.height, d.image.method);
    if (!again.empty()) {
      fuzz::check_decodes_to(again, packed, d.image.width, d.image.height, d.image.method);
    }
  }
  return 0;
}
