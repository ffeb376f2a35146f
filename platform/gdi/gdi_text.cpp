// Text: an opaque white box, then the glyphs in the text colour with the baseline at the
// font's ascent below the given top. Cell fonts place glyph i at x + i * cell width.
#include <QPainter>

#include "platform/gdi/cp1252.h"
#include "platform/gdi/gdi_glyphs.h"
#include "platform/gdi/gdi_objects.h"

namespace platform {

namespace {

bool TwoColour(const Surface* dc) { return dc->caps.num_colors == 2; }

// A painter on the bitmap's own storage (never on a copy), limited to box.
struct BoxPainter {
  // The image wraps the bitmap's memory without owning it, so the bitmap must outlive this object.
  // The member order matters: image is built before the painter that opens on it, and is destroyed
  // after it.
  BoxPainter(Surface* dc, const QRect& box)
      : image(dc->target->bits, dc->target->width, dc->target->height, dc->target->stride,
              dc->target->bits_per_pixel == 16 ? QImage::Format_RGB555 : QImage::Format_RGB32),
        painter(&image) {
    painter.setClipRect(box);
    painter.setRenderHint(QPainter::TextAntialiasing, !TwoColour(dc));
    const COLORREF c = dc->text_color;
    painter.setPen(QColor(GetRValue(c), GetGValue(c), GetBValue(c)));
  }
  QImage image;
  QPainter painter;
};

// The cell font's masks for dc's kind of surface.
GlyphMasks& MasksFor(const Surface* dc, Font& font) {
  // Slot 0 holds hard-edged masks, slot 1 smoothed ones. Each is built on first use and kept in
  // the font, so later calls with that font reuse it.
  const int smooth = TwoColour(dc) ? 0 : 1;
  if (!font.masks[smooth]) font.masks[smooth] = GlyphMasksFor(font, smooth == 1);
  return *font.masks[smooth];
}

void DrawNatural(Surface* dc, const Font& font, const QRect& visible, Wide x, Wide baseline,
                 const QString& text) {
  BoxPainter box(dc, visible);
  QFont qfont = font.font;
  // Set on a copy, so the shared font keeps its smoothing for other surfaces.
  if (TwoColour(dc)) qfont.setStyleStrategy(QFont::NoAntialias);
  box.painter.setFont(qfont);
  // drawText at a point takes the baseline, not the top of the text.
  box.painter.drawText(QPointF(qreal(x), qreal(baseline)), text);
}

}  // namespace

COLORREF SurfaceBackend::SetTextColor(Surface* dc, COLORREF color) {
  const COLORREF previous = dc->text_color;
  // Only the three colour bytes are kept: 0x12345678 is stored as 0x00345678.
  dc->text_color = color & 0x00FFFFFF;
  return previous;
}

COLORREF SetTextColor(HDC dc, COLORREF color) {
  if (!dc) return CLR_INVALID;
  return dc->backend->SetTextColor(dc, color);
}

// When dc or metrics is null or there is no current font, this returns FALSE and leaves metrics
// untouched.
BOOL GetTextMetricsA(HDC dc, TEXTMETRICA* metrics) {
  const Font* font = dc && metrics ? CurrentFont(dc) : nullptr;
  if (!font) return FALSE;
  metrics->tmHeight = font->ascent + font->descent;
  metrics->tmAscent = font->ascent;
  metrics->tmDescent = font->descent;
  metrics->tmAveCharWidth = font->average_width;
  metrics->tmMaxCharWidth = font->max_width;
  return TRUE;
}

void RasterBackend::TextOut(Surface* dc, Font& font, int x, int y, const char* text, int length) {
  if (length == 0 || !dc->target) return;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  const Wide baseline = Wide{y} + font.ascent;
  const Wide height = font.ascent + font.descent;
  QString natural;
  // Cell fonts take one cell per byte: 80 bytes at a cell width of 12 make a box 960 wide.
  Wide width = Wide{font.cell_width} * length;
  if (font.stock_id) {
    natural = DecodeUtf8OrCp1252(text, length);
    // Stock fonts are measured after decoding, since several UTF-8 bytes can make one character
    // and advances vary.
    width = QFontMetrics(font.font).horizontalAdvance(natural);
  }
  const QRect visible = ClipToBitmap(*dc->target, x, y, width, height);
  // Text wholly outside the bitmap stops here, with nothing filled, drawn or reported.
  if (visible.isEmpty()) return;
  FillWhite(*dc->target, visible);
  // Must come before the glyphs: they are drawn straight into the bitmap's storage, and smoothed
  // edges blend with what is already there.
  WriteUnwrittenWhite(*dc->target, visible.top(), visible.bottom());
  if (font.stock_id) {
    DrawNatural(dc, font, visible, x, baseline, natural);
  } else {
    // Takes the unclipped x and y along with visible, so cells keep their places when the left or
    // top is cut off.
    DrawMaskedCells(*dc->target, MasksFor(dc, font), visible, x, y, font.cell_width, bytes, length,
                    dc->text_color);
  }
  // Reports just the clipped box, which the check above has shown not to be empty, as the change
  // hook is promised.
  NotifyChange(dc, visible);
}

// A length of zero succeeds without drawing on a raster surface, while a negative one fails before
// the backend is reached.
BOOL TextOutA(HDC dc, int x, int y, const char* text, int length) {
  if (!dc || !text || length < 0) return FALSE;
  Font* font = CurrentFont(dc);
  if (!font) return FALSE;
  dc->backend->TextOut(dc, *font, x, y, text, length);
  return TRUE;
}

}  // namespace platform
