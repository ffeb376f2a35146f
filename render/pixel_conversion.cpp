/*
 * Walks the decoded buffer row by row and writes into the memory surface, with one path for 1-bit
 * records and a shared template for the coloured ones. The template turns each pixel into 8-bit
 * red, green and blue, then either collects a row of colours or reduces the pixel to black or
 * untouched. Both black-only paths rely on the bitmap being white beforehand.
 */
#include "render/pixel_conversion.h"

#include <vector>

#include "platform/gdi.h"
#include "render/palette.h"
#include "spool/spool_format.h"

namespace {

using platform::COLORREF;

struct Rgb {
  int red;
  int green;
  int blue;
};

// A byte index cannot exceed 255, so it always falls inside the 256-entry palette.
Rgb PaletteColour(const std::uint8_t* pixel) {
  const PaletteEntry& entry = JobPalette[*pixel];
  return {entry.red, entry.green, entry.blue};
}

Rgb Colour565(const std::uint8_t* pixel) {
  const int v = ColourPixel(pixel[0], pixel[1]);
  return {Red8(v), Green8(v), Blue8(v)};
}

// Green counts twice in the brightness, and the two shifts bring 0 to 255 down to levels 0 to 15.
// For (136, 0, 0) the sum 136 gives 34, then level 2, whose pattern keeps (0, 0) white and turns
// (1, 0) black.
bool DitheredBlack(const Rgb& c, std::int32_t x, std::int32_t y) {
  const int level = ((c.red + 2 * c.green + c.blue) >> 2) >> 4;
  return DitherTable[level][(y % 4) * 4 + (x % 4)] == 0;
}

// Only the black pixels are set; the working bitmap starts white.
void ConvertOneBit(platform::HDC memory, const std::uint8_t* buffer, std::int32_t row_bytes,
                   std::int32_t width, std::int32_t height) {
  for (std::int32_t y = 0; y < height; ++y) {
    const std::uint8_t* row = buffer + static_cast<std::size_t>(y) * row_bytes;
    for (std::int32_t x = 0; x < width; ++x)
      if (row[MonoByteOf(x)] & MonoBitOf(x)) platform::SetPixel(memory, x, y, 0);
  }
}

// The pixel decoder is a template argument, so the per-pixel loop has no type test.
template <int kPixelBytes, Rgb (*Colour)(const std::uint8_t*)>
void ConvertColour(platform::HDC memory, bool dither, const std::uint8_t* buffer,
                   std::int32_t row_bytes, std::int32_t width, std::int32_t height) {
  // One row of colours, overwritten for each y; dithering sets pixels singly and needs none.
  std::vector<COLORREF> colours(dither ? 0 : width);
  for (std::int32_t y = 0; y < height; ++y) {
    const std::uint8_t* row = buffer + static_cast<std::size_t>(y) * row_bytes;
    for (std::int32_t x = 0; x < width; ++x) {
      const Rgb c = Colour(row + static_cast<std::size_t>(x) * kPixelBytes);
      if (!dither)
        colours[x] = platform::RGB(c.red, c.green, c.blue);
      else if (DitheredBlack(c, x, y))
        platform::SetPixel(memory, x, y, 0);
    }
    if (!dither) platform::SetPixelRow(memory, 0, y, colours.data(), width);
  }
}

}  // namespace

void ConvertPixels(platform::HDC surface, platform::HDC memory, int record_type,
                   const std::uint8_t* buffer, std::int32_t row_bytes, std::int32_t width,
                   std::int32_t height) {
  if (record_type == kRecord1Bit) {
    ConvertOneBit(memory, buffer, row_bytes, width, height);
    return;
  }
  // The destination surface is asked, not the working bitmap's.
  const bool dither = platform::GetDeviceCaps(surface, platform::NUMCOLORS) == 2;
  if (record_type == kRecord8Bit)
    ConvertColour<BitsPerPixel(kRecord8Bit) / 8, PaletteColour>(memory, dither, buffer, row_bytes,
                                                                width, height);
  else
    ConvertColour<kColourPixelBytes, Colour565>(memory, dither, buffer, row_bytes, width, height);
}
