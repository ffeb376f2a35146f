// Coverage masks of cell fonts' glyphs, every em. Qt renders each glyph once per font shape;
// text then writes the freshly whitened box through a coverage-to-colour table instead of
// blending through a painter on every line.
#pragma once

#include <QRawFont>
#include <QRect>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "platform/gdi/gdi_objects.h"

namespace platform {

// The masks one font shape keeps at once; past it the others are forgotten and rendered again
// when next drawn, so that large ems cannot fill memory with glyphs.
constexpr std::size_t kMaxMaskBytes = std::size_t{16} << 20;

// One character's coverage (0 none, 255 full; a coverage level is one step of it) over the rows
// [top, top + height) of its line box and the columns [left, left + width) from its cell's left
// edge. Empty when it draws nothing.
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
  // Valid until the next call; throws std::bad_alloc when memory is short for the rendering.
  const GlyphMask& ForByte(unsigned char byte);
  // Held by the masks: at most kMaxMaskBytes, or one mask's when it alone is larger.
  std::size_t bytes() const { return bytes_; }

 private:
  std::unique_ptr<GlyphMask> Render(unsigned char byte) const;

  QRawFont raw_;
  bool antialiased_;
  int cell_;
  int ascent_;
  int box_height_;
  int margin_;  // room either side of the cell for ink that reaches past it
  std::array<std::unique_ptr<GlyphMask>, 256> masks_;
  std::size_t bytes_ = 0;
};

// The masks shared by every cell font of font's shape; null for a stock font.
std::shared_ptr<GlyphMasks> GlyphMasksFor(const Font& font, bool antialiased);

// The glyphs of the cells of bytes that meet visible (inside the bitmap, already white),
// glyph i at x + i * cell width with its box's top at y, in colour. Throws std::bad_alloc when
// memory is short for a glyph's rendering.
void DrawMaskedCells(Bitmap& bitmap, GlyphMasks& masks, const QRect& visible, Wide x, Wide y,
                     int cell_width, const unsigned char* bytes, int length, COLORREF colour);

}  // namespace platform
