// The constant colour tables of bitmap records: the 256-colour palette of 8-bit records
// (also written into BMP exports) and the 4 x 4 ordered-dither patterns of two-colour surfaces.
#pragma once

#include <array>
#include <cstdint>

// One palette entry in its stored order: blue, green, red, then a zero byte.
struct PaletteEntry {
  std::uint8_t blue;
  std::uint8_t green;
  std::uint8_t red;
  std::uint8_t zero;
};

extern const std::array<PaletteEntry, 256> JobPalette;

// 16 brightness levels; byte (y % 4) * 4 + (x % 4) of a level is 0 where the pixel turns black
// and 1 where it stays white. Level 0 is all black, level 15 all white.
extern const std::array<std::array<std::uint8_t, 16>, 16> DitherTable;
