// Single pixels. SetPixel runs once per image pixel, so where the backend has a plain target
// (an untraced raster surface on 24 bits without a change hook) it is one test, the bounds check
// and a store, without the call through the backend.
#include "platform/gdi/gdi_objects.h"

namespace platform {

namespace {

bool OnBitmap(const Bitmap* bitmap, int x, int y) {
  return bitmap && static_cast<unsigned>(x) < static_cast<unsigned>(bitmap->width) &&
         static_cast<unsigned>(y) < static_cast<unsigned>(bitmap->height);
}

// The colour as stored, or CLR_INVALID off the bitmap.
inline COLORREF Store(Bitmap* bitmap, int x, int y, COLORREF color) {
  if (!OnBitmap(bitmap, x, y)) return CLR_INVALID;
  WriteUnwrittenRow(*bitmap, y);
  if (bitmap->bits_per_pixel == 24) {
    bitmap->Row<std::uint32_t>(y)[x] = Rgb32FromColor(color);
    return color & 0x00FFFFFF;
  }
  const std::uint16_t pixel = Rgb555FromColor(color);
  bitmap->Row<std::uint16_t>(y)[x] = pixel;
  return ColorFromRgb32(Rgb32FromRgb555(pixel));
}

}  // namespace

COLORREF RasterBackend::SetPixel(Surface* dc, int x, int y, COLORREF color) {
  const COLORREF stored = Store(dc->target, x, y, color);
  if (stored != CLR_INVALID) NotifyChange(dc, QRect(x, y, 1, 1));
  return stored;
}

Bitmap* RasterBackend::PlainTarget(const Surface& dc) const {
  return !dc.on_change && dc.target && dc.target->bits_per_pixel == 24 ? dc.target : nullptr;
}

COLORREF SetPixel(HDC dc, int x, int y, COLORREF color) {
  if (!dc) return CLR_INVALID;
  Bitmap* const plain = dc->plain_target;
  if (!plain) [[unlikely]]
    return dc->backend->SetPixel(dc, x, y, color);
  if (!OnBitmap(plain, x, y)) return CLR_INVALID;
  WriteUnwrittenRow(*plain, y);
  plain->Row<std::uint32_t>(y)[x] = Rgb32FromColor(color);
  return color & 0x00FFFFFF;
}

COLORREF GetPixel(HDC dc, int x, int y) {
  if (!dc || !OnBitmap(dc->target, x, y)) return CLR_INVALID;
  Bitmap& bitmap = *dc->target;
  WriteUnwrittenRow(bitmap, y);
  if (bitmap.bits_per_pixel == 24) return ColorFromRgb32(bitmap.Row<std::uint32_t>(y)[x]);
  return ColorFromRgb32(Rgb32FromRgb555(bitmap.Row<std::uint16_t>(y)[x]));
}

}  // namespace platform
