// Surfaces: the screen's (capabilities only), raster surfaces of our own making, and memory
// surfaces that draw into the bitmap selected into them.
#include <QBuffer>
#include <QByteArray>
#include <QGuiApplication>
#include <QScreen>

#include "platform/gdi/gdi_objects.h"
#include "platform/gdi/raster_image.h"

namespace platform {

namespace {

// Everything but the size keeps SurfaceParams' own defaults. The size does too unless a
// QGuiApplication is running and has a primary screen, so this also works in a process without a
// GUI.
SurfaceParams ScreenCaps() {
  SurfaceParams caps;
  caps.width = kDefaultDisplayWidth;
  caps.height = kDefaultDisplayHeight;
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      caps.width = screen->size().width();
      caps.height = screen->size().height();
    }
  }
  return caps;
}

// The screen's capabilities are read afresh on each call, so a changed resolution shows up at the
// next query. The reference points into dc, which must not be null.
const SurfaceParams& CapsOf(HDC dc) {
  if (dc->kind == SurfaceKind::Screen) dc->caps = ScreenCaps();
  return dc->caps;
}

// The surface owns this bitmap and also counts as the one it is selected into. UpdatePlain runs
// last, once target is set.
void AdoptOwnBitmap(Surface* dc, std::unique_ptr<Bitmap> bitmap) {
  dc->own = std::move(bitmap);
  dc->own->owner = dc;
  dc->own->selected_into = dc;
  dc->target = dc->own.get();
  UpdatePlain(dc);
}

// A surface of our own pixel code, without pixels until it adopts a bitmap.
Surface* NewRasterSurface(SurfaceKind kind) {
  auto dc = std::make_unique<Surface>();
  dc->kind = kind;
  dc->backend = std::make_unique<RasterBackend>();
  return dc.release();
}

}  // namespace

// Made on the first call and shared from then on. It never adopts a bitmap here, and DeleteDC
// refuses it.
HDC GetScreenDC() {
  static Surface* const screen = NewRasterSurface(SurfaceKind::Screen);
  return screen;
}

// The pixels are made first, so a failure returns null before there is a surface to release.
HDC CreateRasterSurface(const SurfaceParams& params) {
  std::unique_ptr<Bitmap> pixels = MakeBitmap(params.width, params.height, 24);
  if (!pixels) return nullptr;
  Surface* dc = NewRasterSurface(SurfaceKind::Raster);
  dc->caps = params;
  AdoptOwnBitmap(dc, std::move(pixels));
  return dc;
}

// The one-pixel placeholder gives the surface a target from the start. The capabilities are a
// copy: a later change of screen size does not reach this surface.
HDC CreateCompatibleDC(HDC like) {
  std::unique_ptr<Bitmap> placeholder = MakeBitmap(1, 1, 24);
  if (!placeholder) return nullptr;
  Surface* dc = NewRasterSurface(SurfaceKind::Memory);
  dc->caps = like ? CapsOf(like) : ScreenCaps();
  AdoptOwnBitmap(dc, std::move(placeholder));
  return dc;
}

BOOL DeleteDC(HDC dc) {
  if (!dc || dc->kind == SurfaceKind::Screen) return FALSE;
  // A selected bitmap outlives the memory surface; it is only deselected.
  if (dc->target) dc->target->selected_into = nullptr;
  // Gives back this surface's share in the font's selection count; the font itself is not deleted
  // here.
  if (dc->font) --dc->font->selections;
  delete dc;
  return TRUE;
}

int GetDeviceCaps(HDC dc, int index) {
  if (!dc) return 0;
  const SurfaceParams& caps = CapsOf(dc);
  switch (index) {
    case HORZRES:
      return caps.width;
    case VERTRES:
      return caps.height;
    case NUMCOLORS:
      return caps.num_colors;
    case LOGPIXELSX:
      return caps.dpi_x;
    case LOGPIXELSY:
      return caps.dpi_y;
    case PHYSICALOFFSETX:
      return caps.offset_x;
    case PHYSICALOFFSETY:
      return caps.offset_y;
    default:
      return 0;
  }
}

// All calls without a bitmap get the same static empty image, so a caller must not assign to it.
QImage& SurfaceImage(HDC dc) {
  static QImage none;
  if (!dc || !dc->target) return none;
  WriteUnwrittenWhite(*dc->target);  // the image shows every pixel
  return dc->target->image;
}

std::string SurfacePng(HDC dc) {
  QByteArray png;
  QBuffer buffer(&png);
  const QImage& image = SurfaceImage(dc);
  if (image.isNull() || !buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG"))
    return {};
  // Copied by length, so the zero bytes inside a PNG survive.
  return png.toStdString();
}

void SetSurfaceChangeHook(HDC dc, std::function<void(const QRect&)> hook) {
  if (!dc) return;
  dc->on_change = std::move(hook);
  // SetPixelRow's direct path reports no change, so whether the surface is plain is worked out
  // again when a hook comes or goes.
  UpdatePlain(dc);
}

}  // namespace platform
