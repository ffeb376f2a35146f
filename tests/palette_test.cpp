/*
 * Pins the colour palette and the 16-level dither table to fixed values and to structural rules.
 * Spot checks catch a shifted or mistyped entry, while the loops cover whole ranges that the
 * samples leave open. The tests only read the two tables, so they can run in any order.
 */
#include "render/palette.h"

#include <gtest/gtest.h>

#include <set>
#include <tuple>

namespace {

struct Entry {
  int index;
  int red;
  int green;
  int blue;
};

// The last two rows are the two ends of the black tail, 230 and 255.
const Entry kNamedEntries[] = {
    {0, 255, 255, 255},   {1, 255, 204, 255},   {6, 255, 255, 204},   {18, 204, 255, 255},
    {108, 255, 255, 102}, {214, 0, 51, 0},      {215, 17, 17, 17},    {216, 34, 34, 34},
    {217, 68, 68, 68},    {218, 85, 85, 85},    {219, 119, 119, 119}, {220, 136, 136, 136},
    {221, 170, 170, 170}, {222, 187, 187, 187}, {223, 221, 221, 221}, {224, 238, 238, 238},
    {225, 204, 204, 204}, {226, 136, 0, 0},     {227, 136, 0, 136},   {228, 0, 136, 0},
    {229, 0, 136, 136},   {230, 0, 0, 0},       {255, 0, 0, 0},
};

TEST(JobPalette, NamedEntries) {
  for (const Entry& e : kNamedEntries) {
    SCOPED_TRACE(e.index);
    const PaletteEntry& p = JobPalette[e.index];
    EXPECT_EQ(std::make_tuple(int{p.red}, int{p.green}, int{p.blue}),
              std::make_tuple(e.red, e.green, e.blue));
  }
}

// The first 215 entries are distinct colours of the 6-level cube (steps of 51), without black;
// entries from 230 on are all black; every fourth byte is 0.
TEST(JobPalette, CubeAndTail) {
  std::set<std::tuple<int, int, int>> cube;
  for (int i = 0; i < 215; ++i) {
    const PaletteEntry& p = JobPalette[i];
    // Remainders of non-negative channels cannot cancel out, so a zero sum means each channel is a
    // multiple of 51.
    EXPECT_EQ(p.red % 51 + p.green % 51 + p.blue % 51, 0) << i;
    cube.emplace(p.red, p.green, p.blue);
  }
  // Six levels on three channels give 216 colours; 215 different ones without black are therefore
  // all the rest, and a duplicate would shrink the set.
  EXPECT_EQ(cube.size(), 215u);
  EXPECT_EQ(cube.count({0, 0, 0}), 0u);
  for (int i = 230; i < 256; ++i)
    EXPECT_EQ(JobPalette[i].red + JobPalette[i].green + JobPalette[i].blue, 0) << i;
  for (const PaletteEntry& p : JobPalette) EXPECT_EQ(p.zero, 0);
}

// The sum is a count of white cells only while cells are 0 or 1, which the caller checks
// separately.
int WhiteCells(const std::array<std::uint8_t, 16>& level) {
  int white = 0;
  for (std::uint8_t cell : level) white += cell;
  return white;
}

TEST(DitherTable, WhiteCellsPerLevel) {
  // Indexed by level: levels 6 and 7 both have 8 white cells.
  const int kWhite[16] = {0, 0, 2, 2, 4, 4, 8, 8, 10, 10, 12, 12, 14, 14, 16, 16};
  for (int level = 0; level < 16; ++level) {
    SCOPED_TRACE(level);
    EXPECT_EQ(WhiteCells(DitherTable[level]), kWhite[level]);
    for (std::uint8_t cell : DitherTable[level]) EXPECT_LE(cell, 1);
    if (level % 2 == 1) {
      EXPECT_EQ(DitherTable[level], DitherTable[level - 1]);
    }
  }
}

// An ordered dither: a brighter level keeps every cell a darker one kept white.
TEST(DitherTable, LevelsNest) {
  // Comparing neighbours is enough, since the order carries over from level to level.
  for (int level = 1; level < 16; ++level)
    for (int cell = 0; cell < 16; ++cell)
      EXPECT_GE(DitherTable[level][cell], DitherTable[level - 1][cell]) << level << "/" << cell;
}

TEST(DitherTable, GreyLevelEightPattern) {
  // Ten ones, matching the count expected for level 8 above; this also fixes their positions.
  const std::array<std::uint8_t, 16> kLevel8 = {1, 0, 1, 1, 0, 1, 0, 1, 1, 1, 1, 0, 0, 1, 0, 1};
  EXPECT_EQ(DitherTable[8], kLevel8);
}

}  // namespace
