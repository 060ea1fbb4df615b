// Fuzz target: a band table's text, read and checked against bands. The
// reader must never crash; a table it takes must hold bands going down from
// row 0 to within the picture, each named without a folder, and must read
// back the same from the text written of it. Its bands are then checked
// against small .lui files (which file a band gets depends on its name), and
// a picture they make must be the table's size.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "core/bands.h"
#include "core/codec/payload.h"

namespace {

// Three files a band may be: 8x4, 8x2 and 4x4, all level 1.
const std::vector<std::vector<uint8_t>>& files() {
  static const std::vector<std::vector<uint8_t>> f = [] {
    std::vector<std::vector<uint8_t>> all;
    for (const auto& [w, h] : {std::pair{8, 4}, std::pair{8, 2}, std::pair{4, 4}}) {
      const std::vector<uint8_t> packed(static_cast<std::size_t>(w * h / 4), 0x55);
      all.push_back(graypak::lui_file(packed, w, h).bytes);
    }
    return all;
  }();
  return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  graypak::BandTable table;
  std::string error;
  if (!graypak::read_band_table(text, table, error)) {
    FUZZ_CHECK(error.starts_with("line "));
    return 0;
  }
  FUZZ_CHECK(table.width >= 1 && table.height >= 1 && !table.bands.empty());
  int above = -1;
  for (const graypak::BandEntry& b : table.bands) {
    FUZZ_CHECK(b.y > above && b.y < table.height);
    FUZZ_CHECK(!b.file.empty() && b.file.find('/') == std::string::npos);
    above = b.y;
  }
  graypak::BandTable again;
  FUZZ_CHECK(graypak::read_band_table(graypak::band_table_text(table), again, error));
  FUZZ_CHECK(again.width == table.width && again.height == table.height &&
             again.bands.size() == table.bands.size());
  for (std::size_t i = 0; i < table.bands.size(); ++i) {
    FUZZ_CHECK(again.bands[i].y == table.bands[i].y && again.bands[i].file == table.bands[i].file);
  }

  std::vector<graypak::BandFile> bands;
  for (const graypak::BandEntry& b : table.bands) {
    const std::size_t pick = b.file.size() % (files().size() + 1);
    bands.push_back(pick < files().size() ? graypak::BandFile{files()[pick], ""}
                                          : graypak::BandFile{{}, "No such file or directory"});
  }
  graypak::JoinedBands joined;
  if (graypak::join_bands(table, bands, joined, error)) {
    FUZZ_CHECK(joined.levels.size() ==
               static_cast<std::size_t>(table.width) * static_cast<std::size_t>(table.height));
  } else {
    FUZZ_CHECK(error.starts_with("line "));
  }
  return 0;
}
