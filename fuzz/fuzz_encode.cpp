// Fuzz target: the three encoders (and the uncompressed form) on arbitrary
// packed images. For each method the size function must equal what the
// encoder writes, and the file made of the header and that payload must
// decode to the input. The writer's method choice must be the smallest of
// them, encode_payload must write exactly that method's payload, and
// the levels the chosen file decodes to, packed again, must give it back.
#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "check.h"
#include "core/codec/decode.h"
#include "core/codec/encode.h"
#include "core/codec/payload.h"
#include "core/format/lui.h"
#include "core/format/pack.h"
#include "core/pixels/gray.h"
#include "core/quantize/classic.h"
#include "reencode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using graypak::Method;
  // A packed image of `size` bytes is a picture 4 pixels wide and `size` rows
  // high; the header holds at most 65535 rows.
  if (size == 0 || size > 0xFFFF) {
    return 0;
  }
  const std::span<const uint8_t> packed(data, size);
  const int width = 4;
  const int height = static_cast<int>(size);

  for (const Method m : {Method::uncompressed, Method::rle, Method::delta1, Method::delta2}) {
    const auto file = fuzz::encode_file(packed, width, height, m);
    if (file.empty()) {
      continue;  // payload longer than the header can state
    }
    fuzz::check_decodes_to(file, packed, width, height, m);
  }

  const std::size_t rle = graypak::enc_lu1_size(packed, width, height);
  const std::size_t d1 = graypak::enc_delta1_size(packed, width, height);
  const std::size_t d2 = graypak::encode_delta2_size(packed, width, height);
  const Method chosen = graypak::choose_method(size, rle, d1, d2);
  const std::size_t best = std::min({rle, d1, d2});
  if (chosen == Method::uncompressed) {
    FUZZ_CHECK(best > size);
  } else {
    FUZZ_CHECK(best <= size);
    FUZZ_CHECK((chosen == Method::rle ? rle : chosen == Method::delta1 ? d1 : d2) == best);
  }

  // The converter's one call: the chosen method's payload, written into a
  // buffer of exactly the packed size, must be that method's file payload.
  std::vector<uint8_t> out(size);
  const graypak::Payload p = graypak::encode_payload(packed, out);
  FUZZ_CHECK(p.method == chosen);
  const auto file = fuzz::encode_file(packed, width, height, chosen);
  FUZZ_CHECK(file.size() == graypak::kHeaderSize + p.length);
  FUZZ_CHECK(graypak::read_lui_header(file)->background == p.background);
  FUZZ_CHECK(std::equal(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(p.length),
                        file.begin() + graypak::kHeaderSize));

  const graypak::LuiDecode d = graypak::decode_lui(file);
  FUZZ_CHECK(d.error == graypak::LuiError::none);
  for (const uint8_t l : d.image.levels) {
    FUZZ_CHECK(l <= 3);
  }
  std::vector<uint8_t> repacked(size);
  graypak::frameconv(d.image.levels, repacked, width, height);
  FUZZ_CHECK(std::equal(repacked.begin(), repacked.end(), packed.begin()));
  return 0;
}
