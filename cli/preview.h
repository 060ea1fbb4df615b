// Previews of a checked .lui picture: a 2-bit grayscale PNG of the exact levels, or for a panel
// with grays of its own an 8-bit one of those grays, and a 24-bit BMP. The pictures are made from
// the level plane (one byte 0..3 per pixel, rows top first, level 0 the lightest) and can be
// enlarged by a whole factor, nearest neighbour. Also the 8-bit gray PNG that luimake's comparison
// sheets are written as.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "core/grays.h"

namespace graypak {

constexpr int kMaxScale = 8;

// Writes the picture to `f` as a PNG of bit depth 2, color type gray, where
// level L is the sample 3 - L. Returns false with libpng's message in `error`
// when libpng fails; errors of `f` itself show when it is flushed or closed.
bool write_png(std::FILE* f, std::span<const uint8_t> levels, int width, int height, int scale,
               std::string& error);

// Writes the picture as the panel shows it: with the usual grays the 2-bit
// PNG of write_png, which holds the exact levels; with a panel's own, a PNG
// of bit depth 8 with each level drawn as its gray. Errors as write_png's.
bool write_shown_png(std::FILE* f, std::span<const uint8_t> levels, int width, int height,
                     int scale, const LevelGrays& grays, std::string& error);

// Writes a plane of grays (one byte per pixel, rows top first, 0 black) to `f`
// as a PNG of bit depth 8, color type gray. Errors as write_png's.
bool write_gray_png(std::FILE* f, std::span<const uint8_t> grays, int width, int height,
                    std::string& error);

// Size in bytes of the BMP that `bmp_bytes` makes; it must fit the format's
// 32-bit size field.
uint64_t bmp_size(int width, int height, int scale);

// An uncompressed 24-bit BMP with a 40-byte information header: pixel data at
// offset 54, rows bottom first, each padded to a multiple of 4 bytes, levels
// 0..3 as the grays `grays` (255, 170, 85, 0 unless a panel's own are given).
std::vector<uint8_t> bmp_bytes(std::span<const uint8_t> levels, int width, int height, int scale,
                               const LevelGrays& grays = kUsualGrays);

}  // namespace graypak
