#include "render/bitmap_placement.h"

#include <limits>

namespace {

// 32-bit results of 32-bit operands, wrapped rather than overflowing.
std::int32_t Wrap(std::int64_t value) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}
std::int32_t Mul(std::int32_t a, std::int32_t b) { return Wrap(std::int64_t{a} * b); }
std::int32_t Add(std::int32_t a, std::int32_t b) { return Wrap(std::int64_t{a} + b); }
std::int32_t Sub(std::int32_t a, std::int32_t b) { return Wrap(std::int64_t{a} - b); }

// Truncating division; false for a divisor of 0.
bool Div(std::int32_t a, std::int32_t b, std::int32_t& quotient) {
  if (b == 0) return false;
  quotient = Wrap(std::int64_t{a} / b);  // INT_MIN / -1 wraps to INT_MIN
  return true;
}

struct Resolutions {
  std::int32_t h;
  std::int32_t v;
};

// Raises both image resolutions in proportion when size (image plus offset, in image pixels)
// at the surface resolution does not fit into room. along is the resolution on that axis.
bool Shrink(std::int32_t size, std::int32_t surface_res, std::int32_t room, std::int32_t& along,
            std::int32_t& across) {
  const std::int32_t needed = Mul(size, surface_res);
  if (needed <= Mul(room, along)) return true;
  std::int32_t raised = 0;
  if (!Div(needed, room, raised) || !Div(Mul(raised, across), along, across)) return false;
  along = raised;
  return true;
}

bool Fit(const BitmapHeader& header, const RenderTarget& target, std::int32_t y, Resolutions& res) {
  const std::int32_t width_left = Sub(target.page_width, target.origin_x);
  const std::int32_t height_left = Sub(target.page_height, y);
  if (width_left <= 0 || height_left <= 0) return false;
  return Shrink(header.image_width + header.offset_x, target.x_resolution, width_left, res.h,
                res.v) &&
         Shrink(header.image_height + header.offset_y, target.y_resolution, height_left, res.v,
                res.h);
}

}  // namespace

std::optional<Placement> PlaceImage(const BitmapHeader& header, const RenderTarget& target,
                                    std::int32_t y) {
  Resolutions res{header.image_dpi_x, header.image_dpi_y};
  if (res.h == 0 || res.v == 0) return std::nullopt;
  if (target.fit && !Fit(header, target, y, res)) return std::nullopt;
  std::int32_t dx = 0, dy = 0;
  Placement place;
  if (!Div(Mul(header.offset_x, target.x_resolution), res.h, dx) ||
      !Div(Mul(header.offset_y, target.y_resolution), res.v, dy) ||
      !Div(Mul(header.image_width, target.x_resolution), res.h, place.width) ||
      !Div(Mul(header.image_height, target.y_resolution), res.v, place.height))
    return std::nullopt;
  place.left = Add(target.origin_x, dx);
  place.top = Add(y, dy);
  place.bottom = Add(place.top, place.height);
  return place;
}
