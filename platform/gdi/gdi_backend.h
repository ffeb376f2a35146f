// The backend of a surface: the drawing and document operations of its kind. The public entries
// of platform/gdi.h and platform/printer.h check the handle and refuse bad arguments, then call
// through the surface's backend, which does the rest; dc is never null. A trace wraps another
// backend (TraceSurface), so no operation asks whether it is traced or what kind it draws on.
// One virtual function per operation, not a table of function pointers: the trace is an object
// that holds its log and the backend it wraps, and owning it is then the surface's only care.
#pragma once

#include "platform/gdi.h"

namespace platform {

struct Bitmap;
struct Font;

class SurfaceBackend {
 public:
  virtual ~SurfaceBackend() = default;

  // A size of 0 or below draws nothing; anything else is clipped to what can show.
  virtual void PatBlt(Surface* dc, int x, int y, int w, int h) = 0;
  // Every backend copies as a stretch of equal sizes; the trace tells the two apart.
  virtual void BitBlt(Surface* dc, int x, int y, int w, int h, const Surface* src, int sx, int sy) {
    StretchBlt(dc, x, y, w, h, src, sx, sy, w, h);
  }
  virtual void StretchBlt(Surface* dc, int x, int y, int w, int h, const Surface* src, int sx,
                          int sy, int sw, int sh) = 0;
  // The colour as stored, or CLR_INVALID where nothing is stored.
  virtual COLORREF SetPixel(Surface* dc, int x, int y, COLORREF color) = 0;
  // A 24-bit bitmap for which SetPixel would do nothing but store the pixel, so that the entry
  // may store it itself, without the call; null when each SetPixel must reach the backend.
  virtual Bitmap* PlainTarget(const Surface&) const { return nullptr; }
  // Stores the colour of later text; the previous one.
  virtual COLORREF SetTextColor(Surface* dc, COLORREF color);
  // font is the one the text is drawn in (CurrentFont); a backend may cache its glyphs in it.
  virtual void TextOut(Surface* dc, Font& font, int x, int y, const char* text, int length) = 0;

  // Documents, with results as platform/printer.h gives them. Only a printer's backend holds
  // them, and their entries refuse other surfaces before the call, so that a trace logs them
  // on printers only; any other backend refuses them too.
  virtual int StartDoc(Surface*, const char*) { return -1; }
  virtual int StartPage(Surface*) { return -1; }
  virtual int EndPage(Surface*) { return -1; }
  virtual int EndDoc(Surface*) { return -1; }
  virtual int AbortDoc(Surface*) { return -1; }
};

// Our own pixel code, for every surface with pixels or none: the screen's, raster surfaces and
// memory surfaces, which draw on their target bitmap (nothing without one).
class RasterBackend final : public SurfaceBackend {
 public:
  void PatBlt(Surface* dc, int x, int y, int w, int h) override;
  void StretchBlt(Surface* dc, int x, int y, int w, int h, const Surface* src, int sx, int sy,
                  int sw, int sh) override;
  COLORREF SetPixel(Surface* dc, int x, int y, COLORREF color) override;
  // The 24-bit target of a surface without a change hook.
  Bitmap* PlainTarget(const Surface& dc) const override;
  void TextOut(Surface* dc, Font& font, int x, int y, const char* text, int length) override;
};

}  // namespace platform
