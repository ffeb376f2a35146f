// Where a bitmap record's image lands on the page: its own resolution against the surface's,
// shrunk in proportion (with the fit flag) when it would overflow the width or height left.
#pragma once

#include <cstdint>
#include <optional>

#include "render/render_target.h"

// The 16 bytes after the type and flags of a bitmap record (the 4 reserved bytes unkept).
struct BitmapHeader {
  std::int32_t image_width = 0;
  std::int32_t image_height = 0;
  std::int32_t offset_x = 0;
  std::int32_t offset_y = 0;
  std::int32_t image_dpi_x = 0;
  std::int32_t image_dpi_y = 0;
};

struct Placement {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t bottom = 0;  // top + height: where the next element of the page starts
};

// The destination rectangle for an image whose top offset is measured from y. Arithmetic is
// 32-bit signed, wrapping as on a 32-bit machine, products before
// quotients, quotients truncated. Empty when the image cannot be placed: a resolution of 0,
// or with the fit flag no width or height left, or any other divisor that comes out 0.
std::optional<Placement> PlaceImage(const BitmapHeader& header, const RenderTarget& target,
                                    std::int32_t y);
