// Bitmaps: their storage, DIB sections, and the rule that a bitmap is selected into at most
// one memory surface and cannot be deleted while it is.
#include <cstdlib>

#include "platform/gdi/gdi_objects.h"
#include "platform/gdi/raster_image.h"

namespace platform {

namespace {

void ReleaseStorage(void* info) { delete static_cast<std::shared_ptr<std::uint8_t[]>*>(info); }

// The image keeps its own reference to the storage, so that copies of it outlive the bitmap.
QImage ImageOver(const Bitmap& bitmap) {
  auto* reference = new std::shared_ptr<std::uint8_t[]>(bitmap.storage);
  QImage image(bitmap.bits, bitmap.width, bitmap.height, bitmap.stride,
               bitmap.bits_per_pixel == 16 ? QImage::Format_RGB555 : QImage::Format_RGB32,
               ReleaseStorage, reference);
  if (image.isNull()) delete reference;
  return image;
}

}  // namespace

// Zeroed by the allocator, which costs nothing for pages fresh from the system.
std::unique_ptr<Bitmap> AllocateBitmap(int width, int height, int bits_per_pixel) {
  if (width <= 0 || height <= 0 || (bits_per_pixel != 16 && bits_per_pixel != 24)) {
    return nullptr;
  }
  const std::uint64_t pixel_bytes = bits_per_pixel == 16 ? 2 : 4;
  const std::uint64_t stride = (static_cast<std::uint64_t>(width) * pixel_bytes + 3) & ~3ull;
  if (stride > kMaxPixelBytes || static_cast<std::uint64_t>(height) > kMaxPixelBytes / stride) {
    return nullptr;
  }
  auto bitmap = std::make_unique<Bitmap>();
  bitmap->storage.reset(static_cast<std::uint8_t*>(std::calloc(stride * height, 1)), std::free);
  if (!bitmap->storage) return nullptr;
  bitmap->width = width;
  bitmap->height = height;
  bitmap->bits_per_pixel = bits_per_pixel;
  bitmap->bits = bitmap->storage.get();
  bitmap->stride = static_cast<std::ptrdiff_t>(stride);
  bitmap->image = ImageOver(*bitmap);
  if (bitmap->image.isNull()) return nullptr;
  return bitmap;
}

std::unique_ptr<Bitmap> MakeBitmap(int width, int height, int bits_per_pixel) {
  std::unique_ptr<Bitmap> bitmap = AllocateBitmap(width, height, bits_per_pixel);
  if (bitmap) FillWhite(*bitmap, QRect(0, 0, width, height));
  return bitmap;
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFOHEADER* header, UINT usage) {
  if (!header || usage != DIB_RGB_COLORS || header->biCompression != BI_RGB ||
      header->biPlanes != 1) {
    return nullptr;
  }
  return AllocateBitmap(header->biWidth, header->biHeight, header->biBitCount).release();
}

HBITMAP SelectObject(HDC dc, HBITMAP bitmap) {
  if (!dc || !bitmap || dc->kind != SurfaceKind::Memory) return nullptr;
  if (bitmap->selected_into == dc) return bitmap;
  if (bitmap->selected_into || (bitmap->owner && bitmap->owner != dc)) return nullptr;
  Bitmap* previous = dc->target;
  previous->selected_into = nullptr;
  bitmap->selected_into = dc;
  dc->target = bitmap;
  UpdatePlain(dc);
  return previous;
}

BOOL DeleteObject(HBITMAP bitmap) {
  if (!bitmap || bitmap->selected_into) return FALSE;
  // A surface's own bitmap goes with its surface.
  if (!bitmap->owner) delete bitmap;
  return TRUE;
}

QImage& BitmapImage(HBITMAP bitmap) {
  static QImage none;
  if (!bitmap) return none;
  WriteUnwrittenWhite(*bitmap);  // the image shows every pixel
  return bitmap->image;
}

}  // namespace platform
