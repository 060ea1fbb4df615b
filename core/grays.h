// The grays a panel shows for its four levels, lightest first, as sRGB code
// values: what the quantizers aim at, what the quality measure and every
// preview show. A .lui file stores only the levels 0..3; these say how they
// look. Shared by the quantizers, the quality measure and the programs, so
// one value set by a caller reaches all of them.
#pragma once

#include <array>
#include <cstdint>

namespace graypak {

// Level 0 to level 3: for a panel whose four states are measured, those
// grays; otherwise the usual even steps.
using LevelGrays = std::array<uint8_t, 4>;

// What a panel is taken to show when nothing better is known: white, two
// grays a third apart in stored value, black.
inline constexpr LevelGrays kUsualGrays = {255, 170, 85, 0};

// Whether the quantizers can aim at `g`: each level darker than the one
// before. Two levels of the same gray would leave a quantizer no way to tell
// which to draw a tone with, and a level lighter than the one before it would
// turn the file's order of levels (0 the lightest) around.
constexpr bool falling(const LevelGrays& g) { return g[0] > g[1] && g[1] > g[2] && g[2] > g[3]; }

}  // namespace graypak
