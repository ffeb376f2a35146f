// Single pixels. SetPixel runs once per image pixel, so on a plain surface (24-bit, no trace,
// no change hook) it is one flag test, the bounds check and a store.
#include "platform/gdi/gdi_objects.h"
#include "platform/gdi/gdi_trace.h"
#include "platform/printer/printer_paint.h"

namespace platform {

namespace {

bool OnBitmap(const Bitmap* bitmap, int x, int y) {
  return bitmap && static_cast<unsigned>(x) < static_cast<unsigned>(bitmap->width) &&
         static_cast<unsigned>(y) < static_cast<unsigned>(bitmap->height);
}

// The colour as stored, or CLR_INVALID off the bitmap.
inline COLORREF Store(Bitmap* bitmap, int x, int y, COLORREF color) {
  if (!OnBitmap(bitmap, x, y)) return CLR_INVALID;
  if (bitmap->bits_per_pixel == 24) {
    bitmap->Row<std::uint32_t>(y)[x] = Rgb32FromColor(color);
    return color & 0x00FFFFFF;
  }
  const std::uint16_t pixel = Rgb555FromColor(color);
  bitmap->Row<std::uint16_t>(y)[x] = pixel;
  return ColorFromRgb32(Rgb32FromRgb555(pixel));
}

// Every other surface: traced or watched, 16-bit, a printer, or without pixels.
[[gnu::noinline]] COLORREF SetPixelElsewhere(HDC dc, int x, int y, COLORREF color) {
  if (dc->trace) TraceSetPixel(dc, x, y, color);
  if (dc->kind == SurfaceKind::Printer) return PrinterSetPixel(dc, x, y, color);
  const COLORREF stored = Store(dc->target, x, y, color);
  if (stored != CLR_INVALID) NotifyChange(dc, QRect(x, y, 1, 1));
  return stored;
}

}  // namespace

COLORREF SetPixel(HDC dc, int x, int y, COLORREF color) {
  if (!dc) return CLR_INVALID;
  if (!dc->plain) [[unlikely]] return SetPixelElsewhere(dc, x, y, color);
  const Bitmap& bitmap = *dc->target;
  if (!OnBitmap(&bitmap, x, y)) return CLR_INVALID;
  bitmap.Row<std::uint32_t>(y)[x] = Rgb32FromColor(color);
  return color & 0x00FFFFFF;
}

COLORREF GetPixel(HDC dc, int x, int y) {
  if (!dc || !OnBitmap(dc->target, x, y)) return CLR_INVALID;
  const Bitmap& bitmap = *dc->target;
  if (bitmap.bits_per_pixel == 24) return ColorFromRgb32(bitmap.Row<std::uint32_t>(y)[x]);
  return ColorFromRgb32(Rgb32FromRgb555(bitmap.Row<std::uint16_t>(y)[x]));
}

}  // namespace platform
