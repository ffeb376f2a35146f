// Where and how one page is drawn: the page renderer's target, and what its records draw on.
#pragma once

#include <cstdint>
#include <ostream>

#include "platform/types.h"

// With fit the text grid follows the resolutions, and an image too large for the room left on
// the page is shrunk into it (and not drawn when none is left); without it the text grid
// follows the surface's own resolution.
struct RenderTarget {
  platform::HDC surface = nullptr;
  std::int32_t origin_x = 0;  // where the page's left edge and first line go on the surface
  std::int32_t origin_y = 0;
  std::int32_t x_resolution = 0;  // the page's units per inch across and down
  std::int32_t y_resolution = 0;
  std::int32_t page_width = 0;  // the area of the surface the page takes, whitened first
  std::int32_t page_height = 0;
  bool shadow = false;  // also draw into a new shadow bitmap, for RepaintFromShadow
  bool fit = false;
  std::ostream* bmp = nullptr;  // the BMP export stream, or null
};

// The target as the page's records see it: with the shadow's memory surface made for this
// rendering (null without the shadow). A bitmap record that exports to bmp clears it.
struct RecordTarget : RenderTarget {
  platform::HDC shadow_dc = nullptr;
};
