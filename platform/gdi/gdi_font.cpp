// Fonts: fixed-cell fonts made by CreateFontA, the two stock fonts, and their selection.
#include <QFontDatabase>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <algorithm>
#include <cstdlib>
#include <limits>

#include "platform/gdi/gdi_objects.h"

namespace platform {

namespace {

// Larger cells than this are refused rather than rasterised.
constexpr int kMaxFontPixels = 4096;

void TakeMetrics(Font& font) {
  const QFontMetrics metrics(font.font);
  font.ascent = metrics.ascent();
  font.descent = metrics.descent();
  font.average_width = metrics.averageCharWidth();
  font.max_width = metrics.maxWidth();
}

Font* MakeStockFont(int stock_id, QFontDatabase::SystemFont which, int pixel_size) {
  auto* font = new Font;
  font->stock_id = stock_id;
  font->font = QFontDatabase::systemFont(which);
  font->font.setPixelSize(pixel_size);
  font->em = pixel_size;
  TakeMetrics(*font);
  return font;
}

// Takes the font by value, so the style strategy set here stays out of the caller's font.
QRawFont RawFont(QFont font, bool antialiased) {
  if (!antialiased) font.setStyleStrategy(QFont::NoAntialias);
  return QRawFont::fromFont(font);
}

}  // namespace

bool HaveGuiApplication() {
  return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

Font* StockFont(int stock_id) {
  // Comes before the statics, so a call made too early returns null without fixing their values,
  // and a later call can still make them.
  if (!HaveGuiApplication()) return nullptr;
  // Made once and never deleted: surfaces refer to them for the whole run.
  static Font* const fixed = MakeStockFont(SYSTEM_FIXED_FONT, QFontDatabase::FixedFont, 13);
  static Font* const general = MakeStockFont(DEFAULT_GUI_FONT, QFontDatabase::GeneralFont, 12);
  if (stock_id == SYSTEM_FIXED_FONT) return fixed;
  if (stock_id == DEFAULT_GUI_FONT) return general;
  return nullptr;
}

// With no font selected the fixed stock font stands in, which is null while there is no GUI
// application.
Font* CurrentFont(Surface* dc) { return dc->font ? dc->font : StockFont(SYSTEM_FIXED_FONT); }

HFONT CreateFontA(int height, int width, int, int, int, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD,
                  DWORD, DWORD, const char* face_name) {
  // The sign is dropped, so -16 and 16 both give an em of 16. The smallest int has no positive
  // counterpart for std::abs to return, so it becomes 0: refused as a height, taken as the natural
  // width below.
  const int em = height == std::numeric_limits<int>::min() ? 0 : std::abs(height);
  const int cell = width == std::numeric_limits<int>::min() ? 0 : std::abs(width);
  if (!HaveGuiApplication() || em == 0 || em > kMaxFontPixels || cell > kMaxFontPixels) {
    return nullptr;
  }
  auto* font = new Font;
  font->font = QFont(QString::fromLatin1(face_name ? face_name : "Courier New"));
  font->font.setStyleHint(QFont::TypeWriter);
  font->font.setFixedPitch(true);
  font->font.setPixelSize(em);
  font->em = em;
  TakeMetrics(*font);
  const qreal natural = QFontMetricsF(font->font).horizontalAdvance(QLatin1Char('M'));
  font->cell_width = cell ? cell : std::max(1, qRound(natural));
  // Glyphs are placed cell by cell; stretching them as well keeps each inside its cell.
  if (cell && natural > 0) {
    // With a natural M of 8 pixels and a cell of 10, the stretch is 125 percent. The clamp keeps
    // to the range QFont accepts.
    font->font.setStretch(std::clamp(qRound(100.0 * cell / natural), 1, 4000));
  }
  font->average_width = font->cell_width;
  font->max_width = font->cell_width;
  // Both raw fonts are made after the stretch is set, so that they carry it.
  font->smooth = RawFont(font->font, true);
  font->sharp = RawFont(font->font, false);
  return font;
}

HFONT GetStockObject(int stock_font) { return StockFont(stock_font); }

HFONT SelectObject(HDC dc, HFONT font) {
  if (!dc || !font) return nullptr;
  // Gives the stock font when nothing was selected, so the caller has a handle to select back
  // later.
  Font* previous = CurrentFont(dc);
  ++font->selections;
  // Reselecting the current font adds one and takes one, leaving its count as it was.
  if (dc->font) --dc->font->selections;
  dc->font = font;
  return previous;
}

BOOL DeleteObject(HFONT font) {
  if (!font) return FALSE;
  // Reports success but keeps the font, which the statics in StockFont still point to.
  if (font->stock_id) return TRUE;
  if (font->selections > 0) return FALSE;
  delete font;
  return TRUE;
}

}  // namespace platform
