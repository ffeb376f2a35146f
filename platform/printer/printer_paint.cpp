// The printer backend's drawing: white fills, image copies, single pixels and text, drawn
// through the page's painter. Images are stored as their pixels, never smoothed
// and never recompressed lossily; text stays text in the selected font.
#include <QFontMetrics>
#include <QGlyphRun>
#include <QImage>
#include <QRectF>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "platform/gdi/cp1252.h"
#include "platform/printer/printer_state.h"

namespace platform {

namespace {

QColor ColorOf(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }

// 64-bit corners, so that no rectangle overflows.
QRectF RectOf(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h) {
  return QRectF(qreal(x), qreal(y), qreal(w), qreal(h));
}

// A cell font's characters first to end - 1 at x + i * cell width on the baseline; controls and
// the bytes the code page leaves undefined draw nothing.
void DrawCells(QPainter& painter, const Font& font, qreal x, qreal baseline,
               const unsigned char* bytes, int first, int end) {
  QString characters;
  QList<QPointF> positions;
  for (int i = first; i < end; ++i) {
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

// What Qt's PDF engine holds at once to draw an RGB32 image, in bytes a pixel, besides what the
// document grows by. Measured with Qt 6.4 under address-space limits: images of 0.5 to 16
// million pixels of noise drawn into a file needed 10 to 11; one more covers the heap's slack.
constexpr std::int64_t kPdfEngineBytesPerPixel = 12;

// The most that the engine's deflate makes of an image's RGB bytes, as Qt sizes its buffer.
std::int64_t DeflatedBound(std::int64_t pixels) { return 3 * pixels + 3 * pixels / 100 + 13; }

// Whether the PDF engine can take an image of this many pixels into the document, the document's
// growth included. Asked first because Qt's PDF engine is built without exceptions: a
// std::bad_alloc thrown inside it goes out through drawImage having skipped its clean-up, and
// what it had made stays leaked for as long as the program runs.
bool PdfEngineHasRoom(const PdfDocument& document, std::int64_t pixels) {
  const std::int64_t need =
      kPdfEngineBytesPerPixel * pixels + document.sink.MemoryToWrite(DeflatedBound(pixels));
  void* volatile room = std::malloc(static_cast<std::size_t>(need));
  const bool fits = room != nullptr;
  std::free(room);
  return fits;
}

// The open page if the rectangle can show on its paper, else null: what falls wholly off the
// paper is left out of the page, so that a page holds no more than it can print.
PdfDocument* PageShowing(Surface* dc, std::int64_t x, std::int64_t y, std::int64_t w,
                         std::int64_t h) {
  PdfDocument* page = PageDocument(dc);
  return page && RectOf(x, y, w, h).intersects(page->paper) ? page : nullptr;
}

// One axis of a copy: device_length device pixels from device_start, drawn from source_length
// source pixels from source_start, of which those in [bitmap_start, bitmap_end) lie on the
// bitmap.
struct CopyAxis {
  std::int64_t device_start;
  std::int64_t device_length;
  std::int64_t source_start;
  std::int64_t source_length;
  std::int64_t bitmap_start;
  std::int64_t bitmap_end;
};

// The source pixels of one axis of a copy that can show on the paper, and where they go: the
// first is drawn from device coordinate start, each step device pixels on. A copy that
// enlarges keeps its source pixels, which the page scales; one that shrinks takes one source
// pixel per device pixel, the one the raster surfaces take, so that the page never holds more
// pixels than it can print.
struct ShownPixels {
  std::vector<int> sources;
  qreal start = 0;
  qreal step = 1;
};

ShownPixels ShownEnlarged(const CopyAxis& copy, qreal paper_start, qreal paper_end) {
  ShownPixels shown;
  const qreal scale = qreal(copy.device_length) / qreal(copy.source_length);
  const auto first = std::max<std::int64_t>(
      copy.bitmap_start,
      copy.source_start + std::int64_t(std::floor((paper_start - copy.device_start) / scale)));
  const auto end = std::min<std::int64_t>(
      copy.bitmap_end,
      copy.source_start + std::int64_t(std::ceil((paper_end - copy.device_start) / scale)));
  for (std::int64_t source = first; source < end; ++source) shown.sources.push_back(int(source));
  shown.start = qreal(copy.device_start) + qreal(first - copy.source_start) * scale;
  shown.step = scale;
  return shown;
}

ShownPixels ShownShrunk(const CopyAxis& copy, qreal paper_start, qreal paper_end) {
  ShownPixels shown;
  const auto first =
      std::max<std::int64_t>(0, std::int64_t(std::floor(paper_start - copy.device_start)));
  const auto end = std::min<std::int64_t>(copy.device_length,
                                          std::int64_t(std::ceil(paper_end - copy.device_start)));
  for (std::int64_t pixel = first; pixel < end; ++pixel) {
    const std::int64_t source = copy.source_start + pixel * copy.source_length / copy.device_length;
    if (source < copy.bitmap_start || source >= copy.bitmap_end) continue;
    if (shown.sources.empty()) shown.start = qreal(copy.device_start + pixel);
    shown.sources.push_back(int(source));
  }
  return shown;
}

// The pixels of the copy's axis that show on the paper from paper_start to paper_end. Rounding
// errors can only widen the range, by a pixel that falls off the paper.
ShownPixels ShownOnPaper(const CopyAxis& copy, qreal paper_start, qreal paper_end) {
  return copy.device_length >= copy.source_length ? ShownEnlarged(copy, paper_start, paper_end)
                                                  : ShownShrunk(copy, paper_start, paper_end);
}

bool Consecutive(const std::vector<int>& pixels) {
  return pixels.back() - pixels.front() + 1 == int(pixels.size());
}

// The shown source pixels as an RGB32 image. A run of whole source rows and columns of a 24-bit
// bitmap is a view of its storage, valid while the bitmap lives; the PDF engine reads it within
// the call, and a view made anew for each call is never taken for one it has stored before.
QImage ShownImage(const Bitmap& bitmap, const std::vector<int>& columns,
                  const std::vector<int>& rows) {
  const int width = int(columns.size());
  const int height = int(rows.size());
  if (Consecutive(columns) && Consecutive(rows)) {
    const int depth = bitmap.bits_per_pixel == 16 ? 2 : 4;
    const uchar* first = bitmap.bits + bitmap.stride * rows.front() + depth * columns.front();
    const QImage view(first, width, height, bitmap.stride,
                      depth == 2 ? QImage::Format_RGB555 : QImage::Format_RGB32);
    return view.convertToFormat(QImage::Format_RGB32);
  }
  QImage image(width, height, QImage::Format_RGB32);
  if (image.isNull()) return image;
  for (int j = 0; j < height; ++j) {
    auto* out = reinterpret_cast<std::uint32_t*>(image.scanLine(j));
    if (bitmap.bits_per_pixel == 16) {
      const std::uint16_t* in = bitmap.Row<std::uint16_t>(rows[j]);
      for (int i = 0; i < width; ++i) out[i] = Rgb32FromRgb555(in[columns[i]]);
    } else {
      const std::uint32_t* in = bitmap.Row<std::uint32_t>(rows[j]);
      for (int i = 0; i < width; ++i) out[i] = in[columns[i]];
    }
  }
  return image;
}

}  // namespace

void PrinterBackend::PatBlt(Surface* dc, int x, int y, int w, int h) {
  if (w <= 0 || h <= 0) return;
  if (PdfDocument* page = PageShowing(dc, x, y, w, h))
    page->painter.fillRect(RectOf(x, y, w, h), Qt::white);
}

void PrinterBackend::StretchBlt(Surface* dc, int x, int y, int w, int h, const Surface* src, int sx,
                                int sy, int sw, int sh) {
  PdfDocument* page = PageDocument(dc);
  if (!page || !src->target || w <= 0 || h <= 0 || sw <= 0 || sh <= 0) return;
  Bitmap& bitmap = *src->target;
  const QRect source = ClipToBitmap(bitmap, sx, sy, sw, sh);
  if (source.isEmpty()) return;
  WriteUnwrittenWhite(bitmap, source.top(), source.bottom());
  const ShownPixels across = ShownOnPaper({.device_start = x,
                                           .device_length = w,
                                           .source_start = sx,
                                           .source_length = sw,
                                           .bitmap_start = source.left(),
                                           .bitmap_end = source.right() + 1},
                                          page->paper.left(), page->paper.right());
  const ShownPixels down = ShownOnPaper({.device_start = y,
                                         .device_length = h,
                                         .source_start = sy,
                                         .source_length = sh,
                                         .bitmap_start = source.top(),
                                         .bitmap_end = source.bottom() + 1},
                                        page->paper.top(), page->paper.bottom());
  if (across.sources.empty() || down.sources.empty()) return;
  const QImage pixels = ShownImage(bitmap, across.sources, down.sources);
  if (pixels.isNull() || !PdfEngineHasRoom(*page, std::int64_t{pixels.width()} * pixels.height()))
    throw std::bad_alloc();
  const QRectF target(across.start, down.start, across.step * qreal(across.sources.size()),
                      down.step * qreal(down.sources.size()));
  page->painter.drawImage(target, pixels, QRectF(pixels.rect()));
}

COLORREF PrinterBackend::SetPixel(Surface* dc, int x, int y, COLORREF color) {
  PdfDocument* page = PageShowing(dc, x, y, 1, 1);
  if (!page) return CLR_INVALID;
  page->painter.fillRect(RectOf(x, y, 1, 1), ColorOf(color));
  return color & 0x00FFFFFF;
}

void PrinterBackend::TextOut(Surface* dc, Font& font, int x, int y, const char* text, int length) {
  if (length <= 0) return;
  const std::int64_t height = font.ascent + font.descent;
  const qreal baseline = qreal(y) + font.ascent;
  if (font.stock_id) {
    const QString natural = DecodeUtf8OrCp1252(text, length);
    const int width = QFontMetrics(font.font).horizontalAdvance(natural);
    PdfDocument* page = PageShowing(dc, x, y, width, height);
    if (!page) return;
    page->painter.setPen(ColorOf(dc->text_color));
    page->painter.setFont(font.font);
    page->painter.fillRect(RectOf(x, y, width, height), Qt::white);
    page->painter.drawText(QPointF(x, baseline), natural);
    return;
  }
  const std::int64_t cell = font.cell_width;
  PdfDocument* page = PageShowing(dc, x, y, cell * length, height);
  if (!page) return;
  page->painter.setPen(ColorOf(dc->text_color));
  page->painter.fillRect(RectOf(x, y, cell * length, height), Qt::white);
  // Only the cells that meet the paper get their glyphs.
  const auto first =
      std::max<std::int64_t>(0, std::int64_t(std::floor((page->paper.left() - x) / cell)));
  const auto end =
      std::min<std::int64_t>(length, std::int64_t(std::ceil((page->paper.right() - x) / cell)));
  DrawCells(page->painter, font, x, baseline, reinterpret_cast<const unsigned char*>(text),
            int(first), int(end));
}

}  // namespace platform
