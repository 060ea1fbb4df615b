// One-dimensional error diffusion: each pixel goes to the nearest of four
// target grays and its error is carried on to the next pixel.
#include <algorithm>
#include <array>
#include <cstddef>

#include "core/quantize/classic.h"
#include "core/vectorize.h"

namespace graypak {

namespace {

// Target grays of the diffusion; target j is written as level 3 - j.
constexpr std::array<int, 4> kTargets = {0, 85, 171, 255};

constexpr int abs(int x) { return x < 0 ? -x : x; }

// The nearest target to v; a tie keeps the darker one (the lower gray).
constexpr int nearest_target(int v) {
  int best = 0;
  for (int j = 1; j < 4; ++j) {
    if (abs(v - kTargets[j]) < abs(v - kTargets[best])) {
      best = j;
    }
  }
  return best;
}

// The carried error lies in -42..43; the code keeps it plus 42, 0..85.
constexpr int kErrorBias = 42;
constexpr int kErrorCount = 86;

// The diffusion one gray at a time. As the carried error runs over its 86
// values, the adjusted value gray + error spans 86 consecutive values, and no
// two target boundaries (at 43, 129 and 214) are that close: the target is
// one below some error and the next one up from it. So for gray g, with e the
// biased error, the error passed on is e + low[g] below up_from[g] and
// e + high[g] from it on; 86 means no boundary is crossed.
struct DiffusionSteps {
  std::array<uint32_t, 256> low{};
  std::array<uint32_t, 256> high{};
  std::array<uint32_t, 256> up_from{};
};

constexpr DiffusionSteps make_diffusion_steps() {
  DiffusionSteps steps;
  for (std::size_t g = 0; g < 256; ++g) {
    const int gray = static_cast<int>(g);
    const int below = nearest_target(gray - kErrorBias);
    int up_from = kErrorCount;
    for (int e = 1; e < kErrorCount && up_from == kErrorCount; ++e) {
      if (nearest_target(gray + e - kErrorBias) != below) {
        up_from = e;
      }
    }
    const int from = up_from < kErrorCount ? nearest_target(gray + up_from - kErrorBias) : below;
    // Stored modulo 2^32: e + low and e + high are taken modulo 2^32 too,
    // and the sum is always a biased error, 0..85.
    steps.low[g] = static_cast<uint32_t>(gray - kTargets[below]);
    steps.high[g] = static_cast<uint32_t>(gray - kTargets[from]);
    steps.up_from[g] = static_cast<uint32_t>(up_from);
  }
  return steps;
}

constexpr DiffusionSteps kDiffusionSteps = make_diffusion_steps();

// The level of gray g arriving with biased error e: 3 less the number of
// target boundaries (43, 129, 214) that the adjusted value g + e - 42 reaches.
constexpr uint8_t diffused_level(unsigned g, unsigned e) {
  const unsigned s = g + e;
  return static_cast<uint8_t>(3 - (s >= 43 + kErrorBias ? 1 : 0) - (s >= 129 + kErrorBias ? 1 : 0) -
                              (s >= 214 + kErrorBias ? 1 : 0));
}

// The level is the nearest-target rule for every adjusted value.
static_assert([] {
  for (int v = -kErrorBias; v <= 255 + 43; ++v) {
    if (diffused_level(static_cast<unsigned>(v + kErrorBias), 0) != 3 - nearest_target(v)) {
      return false;
    }
  }
  return true;
}());

// The steps pass on the error of that target for every gray and every error,
// and every error passed on is one they have an entry for.
static_assert([] {
  for (unsigned g = 0; g < 256; ++g) {
    for (unsigned e = 0; e < kErrorCount; ++e) {
      const int target = kTargets[3 - diffused_level(g, e)];
      const uint32_t next =
          e + (e >= kDiffusionSteps.up_from[g] ? kDiffusionSteps.high[g] : kDiffusionSteps.low[g]);
      if (next != static_cast<uint32_t>(static_cast<int>(g + e) - target) || next >= kErrorCount) {
        return false;
      }
    }
  }
  return true;
}());

// up ? a : b, computed without a branch. Which side the error falls on is
// as good as random in a photo, so a branch here would mispredict often; the
// empty asm statement makes the compiler compute both values first, after
// which it picks one with a conditional move.
inline uint32_t pick(bool up, uint32_t a, uint32_t b) {
#if defined(__GNUC__)
  asm("" : "+r"(a), "+r"(b));
#endif
  return up ? a : b;
}

// Levels of a stretch of the plane, from its grays and the biased errors
// they arrived with, in place of the grays.
GRAYPAK_VECTOR_CLONES
void diffused_levels(uint8_t* __restrict plane, const uint8_t* __restrict arrived, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    plane[i] = diffused_level(plane[i], arrived[i]);
  }
}

}  // namespace

void diffuse(std::span<uint8_t> plane, int width, int height) {
  const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  uint8_t* p = plane.data();
  // The error is carried from pixel to pixel, so this is one long chain: each
  // pixel waits on the one before for a compare and a pick, and for nothing
  // else. The chain runs a stretch at a time and notes the error each pixel
  // arrives with; a vector pass then turns grays and errors into levels.
  constexpr std::size_t kStretch = 512;
  std::array<uint8_t, kStretch> arrived;
  // The biased error; it starts at 0 and is carried on across row ends,
  // never reset.
  uint32_t e = kErrorBias;
  for (std::size_t start = 0; start < n; start += kStretch) {
    const std::size_t m = std::min(kStretch, n - start);
    const uint8_t* gray = p + start;
    for (std::size_t i = 0; i < m; ++i) {
      const uint8_t g = gray[i];
      arrived[i] = static_cast<uint8_t>(e);
      e = pick(e >= kDiffusionSteps.up_from[g], e + kDiffusionSteps.high[g],
               e + kDiffusionSteps.low[g]);
    }
    diffused_levels(p + start, arrived.data(), m);
  }
}

}  // namespace graypak
