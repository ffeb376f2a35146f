// The printer branch of the drawing operations: white fills, image copies, single pixels and
// text, drawn through the page's painter. Images are stored as their pixels, never smoothed
// and never recompressed lossily; text stays text in the selected font.
#include <QFontMetrics>
#include <QGlyphRun>
#include <QImage>
#include <QRectF>

#include "platform/cp1252.h"
#include "platform/printer_paint.h"
#include "platform/printer_state.h"

namespace platform {

namespace {

QColor ColorOf(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }

// 64-bit corners, so that no rectangle overflows.
QRectF RectOf(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h) {
  return QRectF(qreal(x), qreal(y), qreal(w), qreal(h));
}

// A cell font's characters at x + i * cell width on the baseline; controls and the bytes the
// code page leaves undefined draw nothing.
void DrawCells(QPainter& painter, const Font& font, qreal x, qreal baseline,
               const unsigned char* bytes, int length) {
  QString characters;
  QList<QPointF> positions;
  for (int i = 0; i < length; ++i) {
    const char16_t code = Cp1252ToUnicode(bytes[i]);
    if (code < 0x20 || code == 0x7F) continue;
    characters += QChar(code);
    positions.append(QPointF(qreal(i) * font.cell_width, 0));
  }
  const QList<quint32> glyphs = font.smooth.glyphIndexesForString(characters);
  if (glyphs.isEmpty() || glyphs.size() != positions.size()) return;
  QGlyphRun run;
  run.setRawFont(font.smooth);
  run.setGlyphIndexes(glyphs);
  run.setPositions(positions);
  painter.drawGlyphRun(QPointF(x, baseline), run);
}

}  // namespace

void PrinterFillWhite(Surface* dc, int x, int y, int w, int h) {
  QPainter* painter = PagePainter(dc);
  if (!painter || w <= 0 || h <= 0) return;
  painter->fillRect(RectOf(x, y, w, h), Qt::white);
}

void PrinterCopy(Surface* dc, int x, int y, int w, int h, const Surface* src, int sx, int sy,
                 int sw, int sh) {
  QPainter* painter = PagePainter(dc);
  if (!painter || !src->target || w <= 0 || h <= 0 || sw <= 0 || sh <= 0) return;
  const QRect source = ClipToBitmap(*src->target, sx, sy, sw, sh);
  if (source.isEmpty()) return;
  const qreal kx = qreal(w) / sw;
  const qreal ky = qreal(h) / sh;
  const QRectF target(x + (source.x() - sx) * kx, y + (source.y() - sy) * ky,
                      source.width() * kx, source.height() * ky);
  // A copy, since the bitmap changes after the call while the PDF engine may still hold it.
  const QImage pixels = src->target->image.copy(source).convertToFormat(QImage::Format_RGB32);
  painter->drawImage(target, pixels, QRectF(pixels.rect()));
}

COLORREF PrinterSetPixel(Surface* dc, int x, int y, COLORREF color) {
  QPainter* painter = PagePainter(dc);
  if (!painter) return CLR_INVALID;
  painter->fillRect(RectOf(x, y, 1, 1), ColorOf(color));
  return color & 0x00FFFFFF;
}

void PrinterTextOut(Surface* dc, const Font& font, int x, int y, const char* text, int length) {
  QPainter* painter = PagePainter(dc);
  if (!painter || length <= 0) return;
  const std::int64_t height = font.ascent + font.descent;
  const qreal baseline = qreal(y) + font.ascent;
  painter->setPen(ColorOf(dc->text_color));
  if (font.stock_id) {
    const QString natural = DecodeUtf8OrCp1252(text, length);
    painter->setFont(font.font);
    const int width = QFontMetrics(font.font).horizontalAdvance(natural);
    painter->fillRect(RectOf(x, y, width, height), Qt::white);
    painter->drawText(QPointF(x, baseline), natural);
    return;
  }
  painter->fillRect(RectOf(x, y, std::int64_t{font.cell_width} * length, height), Qt::white);
  DrawCells(*painter, font, x, baseline, reinterpret_cast<const unsigned char*>(text), length);
}

}  // namespace platform
