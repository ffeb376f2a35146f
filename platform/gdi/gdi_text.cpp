// Text: an opaque white box, then the glyphs in the text colour with the baseline at the
// font's ascent below the given top. Cell fonts place glyph i at x + i * cell width.
#include <QGlyphRun>
#include <QPainter>
#include <algorithm>
#include <limits>
#include <vector>

#include "platform/gdi/cp1252.h"
#include "platform/gdi/gdi_glyphs.h"
#include "platform/gdi/gdi_objects.h"

namespace platform {

namespace {

bool TwoColour(const Surface* dc) { return dc->caps.num_colors == 2; }

// A painter on the bitmap's own storage (never on a copy), limited to box.
struct BoxPainter {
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

// Glyph runs of one line, each drawn by Qt with its own painter call.
struct Runs {
  QList<quint32> glyphs;
  QList<QPointF> positions;
  QList<qsizetype> starts;  // where each run begins in glyphs
};

// Qt fills a large run as one outline, and its rasteriser's work on a scan line grows with the
// square of the glyphs on it. Glyphs whose ink cannot meet (a pixel of margin either side of
// what the masks saw, for the outline's shifts with its position) come out the same apart, so
// each run holds only glyphs that may touch; without masks the line is one run.
Runs SplitIntoRuns(GlyphMasks* masks, const QList<quint32>& glyphs, const QList<QPointF>& positions,
                   const std::vector<unsigned char>& bytes) {
  Runs runs;
  Wide reach = std::numeric_limits<Wide>::min();  // right of the current run's ink and margin
  for (qsizetype i = 0; i < glyphs.size(); ++i) {
    const GlyphMask* mask = masks ? &masks->ForByte(bytes[i]) : nullptr;
    if (mask && mask->width == 0) continue;  // an outline without ink adds nothing
    const Wide left = mask ? Wide(positions[i].x()) + mask->left - 1 : reach;
    if (runs.starts.isEmpty() || left >= reach) runs.starts.append(runs.glyphs.size());
    runs.glyphs.append(glyphs[i]);
    runs.positions.append(positions[i]);
    if (mask) reach = std::max(reach, left + mask->width + 2);
  }
  return runs;
}

// The glyphs of the cells whose box meets the visible part of the line.
void DrawCells(Surface* dc, const Font& font, GlyphMasks* masks, const QRect& visible, Wide x,
               Wide baseline, const unsigned char* bytes, int length) {
  const Wide w = font.cell_width;
  const Wide first = std::max<Wide>(0, (visible.left() - x) / w);
  const Wide last = std::min<Wide>(length, (Wide{visible.right()} - x) / w + 1);
  QString characters;
  QList<QPointF> positions;
  std::vector<unsigned char> drawn;
  for (Wide i = first; i < last; ++i) {
    const char16_t code = Cp1252ToUnicode(bytes[i]);
    if (code < 0x20 || code == 0x7F) continue;  // undefined bytes and controls draw nothing
    characters += QChar(code);
    positions.append(QPointF(qreal(i * w), 0));
    drawn.push_back(bytes[i]);
  }
  const QRawFont& raw = TwoColour(dc) ? font.sharp : font.smooth;
  const QList<quint32> glyphs = raw.glyphIndexesForString(characters);
  if (glyphs.isEmpty() || glyphs.size() != positions.size()) return;
  const Runs runs = SplitIntoRuns(masks, glyphs, positions, drawn);
  BoxPainter box(dc, visible);
  for (qsizetype r = 0; r < runs.starts.size(); ++r) {
    const qsizetype begin = runs.starts[r];
    const qsizetype end = r + 1 < runs.starts.size() ? runs.starts[r + 1] : runs.glyphs.size();
    QGlyphRun run;
    run.setRawFont(raw);
    run.setGlyphIndexes(runs.glyphs.mid(begin, end - begin));
    run.setPositions(runs.positions.mid(begin, end - begin));
    box.painter.drawGlyphRun(QPointF(qreal(x), qreal(baseline)), run);
  }
}

// The cell font's masks for dc's kind of surface, or null for the largest ems.
GlyphMasks* MasksFor(const Surface* dc, Font& font) {
  const int smooth = TwoColour(dc) ? 0 : 1;
  if (!font.masks_taken[smooth]) {
    font.masks[smooth] = GlyphMasksFor(font, smooth == 1);
    font.masks_taken[smooth] = true;
  }
  return font.masks[smooth].get();
}

void DrawNatural(Surface* dc, const Font& font, const QRect& visible, Wide x, Wide baseline,
                 const QString& text) {
  BoxPainter box(dc, visible);
  QFont qfont = font.font;
  if (TwoColour(dc)) qfont.setStyleStrategy(QFont::NoAntialias);
  box.painter.setFont(qfont);
  box.painter.drawText(QPointF(qreal(x), qreal(baseline)), text);
}

}  // namespace

COLORREF SurfaceBackend::SetTextColor(Surface* dc, COLORREF color) {
  const COLORREF previous = dc->text_color;
  dc->text_color = color & 0x00FFFFFF;
  return previous;
}

COLORREF SetTextColor(HDC dc, COLORREF color) {
  if (!dc) return CLR_INVALID;
  return dc->backend->SetTextColor(dc, color);
}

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
  Wide width = Wide{font.cell_width} * length;
  if (font.stock_id) {
    natural = DecodeUtf8OrCp1252(text, length);
    width = QFontMetrics(font.font).horizontalAdvance(natural);
  }
  const QRect visible = ClipToBitmap(*dc->target, x, y, width, height);
  if (visible.isEmpty()) return;
  FillWhite(*dc->target, visible);
  WriteUnwrittenWhite(*dc->target, visible.top(), visible.bottom());
  if (font.stock_id) {
    DrawNatural(dc, font, visible, x, baseline, natural);
  } else if (GlyphMasks* masks = MasksFor(dc, font); masks && MasksMatchQt(font)) {
    DrawMaskedCells(*dc->target, *masks, visible, x, y, font.cell_width, bytes, length,
                    dc->text_color);
  } else {
    DrawCells(dc, font, masks, visible, x, baseline, bytes, length);
  }
  NotifyChange(dc, visible);
}

BOOL TextOutA(HDC dc, int x, int y, const char* text, int length) {
  if (!dc || !text || length < 0) return FALSE;
  Font* font = CurrentFont(dc);
  if (!font) return FALSE;
  dc->backend->TextOut(dc, *font, x, y, text, length);
  return TRUE;
}

}  // namespace platform
