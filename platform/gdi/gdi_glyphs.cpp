// Glyph masks of cell fonts, and text drawn through them. A mask is what Qt paints for the
// glyph alone in black on white (255 minus the coverage); the colour of each covered pixel is
// then Qt's own mix of the text colour over what lies beneath, so the pixels come out as a
// painter would leave them. Up to em 64 Qt blits the same rendering of a glyph wherever it
// goes. Above, it fills the outline where it lies, and its fills of one glyph at different
// places differ by up to one step of its 1/64-pixel grid (4 coverage levels); a mask is its
// fill at one place.
#include "platform/gdi/gdi_glyphs.h"

#include <QGlyphRun>
#include <QPainter>
#include <algorithm>
#include <limits>
#include <map>
#include <new>
#include <utility>

#include "platform/gdi/cp1252.h"

namespace platform {

namespace {

// Font shapes kept at once; a page uses one or two.
constexpr std::size_t kMaxShapes = 16;

// x * a / 255, rounded as Qt's raster blending rounds.
inline std::uint32_t Scale(std::uint32_t x, std::uint32_t a) {
  const std::uint32_t t = x * a;
  return (t + (t >> 8) + 0x80) >> 8;
}

// ink over under at coverage a: Qt's source-over of the pen, each term rounded on its own.
inline std::uint32_t Mix(std::uint32_t ink, std::uint32_t under, std::uint32_t a) {
  return Scale(ink, a) + Scale(under, 255 - a);
}

// The text colour over the pixels of one depth: a table for the white box, a mix elsewhere
// (where a neighbour's glyph already reached).
struct Ink32 {
  using Pixel = std::uint32_t;
  static constexpr Pixel kWhite = kWhite32;
  explicit Ink32(COLORREF c) : r(GetRValue(c)), g(GetGValue(c)), b(GetBValue(c)) {
    for (std::uint32_t a = 0; a < 256; ++a) over_white[a] = Blend(kWhite, a);
  }
  Pixel Blend(Pixel under, std::uint32_t a) const {
    return kOpaque | (Mix(r, (under >> 16) & 0xFF, a) << 16) |
           (Mix(g, (under >> 8) & 0xFF, a) << 8) | Mix(b, under & 0xFF, a);
  }
  std::uint32_t r, g, b;
  std::array<Pixel, 256> over_white;
};

struct Ink16 {
  using Pixel = std::uint16_t;
  static constexpr Pixel kWhite = kWhite555;
  explicit Ink16(COLORREF c) : wide(c) {
    for (std::uint32_t a = 0; a < 256; ++a) over_white[a] = Blend(kWhite, a);
  }
  Pixel Blend(Pixel under, std::uint32_t a) const {
    return Rgb555FromRgb32(wide.Blend(Rgb32FromRgb555(under), a));
  }
  Ink32 wide;
  std::array<Pixel, 256> over_white;
};

// The part of the mask at (left, top) that lies in visible, in bitmap and mask coordinates.
struct MaskPart {
  Wide x0, x1, y0, y1;
  bool empty() const { return x0 >= x1 || y0 >= y1; }
};

MaskPart Part(const GlyphMask& mask, const QRect& visible, Wide left, Wide top) {
  return {std::max<Wide>(left, visible.left()),
          std::min<Wide>(left + mask.width, Wide{visible.right()} + 1),
          std::max<Wide>(top, visible.top()),
          std::min<Wide>(top + mask.height, Wide{visible.bottom()} + 1)};
}

// Each row only over its inked columns. Where no other glyph reached (on_white), every pixel
// under the ink is the box's white and the table alone gives its colour; glyphs that reach
// into a neighbour's cell mix over whatever an earlier one left.
template <typename Ink>
void DrawMask(Bitmap& bitmap, const Ink& ink, const GlyphMask& mask, const QRect& visible,
              Wide left, Wide top, bool on_white) {
  const MaskPart part = Part(mask, visible, left, top);
  if (part.empty()) return;
  for (Wide y = part.y0; y < part.y1; ++y) {
    const auto [begin, end] = mask.ink[y - top];
    const Wide x0 = std::max<Wide>(part.x0, left + begin);
    const Wide x1 = std::min<Wide>(part.x1, left + end);
    const std::uint8_t* coverage = mask.coverage.data() + (y - top) * mask.width - left;
    typename Ink::Pixel* out = bitmap.Row<typename Ink::Pixel>(static_cast<int>(y));
    if (on_white) {
      for (Wide x = x0; x < x1; ++x) out[x] = ink.over_white[coverage[x]];
      continue;
    }
    for (Wide x = x0; x < x1; ++x) {
      const std::uint32_t a = coverage[x];
      if (a != 0) out[x] = out[x] == Ink::kWhite ? ink.over_white[a] : ink.Blend(out[x], a);
    }
  }
}

template <typename Ink>
void DrawCells(Bitmap& bitmap, GlyphMasks& masks, const QRect& visible, Wide x, Wide y, Wide w,
               const unsigned char* bytes, int length, COLORREF colour) {
  const Ink ink(colour);
  const Wide first = std::max<Wide>(0, (visible.left() - x) / w);
  const Wide last = std::min<Wide>(length, (Wide{visible.right()} - x) / w + 1);
  Wide reach = std::numeric_limits<Wide>::min();  // right of every earlier glyph's ink
  for (Wide i = first; i < last; ++i) {
    const GlyphMask& mask = masks.ForByte(bytes[i]);
    if (mask.width == 0) continue;
    const Wide left = x + i * w + mask.left;
    DrawMask(bitmap, ink, mask, visible, left, y + mask.top, mask.in_cell && left >= reach);
    reach = std::max(reach, left + mask.width);
  }
}

// The inked part of a black-on-white rendering, as coverage.
std::unique_ptr<GlyphMask> Crop(const QImage& image, int origin_x, int cell) {
  auto mask = std::make_unique<GlyphMask>();
  QRect ink;
  for (int y = 0; y < image.height(); ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(image.constScanLine(y));
    int first = 0;
    int last = image.width();
    while (first < last && (row[first] & 0xFF) == 0xFF) ++first;
    while (last > first && (row[last - 1] & 0xFF) == 0xFF) --last;
    if (first < last) ink |= QRect(first, y, last - first, 1);
  }
  if (ink.isEmpty()) return mask;
  mask->left = ink.left() - origin_x;
  mask->top = ink.top();
  mask->width = ink.width();
  mask->height = ink.height();
  mask->coverage.reserve(std::size_t(ink.width()) * ink.height());
  for (int y = ink.top(); y <= ink.bottom(); ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(image.constScanLine(y));
    for (int x = ink.left(); x <= ink.right(); ++x) {
      mask->coverage.push_back(static_cast<std::uint8_t>(255 - (row[x] & 0xFF)));
    }
  }
  for (int y = 0; y < mask->height; ++y) {
    const std::uint8_t* row = mask->coverage.data() + std::size_t(y) * mask->width;
    int begin = 0;
    int end = mask->width;
    while (begin < end && row[begin] == 0) ++begin;
    while (end > begin && row[end - 1] == 0) --end;
    mask->ink.emplace_back(begin, end);
  }
  mask->in_cell = mask->left >= 0 && mask->left + mask->width <= cell;
  return mask;
}

std::size_t BytesOf(const GlyphMask& mask) {
  return sizeof mask + mask.coverage.size() + mask.ink.size() * sizeof mask.ink[0];
}

}  // namespace

GlyphMasks::GlyphMasks(const Font& font, bool antialiased)
    : raw_(antialiased ? font.smooth : font.sharp),
      antialiased_(antialiased),
      cell_(font.cell_width),
      ascent_(font.ascent),
      box_height_(font.ascent + font.descent),
      margin_(font.em) {}

const GlyphMask& GlyphMasks::ForByte(unsigned char byte) {
  if (masks_[byte]) return *masks_[byte];
  std::unique_ptr<GlyphMask> mask = Render(byte);
  const std::size_t size = BytesOf(*mask);
  if (bytes_ + size > kMaxMaskBytes) {
    for (std::unique_ptr<GlyphMask>& held : masks_) held.reset();
    bytes_ = 0;
  }
  bytes_ += size;
  masks_[byte] = std::move(mask);
  return *masks_[byte];
}

std::unique_ptr<GlyphMask> GlyphMasks::Render(unsigned char byte) const {
  const char16_t code = Cp1252ToUnicode(byte);
  // Undefined bytes and controls draw nothing.
  if (code < 0x20 || code == 0x7F) return std::make_unique<GlyphMask>();
  const QList<quint32> glyphs = raw_.glyphIndexesForString(QString(QChar(code)));
  if (glyphs.size() != 1 || box_height_ <= 0) return std::make_unique<GlyphMask>();
  QImage scratch(cell_ + 2 * margin_, box_height_, QImage::Format_RGB32);
  if (scratch.isNull()) throw std::bad_alloc();
  scratch.fill(Qt::white);
  QGlyphRun run;
  run.setRawFont(raw_);
  run.setGlyphIndexes(glyphs);
  run.setPositions({QPointF(0, 0)});
  {
    QPainter painter(&scratch);
    painter.setRenderHint(QPainter::TextAntialiasing, antialiased_);
    painter.setPen(Qt::black);
    painter.drawGlyphRun(QPointF(margin_, ascent_), run);
  }
  return Crop(scratch, margin_, cell_);
}

std::shared_ptr<GlyphMasks> GlyphMasksFor(const Font& font, bool antialiased) {
  if (font.stock_id) return nullptr;
  using Key = std::pair<QString, bool>;
  // Never destroyed: the raw fonts inside must not outlive the Qt application.
  static auto* const shapes = new std::map<Key, std::shared_ptr<GlyphMasks>>;
  const Key key{font.font.key() + QLatin1Char('/') + QString::number(font.cell_width), antialiased};
  const auto found = shapes->find(key);
  if (found != shapes->end()) return found->second;
  if (shapes->size() >= kMaxShapes) shapes->clear();  // fonts keep the masks they hold
  auto masks = std::make_shared<GlyphMasks>(font, antialiased);
  shapes->emplace(key, masks);
  return masks;
}

void DrawMaskedCells(Bitmap& bitmap, GlyphMasks& masks, const QRect& visible, Wide x, Wide y,
                     int cell_width, const unsigned char* bytes, int length, COLORREF colour) {
  if (bitmap.bits_per_pixel == 16) {
    DrawCells<Ink16>(bitmap, masks, visible, x, y, cell_width, bytes, length, colour);
  } else {
    DrawCells<Ink32>(bitmap, masks, visible, x, y, cell_width, bytes, length, colour);
  }
}

}  // namespace platform
