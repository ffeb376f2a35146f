// Drawing on a printer surface: the printer branch of the operations of platform/gdi.h. Each
// draws through the open page's painter in device pixels, and does nothing outside a page.
#pragma once

#include "platform/gdi/gdi_objects.h"

namespace platform {

void PrinterFillWhite(Surface* dc, int x, int y, int w, int h);
// The part of the source rectangle that lies on src's bitmap, scaled into the destination
// rectangle as it would be there, never smoothed. Only what can show on the paper is stored,
// and a copy that shrinks stores the device pixels a raster surface would draw, so an image
// never takes more room in the page than the paper's pixels. Throws std::bad_alloc, having
// drawn nothing, when memory is short for the image.
void PrinterCopy(Surface* dc, int x, int y, int w, int h, const Surface* src, int sx, int sy,
                 int sw, int sh);
COLORREF PrinterSetPixel(Surface* dc, int x, int y, COLORREF color);
// An opaque white box, then the text: a cell font's characters at x + i * cell width.
void PrinterTextOut(Surface* dc, const Font& font, int x, int y, const char* text, int length);

}  // namespace platform
