// What stands behind HDC, HBITMAP and HFONT, shared by the files of the drawing surfaces.
// Platform-internal: system code sees only the opaque handles of platform/gdi.h.
#pragma once

#include <QFont>
#include <QImage>
#include <QRawFont>
#include <QRect>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/gdi.h"
#include "platform/gdi/gdi_backend.h"

namespace platform {

// Placement arithmetic in 64 bits, so that the product of two 32-bit values cannot overflow.
using Wide = std::int64_t;

// Largest pixel storage of one bitmap or raster surface.
constexpr std::uint64_t kMaxPixelBytes = 256ull << 20;

// Pixels of a 16-bit (RGB555 words) or 24-bit (0xFFRRGGBB words, Qt's opaque RGB32) bitmap,
// top row first. The storage is shared with `image`, and with any copy of it, so it stays
// valid while any of them lives; `bits` stays valid for the bitmap's whole life.
struct Bitmap {
  int width = 0;
  int height = 0;
  int bits_per_pixel = 24;
  std::uint8_t* bits = nullptr;
  std::ptrdiff_t stride = 0;
  QImage image;
  std::shared_ptr<std::uint8_t[]> storage;
  Surface* selected_into = nullptr;
  Surface* owner = nullptr;  // the surface whose own bitmap this is (never deleted apart)
  // Rows that are white but whose pixels are not written yet: a white fill of whole rows only
  // marks them, and their white is written when their pixels are first used, so that a page
  // is not written twice where it is drawn on. One flag a row; empty while none ever was.
  std::vector<std::uint8_t> unwritten;
  int unwritten_rows = 0;

