// What one page rendering draws on, shared by the text and bitmap records of the page.
#pragma once

#include <cstdint>
#include <ostream>

#include "platform/types.h"

struct RenderTarget {
  platform::HDC surface = nullptr;
  platform::HDC shadow = nullptr;  // the shadow's memory surface, or null without the shadow
  std::int32_t origin_x = 0;
  std::int32_t x_resolution = 0;
  std::int32_t y_resolution = 0;
  std::int32_t page_width = 0;
  std::int32_t page_height = 0;
  bool fit = false;
  std::ostream* bmp = nullptr;  // the BMP export stream, or null
};
