// Rows of single pixels. An image is drawn into its working bitmap a row at a time, so on a
// plain surface the row goes straight into the bitmap's storage with no per-pixel call.
#include <algorithm>

#include "platform/gdi/gdi_objects.h"

namespace platform {

void SetPixelRow(HDC dc, int x, int y, const COLORREF* colours, int count) {
  if (!dc || count <= 0) return;
  if (!dc->plain_target) {
    for (int i = 0; i < count; ++i) SetPixel(dc, x + i, y, colours[i]);
    return;
  }
  Bitmap& bitmap = *dc->plain_target;
  if (static_cast<unsigned>(y) >= static_cast<unsigned>(bitmap.height)) return;
  const std::int64_t begin = std::max<std::int64_t>(x, 0);
  const std::int64_t end = std::min<std::int64_t>(std::int64_t{x} + count, bitmap.width);
  if (begin >= end) return;
  WillWriteRowPart(bitmap, y, int(begin), int(end));
  std::uint32_t* out = bitmap.Row<std::uint32_t>(y);
  for (std::int64_t i = begin; i < end; ++i) out[i] = Rgb32FromColor(colours[i - x]);
}

}  // namespace platform
