// Fuzz target: the strict .lui decoder on arbitrary bytes. It must never
// crash; a refusal must point inside the file; an accepted file must give a
// level plane of width x height levels 0..3, and that image packed and
// encoded again with the file's own method must decode to the same image.
#include <cstdint>
#include <span>
#include <vector>

#include "check.h"
#include "core/codec/decode.h"
#include "core/codec/encode.h"
#include "core/codec/payload.h"
#include "core/format/lui.h"
#include "core/format/pack.h"
#include "reencode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::span<const uint8_t> file(data, size);
  const graypak::LuiDecode d = graypak::decode_lui(file);
  if (d.error != graypak::LuiError::none) {
    FUZZ_CHECK(d.offset <= size);
    FUZZ_CHECK(!graypak::lui_error_message(d).empty());
    return 0;
  }
  const graypak::LuiImage& img = d.image;
  FUZZ_CHECK(img.width > 0 && img.height > 0);
  FUZZ_CHECK(img.levels.size() == static_cast<std::size_t>(img.width) * img.height);
  for (const uint8_t l : img.levels) {
    FUZZ_CHECK(l <= 3);
  }

  const std::vector<uint8_t> packed = fuzz::packed_of(img);
  const auto again = fuzz::encode_file(packed, img.width, img.height, img.method);
  if (!again.empty()) {
    fuzz::check_decodes_to(again, packed, img.width, img.height, img.method);
  }
  return 0;
}
