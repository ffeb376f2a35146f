// The Qt side of the raster surfaces, for the platform layer, the tools and the tests (never
// for system code, which knows surfaces only by their handles).
#pragma once

#include <QImage>
#include <QRect>
#include <functional>

#include "platform/gdi.h"

namespace platform {

// The pixels behind a raster surface, or behind the bitmap selected into a memory surface
// (24-bit surfaces as Format_RGB32 holding 0xFFRRGGBB, 16-bit ones as Format_RGB555). The
// image shares the surface's storage: it shows later drawing, and a copy of it stays valid
// after the surface is gone. An empty image for the screen or a null handle.
QImage& SurfaceImage(HDC dc);
QImage& BitmapImage(HBITMAP bitmap);

// hook is called after every drawing operation on dc with the rectangle it may have changed
// (never an empty one); an empty function removes it.
void SetSurfaceChangeHook(HDC dc, std::function<void(const QRect&)> hook);

}  // namespace platform
