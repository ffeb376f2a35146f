#include "render/palette.h"

namespace {

constexpr PaletteEntry Rgb(int red, int green, int blue) {
  return {static_cast<std::uint8_t>(blue), static_cast<std::uint8_t>(green),
          static_cast<std::uint8_t>(red), 0};
}

// Entries 215 to 229 as (red, green, blue); the rest of the table is black.
constexpr PaletteEntry kFixedEntries[] = {
    Rgb(17, 17, 17),    Rgb(34, 34, 34),    Rgb(68, 68, 68),    Rgb(85, 85, 85),
    Rgb(119, 119, 119), Rgb(136, 136, 136), Rgb(170, 170, 170), Rgb(187, 187, 187),
    Rgb(221, 221, 221), Rgb(238, 238, 238), Rgb(204, 204, 204), Rgb(136, 0, 0),
    Rgb(136, 0, 136),   Rgb(0, 136, 0),     Rgb(0, 136, 136),
};
constexpr int kCubeEntries = 215;

// Index i = 108 h + 18 r + 6 b + g spans a colour cube in steps of 51 from white.
constexpr std::array<PaletteEntry, 256> BuildJobPalette() {
  std::array<PaletteEntry, 256> palette{};
  for (int i = 0; i < kCubeEntries; ++i) {
    const int h = i / 108;
    const int r = i % 108 / 18;
    const int b = i % 18 / 6;
    const int g = i % 6;
    palette[i] = Rgb(255 - 51 * r, 255 - 51 * g, 255 - 51 * (3 * h + b));
  }
  int i = kCubeEntries;
  for (const PaletteEntry& entry : kFixedEntries) palette[i++] = entry;
  for (; i < 256; ++i) palette[i] = Rgb(0, 0, 0);
  return palette;
}

// The patterns of the even levels; each odd level repeats the one below it.
constexpr std::uint8_t kPatterns[8][16] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0},
    {1, 0, 1, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0},
    {1, 0, 1, 0, 0, 1, 0, 1, 1, 0, 1, 0, 0, 1, 0, 1},
    {1, 0, 1, 1, 0, 1, 0, 1, 1, 1, 1, 0, 0, 1, 0, 1},
    {1, 1, 1, 1, 0, 1, 0, 1, 1, 1, 1, 1, 0, 1, 0, 1},
    {1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 0, 1, 1, 1},
    {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
};

constexpr std::array<std::array<std::uint8_t, 16>, 16> BuildDitherTable() {
  std::array<std::array<std::uint8_t, 16>, 16> table{};
  for (int level = 0; level < 16; ++level)
    for (int cell = 0; cell < 16; ++cell) table[level][cell] = kPatterns[level / 2][cell];
  return table;
}

}  // namespace

constexpr std::array<PaletteEntry, 256> JobPalette = BuildJobPalette();
constexpr std::array<std::array<std::uint8_t, 16>, 16> DitherTable = BuildDitherTable();
