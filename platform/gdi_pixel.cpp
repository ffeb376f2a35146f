// Single pixels. SetPixel runs once per image pixel, so its path is a few tests and a store.
#include "platform/gdi_objects.h"
#include "platform/gdi_trace.h"

namespace platform {

namespace {

// The casts fold the test for negatives into the upper bound: x = -1 becomes 4294967295, which is
// not below any width.
bool OnBitmap(const Bitmap* bitmap, int x, int y) {
  return bitmap && static_cast<unsigned>(x) < static_cast<unsigned>(bitmap->width) &&
         static_cast<unsigned>(y) < static_cast<unsigned>(bitmap->height);
}

}  // namespace

COLORREF SetPixel(HDC dc, int x, int y, COLORREF color) {
  if (!dc) return CLR_INVALID;
  // Comes before the bounds test, so a pixel that is then refused still appears in the trace.
  if (dc->trace) [[unlikely]] TraceSetPixel(dc, x, y, color);
  Bitmap* bitmap = dc->target;
  if (!OnBitmap(bitmap, x, y)) return CLR_INVALID;
  COLORREF stored;
  if (bitmap->bits_per_pixel == 24) {
    bitmap->Row<std::uint32_t>(y)[x] = Rgb32FromColor(color);
    stored = color & 0x00FFFFFF;
  } else {
    const std::uint16_t pixel = Rgb555FromColor(color);
    bitmap->Row<std::uint16_t>(y)[x] = pixel;
    // Converting the stored pixel back makes the result match what GetPixel reads there, which can
    // differ from the color asked for.
    stored = ColorFromRgb32(Rgb32FromRgb555(pixel));
  }
  // Runs after the store, so the hook finds the new pixel in place; refused pixels never reach it.
  if (dc->on_change) [[unlikely]] dc->on_change(QRect(x, y, 1, 1));
  return stored;
}

COLORREF GetPixel(HDC dc, int x, int y) {
  if (!dc || !OnBitmap(dc->target, x, y)) return CLR_INVALID;
  const Bitmap& bitmap = *dc->target;
  if (bitmap.bits_per_pixel == 24) return ColorFromRgb32(bitmap.Row<std::uint32_t>(y)[x]);
  return ColorFromRgb32(Rgb32FromRgb555(bitmap.Row<std::uint16_t>(y)[x]));
}

}  // namespace platform