  template <typename Pixel>
  Pixel* Row(int y) const {
    return reinterpret_cast<Pixel*>(bits + stride * y);
  }
};

// Before pixels of rows [top, bottom] are read or partly written: their white is written.
void WriteUnwrittenRows(Bitmap& bitmap, int top, int bottom);
inline void WriteUnwrittenWhite(Bitmap& bitmap, int top, int bottom) {
  if (bitmap.unwritten_rows > 0) [[unlikely]]
    WriteUnwrittenRows(bitmap, top, bottom);
}
inline void WriteUnwrittenWhite(Bitmap& bitmap) {
  WriteUnwrittenWhite(bitmap, 0, bitmap.height - 1);
}
// The same for row y, tested inline: single pixels go through here.
inline void WriteUnwrittenRow(Bitmap& bitmap, int y) {
  if (bitmap.unwritten_rows > 0 && bitmap.unwritten[y]) [[unlikely]]
    WriteUnwrittenRows(bitmap, y, y);
}
// Before columns [x0, x1) of row y are written: the white of the rest of the row is written,
// and that of those columns need never be.
void WriteRowAround(Bitmap& bitmap, int y, int x0, int x1);
inline void WillWriteRowPart(Bitmap& bitmap, int y, int x0, int x1) {
  if (bitmap.unwritten_rows > 0 && bitmap.unwritten[y]) [[unlikely]]
    WriteRowAround(bitmap, y, x0, x1);
}

// A bitmap of undefined contents, or null when the size is refused (not positive, over
// kMaxPixelBytes) or memory is short.
std::unique_ptr<Bitmap> AllocateBitmap(int width, int height, int bits_per_pixel);
// The same, white.
std::unique_ptr<Bitmap> MakeBitmap(int width, int height, int bits_per_pixel);

class GlyphMasks;

struct Font {
  QFont font;
  QRawFont smooth;     // cell fonts only: glyphs for antialiased surfaces
  QRawFont sharp;      // cell fonts only: glyphs for two-colour surfaces
  int stock_id = 0;    // SYSTEM_FIXED_FONT or DEFAULT_GUI_FONT; 0 for a CreateFontA font
  int cell_width = 0;  // CreateFontA fonts: every character's advance
  int em = 0;
  int ascent = 0;
  int descent = 0;
  int average_width = 0;
  int max_width = 0;
  int selections = 0;  // surfaces that have it selected
  // Cell fonts: glyph masks for two-colour [0] and antialiased [1] surfaces, taken on first
  // use; null while unused.
  std::shared_ptr<GlyphMasks> masks[2];
};

Font* StockFont(int stock_id);  // null for any other id, or without the Qt application

// Fonts and text need the Qt application; without one they refuse.
bool HaveGuiApplication();

enum class SurfaceKind { Screen, Raster, Memory, Printer };

// A printer surface's document side (platform/printer/printer_state.h); released by its own file,
// so that the files of the other surfaces need not know it.
struct PrinterState;
struct PrinterStateDeleter {
  void operator()(PrinterState* state) const;
};

struct Surface {
  SurfaceKind kind = SurfaceKind::Raster;
  std::unique_ptr<SurfaceBackend> backend;  // how the operations draw on it; never null
  SurfaceParams caps;
  std::unique_ptr<Bitmap> own;  // a raster's pixels; a memory surface's 1 x 1 bitmap
  Bitmap* target = nullptr;     // where drawing lands; null on the screen and on printers
  std::unique_ptr<PrinterState, PrinterStateDeleter> printer;  // printers only
  Font* font = nullptr;  // null until one is selected: the stock fixed font
  COLORREF text_color = RGB(0, 0, 0);
  std::function<void(const QRect&)> on_change;
  // The bitmap that SetPixel stores into by itself, without the call through the backend, as
  // the backend's PlainTarget says; SetPixel runs once per image pixel. UpdatePlain keeps it
  // whenever the backend, the target or the change hook changes.
  Bitmap* plain_target = nullptr;
};

inline void UpdatePlain(Surface* dc) { dc->plain_target = dc->backend->PlainTarget(*dc); }

// The font that text on dc is drawn in: the one selected, else the stock fixed font (null
// without the Qt application).
Font* CurrentFont(Surface* dc);

// Tells the surface's change hook, if any, that rect may have changed.
inline void NotifyChange(Surface* dc, const QRect& rect) {
  if (dc->on_change && !rect.isEmpty()) dc->on_change(rect);
}

// --- pixel words ---

// 24-bit words carry an opaque alpha byte, as Qt's RGB32 defines them; colours never do.
constexpr std::uint32_t kOpaque = 0xFF000000u;

inline std::uint32_t Rgb32FromColor(COLORREF c) {
  return kOpaque | ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
}
inline COLORREF ColorFromRgb32(std::uint32_t p) {
  return ((p >> 16) & 0xFFu) | (p & 0xFF00u) | ((p & 0xFFu) << 16);
}
inline std::uint16_t Rgb555FromColor(COLORREF c) {
  return static_cast<std::uint16_t>(((c & 0xF8u) << 7) | ((c >> 6) & 0x3E0u) | ((c >> 19) & 0x1Fu));
}
// Five bits widen by repeating their top bits, so 31 becomes 255 and 0 stays 0.
inline std::uint32_t Widen5(std::uint32_t c) { return (c << 3) | (c >> 2); }
inline std::uint32_t Rgb32FromRgb555(std::uint16_t p) {
  return kOpaque | (Widen5((p >> 10) & 0x1Fu) << 16) | (Widen5((p >> 5) & 0x1Fu) << 8) |
         Widen5(p & 0x1Fu);
}
inline std::uint16_t Rgb555FromRgb32(std::uint32_t p) {
  return static_cast<std::uint16_t>(((p >> 9) & 0x7C00u) | ((p >> 6) & 0x3E0u) |
                                    ((p >> 3) & 0x1Fu));
}

constexpr std::uint32_t kWhite32 = 0xFFFFFFFF;
constexpr std::uint16_t kWhite555 = 0x7FFF;

// Fills the part of rect that lies on the bitmap with white.
void FillWhite(Bitmap& bitmap, const QRect& rect);

// Copies one row of bytes to out; a long row bypasses the cache. EndRowWrites follows the
// last row of a drawing, before anything reads what it wrote.
void WriteRow(void* out, const void* row, std::size_t bytes);
void EndRowWrites();
// Fills bytes of out (even, from an even address) with word; a long run bypasses the cache
// and is finished before it returns.
void WriteWords(void* out, std::uint16_t word, std::size_t bytes);

// The part of the w x h rectangle at (x, y) that lies on the bitmap; 64-bit, so that no
// corner overflows.
QRect ClipToBitmap(const Bitmap& bitmap, Wide x, Wide y, Wide w, Wide h);

}  // namespace platform
