// Coverage masks of cell fonts' glyphs. Qt renders each glyph once per font shape; text then
// writes the freshly whitened box through a coverage-to-colour table instead of blending
// through a painter on every line.
#pragma once

#include <QRawFont>
#include <QRect>
#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "platform/gdi/gdi_objects.h"

namespace platform {

// One character's coverage (0 none, 255 full) over the rows [top, top + height) of its line
// box and the columns [left, left + width) from its cell's left edge. Empty when it draws
// nothing.
struct GlyphMask {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> coverage;  // row by row
  // Per row, the columns [begin, end) outside which the coverage is 0.
  std::vector<std::pair<std::uint16_t, std::uint16_t>> ink;
  bool in_cell = true;  // no ink left or right of the character's own cell
};

// The masks of one font shape (face, em, cell width, antialiasing), rendered on first use.
class GlyphMasks {
 public:
  GlyphMasks(const Font& font, bool antialiased);
  const GlyphMask& ForByte(unsigned char byte);

 private:
  QRawFont raw_;
  bool antialiased_;
  int cell_;
  int ascent_;
  int box_height_;
  int margin_;  // room either side of the cell for ink that reaches past it
  std::array<std::unique_ptr<GlyphMask>, 256> masks_;
};

// The masks shared by every cell font of font's shape; null for a stock font and for the
// largest ems.
std::shared_ptr<GlyphMasks> GlyphMasksFor(const Font& font, bool antialiased);

// Whether the masks of font give Qt's own pixels wherever a glyph lies. Where they do not, Qt
// draws the glyphs and the masks tell only how far each one's ink reaches.
bool MasksMatchQt(const Font& font);

// The glyphs of the cells of bytes that meet visible (inside the bitmap, already white),
// glyph i at x + i * cell width with its box's top at y, in colour.
void DrawMaskedCells(Bitmap& bitmap, GlyphMasks& masks, const QRect& visible, std::int64_t x,
                     std::int64_t y, int cell_width, const unsigned char* bytes, int length,
                     COLORREF colour);

}  // namespace platform
