// Text on the drawing surfaces: cell fonts and their metrics, the opaque box, Windows-1252
// bytes, stock fonts with lenient UTF-8, font selection rules and the text trace lines.
#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QPainter>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "platform/gdi.h"
#include "tests/support/platform_internals.h"
#include "tests/support/surfaces.h"

using namespace platform;

namespace {

// Draws text through the GDI calls onto small in-memory surfaces and checks the pixels, metrics,
// return values and trace lines that result. Many of the drawing tests make a cell font, let
// TextFixture select it into a white surface, draw, and read the result back with Inked (is
// anything not white?) or Cut (the exact pixels). DrawWithQt paints the same line independently
// with Qt's glyph runs and serves as the pixel-for-pixel reference. One order holds throughout: a
// font has to be deselected, or its surface deleted, before DeleteObject will accept it.
HFONT CellFont(int height, int width) {
  return CreateFontA(height, width, 0, 0, FW_DONTCARE, 0, 0, 0, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                     CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FIXED_PITCH, "Courier New");
}

// A surface with one font selected, both released at the end.
struct TextFixture {
  TextFixture(int width, int height, HFONT text_font, int num_colors = -1)
      : dc(Raster(width, height, num_colors)), font(text_font) {
    previous = SelectObject(dc, font);
  }
  ~TextFixture() {
    SelectObject(dc, previous);
    DeleteObject(font);
  }
  void Draw(int x, int y, const std::string& text) {
    TextOutA(dc, x, y, text.data(), static_cast<int>(text.size()));
  }
  Dc dc;
  HFONT font;
  HFONT previous = nullptr;
};

void FillWith(HDC dc, int width, int height, COLORREF colour) {
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) SetPixel(dc, x, y, colour);
  }
}

// Anything that is not pure white counts as ink, so this tells glyphs from background only where
// the background or text box is white. QRect's bottom() and right() are the last pixels inside,
// hence the <= in both loops.
bool Inked(HDC dc, const QRect& rect) {
  for (int y = rect.top(); y <= rect.bottom(); ++y) {
    for (int x = rect.left(); x <= rect.right(); ++x) {
      if (GetPixel(dc, x, y) != RGB(255, 255, 255)) return true;
    }
  }
  return false;
}

// The pixels of rect, so two drawings can be compared.
std::vector<COLORREF> Cut(HDC dc, const QRect& rect) {
  // Pixels are listed row by row, so cuts of two equally sized rectangles compare position by
  // position, wherever each one lies.
  std::vector<COLORREF> out;
  for (int y = rect.top(); y <= rect.bottom(); ++y) {
    for (int x = rect.left(); x <= rect.right(); ++x) out.push_back(GetPixel(dc, x, y));
  }
  return out;
}

}  // namespace

// --- cell fonts ---

struct MetricsCase {
  int height, width;
  // An ascent of 0 means that neither ascent nor descent is checked for the case; cell is the
  // expected tmAveCharWidth.
  int tm_height, ascent, descent, cell;
};

// The em alone sets the vertical metrics: with an em of 12 the height stays 14 (10 above the
// baseline, 4 below) whether the cell is 7 or 11 wide. A width of 0 takes the font's own advance,
// 7.19, as a cell of 7.
TEST(CellFont, MetricsComeFromTheEmAndTheCellWidth) {
  const MetricsCase cases[] = {
      {-12, -7, 14, 10, 4, 7},   {12, 7, 14, 10, 4, 7},     // positive values mean the same
      {-12, 0, 14, 10, 4, 7},                               // natural advance, 7.19 pixels
      {-12, -11, 14, 10, 4, 11}, {-50, -30, 57, 0, 0, 30},  // ascent and descent not pinned here
  };
  for (const MetricsCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.height << " x " << c.width);
    TextFixture f(10, 10, CellFont(c.height, c.width));
    TEXTMETRICA m;
    ASSERT_TRUE(GetTextMetricsA(f.dc, &m));
    EXPECT_EQ(m.tmHeight, c.tm_height);
    EXPECT_EQ(m.tmAveCharWidth, c.cell);
    if (c.ascent) {
      EXPECT_EQ(m.tmAscent, c.ascent);
      EXPECT_EQ(m.tmDescent, c.descent);
    }
  }
  // A height of zero and sizes beyond what the fonts support yield no font at all. INT_MIN is the
  // extreme case, since its magnitude does not fit in an int.
  EXPECT_EQ(CellFont(0, 7), nullptr);
  EXPECT_EQ(CellFont(-100000, -7), nullptr);
  EXPECT_EQ(CellFont(INT_MIN, INT_MIN), nullptr);
}

TEST(CellFont, TextFillsItsBoxAndChangesNothingOutside) {
  struct Case {
    int x, y, height, width;
    const char* text;
  } cases[] = {
      {6, 5, -12, -7, "AB"},
      {3, 2, -12, -11, "Wg|"},
      {20, 9, -20, -5, "MMMM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TextFixture f(60, 40, CellFont(c.height, c.width));
    // Red is neither the box's white nor a shade of the black text, so red left inside the box
    // shows a gap in the background, and any other colour outside shows a spill.
    FillWith(f.dc, 60, 40, RGB(255, 0, 0));
    f.Draw(c.x, c.y, c.text);
    TEXTMETRICA m;
    GetTextMetricsA(f.dc, &m);
    // The widths are negative, so negating one gives the cell: "AB" at 7 makes a box 14 wide and
    // 14 high at (6, 5). In the "MMMM" case the 5-pixel cells are much narrower than the glyphs,
    // so the last M has to be cut at the box edge.
    const QRect box(c.x, c.y, -c.width * static_cast<int>(std::string(c.text).size()), m.tmHeight);
    for (int y = 0; y < 40; ++y) {
      for (int x = 0; x < 60; ++x) {
        const COLORREF pixel = GetPixel(f.dc, x, y);
        if (box.contains(x, y)) {
          ASSERT_NE(pixel, RGB(255, 0, 0)) << "background left at " << x << "," << y;
        } else {
          ASSERT_EQ(pixel, RGB(255, 0, 0)) << "drawn outside at " << x << "," << y;
        }
      }
    }
    // A blank white box would pass both checks above; this one demands glyphs in it.
    EXPECT_TRUE(Inked(f.dc, box));
  }
}

TEST(CellFont, EveryCharacterTakesExactlyOneCell) {
  // "AB" at 7 x 12 covers x .. x + 14: A in the first cell, B in the second.
  TextFixture ab(40, 20, CellFont(-12, -7));
  ab.Draw(5, 2, "AB");
  EXPECT_TRUE(Inked(ab.dc, QRect(5, 2, 7, 14)));
  EXPECT_TRUE(Inked(ab.dc, QRect(12, 2, 7, 14)));
  // 5 + 2 * 7 = 19, so this rectangle is the whole strip to the right of the text.
  EXPECT_FALSE(Inked(ab.dc, QRect(19, 0, 21, 20)));

  // The same glyph in cells 0 and 3 looks the same, shifted by exactly three cells, for a
  // cell narrower and one wider than the font's own advance.
  for (int cell : {6, 9}) {
    SCOPED_TRACE(cell);
    TextFixture f(80, 20, CellFont(-12, -cell));
    // Were characters placed by the font's own advance of 7.19, the last H would begin near 2 +
    // 21.6 = 23.6, not at 20 (cells of 6) or 29 (cells of 9).
    f.Draw(2, 1, "H..H");
    EXPECT_EQ(Cut(f.dc, QRect(2, 1, cell, 14)), Cut(f.dc, QRect(2 + 3 * cell, 1, cell, 14)));
    EXPECT_TRUE(Inked(f.dc, QRect(2, 1, cell, 14)));
  }
}

TEST(CellFont, BaselineSitsTheAscentBelowTheTop) {
  TextFixture f(30, 40, CellFont(-12, -7));
  f.Draw(0, 10, "_");
  f.Draw(10, 10, "E");
  // A capital stands on the baseline (its last inked row is y + ascent - 1); the underscore
  // lies below it, within the descent.
  int e_bottom = -1;
  // Scans the 14 rows of the cell, 10 to 23, and keeps the last one with ink.
  for (int y = 10; y < 24; ++y) {
    if (Inked(f.dc, QRect(10, y, 7, 1))) e_bottom = y;
  }
  EXPECT_EQ(e_bottom, 10 + 10 - 1);
  // With a top of 10 and an ascent of 10, rows 10 to 19 lie above the baseline and must be clear
  // for the underscore; its ink falls in the four descent rows, 20 to 23.
  EXPECT_FALSE(Inked(f.dc, QRect(0, 10, 7, 10)));
  EXPECT_TRUE(Inked(f.dc, QRect(0, 20, 7, 4)));
}

// The drawn literal is split because a hex escape takes in every hex digit after it: an A or C
// directly behind one would become part of the number.
TEST(CellFont, BytesAreWindows1252) {
  TextFixture f(120, 20, CellFont(-12, -7));
  // Cells: euro sign, undefined 0x81, 'A', e acute, Latin capital C, 'E', ellipsis 0x85.
  f.Draw(0, 0,
         "\x80\x81"
         "A\xE9"
         "CE\x85");
  auto cell = [](int i) { return QRect(7 * i, 0, 7, 14); };
  EXPECT_TRUE(Inked(f.dc, cell(0)));
  EXPECT_FALSE(Inked(f.dc, cell(1)));  // an undefined byte keeps its cell empty
  EXPECT_TRUE(Inked(f.dc, cell(2)));   // and the next character is still in its own cell
  EXPECT_TRUE(Inked(f.dc, cell(3)));
  EXPECT_TRUE(Inked(f.dc, cell(6)));
  // Ink alone would not show that the euro sign has its own glyph, so its pixels must also differ
  // from those of C and E.
  EXPECT_NE(Cut(f.dc, cell(0)), Cut(f.dc, cell(4)));
  EXPECT_NE(Cut(f.dc, cell(0)), Cut(f.dc, cell(5)));
}

TEST(CellFont, TwoColourSurfacesGetNoAntialiasing) {
  for (int colours : {2, -1}) {
    SCOPED_TRACE(colours);
    TextFixture f(80, 20, CellFont(-12, -7), colours);
    SetTextColor(f.dc, RGB(0, 128, 128));
    f.Draw(0, 0, "Wavy@%&");
    std::set<COLORREF> seen;
    // Seven characters in cells of 7 make the box 49 wide.
    for (COLORREF p : Cut(f.dc, QRect(0, 0, 49, 14))) seen.insert(p);
    EXPECT_TRUE(seen.count(RGB(0, 128, 128)));
    if (colours == 2) {
      // Without smoothing each pixel is either background or the exact text colour; with it,
      // blended edge pixels add further colours.
      EXPECT_EQ(seen, (std::set<COLORREF>{RGB(255, 255, 255), RGB(0, 128, 128)}));
    } else {
      EXPECT_GT(seen.size(), 2u);
    }
  }
}

// The line as Qt draws it with the font's own glyphs: a white box, then glyph i at
// x + i * cell, clipped to the box, each glyph over what the ones before it left. Controls and
// undefined bytes draw nothing.
void DrawWithQt(QImage& image, HFONT font, bool antialiased, COLORREF colour, int x, int y,
                const std::string& text) {
  const QRect box =
      QRect(x, y, font->cell_width * static_cast<int>(text.size()), font->ascent + font->descent) &
      image.rect();
  image.fill(Qt::white);
  const QRawFont& raw = antialiased ? font->smooth : font->sharp;
  QPainter painter(&image);
  painter.setClipRect(box);
  painter.setRenderHint(QPainter::TextAntialiasing, antialiased);
  painter.setPen(QColor(GetRValue(colour), GetGValue(colour), GetBValue(colour)));
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t code = Cp1252ToUnicode(static_cast<unsigned char>(text[i]));
    if (code < 0x20 || code == 0x7F) continue;
    QGlyphRun run;
    run.setRawFont(raw);
    run.setGlyphIndexes(raw.glyphIndexesForString(QString(QChar(code))));
    run.setPositions({QPointF(qreal(i * font->cell_width), 0)});
    painter.drawGlyphRun(QPointF(x, y + font->ascent), run);
  }
}

// A coverage level is one step of a mask's 0 to 255. Up to em 64 Qt blits one rendering of a
// glyph wherever it goes, which the masks give exactly. Above, it fills the outline where it
// lies, on a grid of 1/64 pixel whose points on a tie round either way with the floating-point
// error of that place: one step of an edge, 4 levels, is how far its own fills of a glyph lie
// apart, and so how far a mask made at one place may be from Qt's fill at another.
constexpr int kLevelsAboveEm64 = 4;

int LevelsAllowed(int em) { return em > 64 ? kLevelsAboveEm64 : 0; }

// The largest difference of one colour channel between two images of one size, and where.
struct Difference {
  int levels = 0;
  int x = 0, y = 0;
};

Difference LargestDifference(const QImage& a, const QImage& b) {
  Difference largest;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y);
      const QRgb q = b.pixel(x, y);
      const int levels = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                   std::abs(qBlue(p) - qBlue(q))});
      if (levels > largest.levels) largest = {levels, x, y};
    }
  }
  return largest;
}

// Every kind of cell (narrower and wider than the font's advance, glyphs that reach into the
// next cell, large ems), colour, depth and clipping gives the pixels Qt itself would draw, or
// above em 64 pixels within its levels of them.
TEST(CellFont, LinesMatchQtsOwnGlyphRendering) {
  struct Case {
    const char* label;
    int em, cell, x, y, colours, bits;
    COLORREF colour;
  } cases[] = {
      {"small", 12, 7, 3, 2, -1, 24, RGB(0, 0, 0)},
      {"page", 50, 30, 0, 0, -1, 24, RGB(0, 0, 0)},
      {"coloured", 50, 30, 5, 3, -1, 24, RGB(0, 128, 128)},
      {"pale", 12, 7, 0, 0, -1, 24, RGB(200, 30, 90)},
      {"narrow cells overlap", 12, 4, 1, 1, -1, 24, RGB(0, 0, 0)},
      {"narrow and coloured", 20, 5, 1, 1, -1, 24, RGB(10, 100, 250)},
      {"wide cells", 12, 13, 0, 0, -1, 24, RGB(0, 0, 0)},
      {"cut at every edge", 50, 30, -17, -9, -1, 24, RGB(0, 0, 0)},
      {"two colours", 50, 30, 2, 2, 2, 24, RGB(0, 0, 0)},
      {"two colours, narrow", 12, 4, 2, 2, 2, 24, RGB(0, 128, 128)},
      {"sixteen bits", 50, 30, 0, 0, -1, 16, RGB(0, 0, 0)},
      {"sixteen bits, coloured", 12, 7, 4, 1, -1, 16, RGB(0, 128, 128)},
      {"sixteen bits, narrow", 12, 4, 4, 1, -1, 16, RGB(0, 0, 0)},
      {"largest cached em", 64, 38, -30, -20, -1, 24, RGB(0, 0, 0)},
      {"large em", 65, 39, -30, -20, -1, 24, RGB(0, 0, 0)},
      {"larger em", 100, 60, -30, -20, -1, 24, RGB(0, 0, 0)},
      {"very large em", 300, 150, -400, -100, -1, 24, RGB(0, 0, 0)},
      {"large em, two colours", 100, 60, -30, -20, 2, 24, RGB(0, 0, 0)},
  };
  std::string text;
  for (int byte = 0x20; byte < 0x7F; ++byte) text += static_cast<char>(byte);
  text += "\x01\x80\x81\x85\xE9\xFF\t@W";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    HFONT font = CellFont(-c.em, -c.cell);
    ASSERT_NE(font, nullptr);
    const int width = std::min(2000, font->cell_width * 40);
    const int height = font->ascent + font->descent + 6;
    SurfaceParams params;
    params.width = width;
    params.height = height;
    params.num_colors = c.colours;
    Dc memory(CreateCompatibleDC(nullptr));
    Dc raster(CreateRasterSurface(params));
    HBITMAP bitmap = nullptr;
    HBITMAP placeholder = nullptr;
    HDC dc = raster;
    if (c.bits == 16) {
      BITMAPINFOHEADER header;
      header.biWidth = width;
      header.biHeight = height;
      header.biBitCount = 16;
      bitmap = CreateDIBSection(memory, &header, DIB_RGB_COLORS);
      placeholder = SelectObject(memory, bitmap);
      PatBlt(memory, 0, 0, width, height, WHITENESS);
      dc = memory;
    }
    HFONT previous = SelectObject(dc, font);
    SetTextColor(dc, c.colour);
    TextOutA(dc, c.x, c.y, text.data(), static_cast<int>(text.size()));
    QImage expected(width, height, c.bits == 16 ? QImage::Format_RGB555 : QImage::Format_RGB32);
    DrawWithQt(expected, font, c.colours != 2, c.colour, c.x, c.y, text);
    const Difference difference = LargestDifference(SurfaceImage(dc), expected);
    EXPECT_LE(difference.levels, LevelsAllowed(c.em)) << difference.x << "," << difference.y;
    SelectObject(dc, previous);
    EXPECT_TRUE(DeleteObject(font));
    if (bitmap) {
      SelectObject(memory, placeholder);
      DeleteObject(bitmap);
    }
  }
}

// Qt's own drawing of one glyph alone, black on white, with its cell's left edge at place.x
// and its line box's top at place.y, and room of an em either side of the cell.
QImage QtGlyph(HFONT font, bool antialiased, unsigned char byte, QPoint place) {
  QImage image(place.x() + font->cell_width + 2 * font->em,
               place.y() + font->ascent + font->descent, QImage::Format_RGB32);
  image.fill(Qt::white);
  const QRawFont& raw = antialiased ? font->smooth : font->sharp;
  QGlyphRun run;
  run.setRawFont(raw);
  run.setGlyphIndexes(raw.glyphIndexesForString(QString(QChar(Cp1252ToUnicode(byte)))));
  run.setPositions({QPointF(0, 0)});
  QPainter painter(&image);
  painter.setRenderHint(QPainter::TextAntialiasing, antialiased);
  painter.setPen(Qt::black);
  painter.drawGlyphRun(QPointF(place.x() + font->em, place.y() + font->ascent), run);
  return image;
}

// The largest difference in coverage levels between a mask and Qt's drawing of its glyph, over
// the glyph's line box and an em either side of its cell.
int LargestLevels(HFONT font, const GlyphMask& mask, const QImage& qt, QPoint place) {
  int largest = 0;
  for (int y = 0; y < font->ascent + font->descent; ++y) {
    for (int x = -font->em; x < font->cell_width + font->em; ++x) {
      const int mx = x - mask.left;
      const int my = y - mask.top;
      const bool inside = mx >= 0 && mx < mask.width && my >= 0 && my < mask.height;
      const int masked = inside ? mask.coverage[std::size_t(my) * mask.width + mx] : 0;
      const int drawn = 255 - qBlue(qt.pixel(place.x() + font->em + x, place.y() + y));
      largest = std::max(largest, std::abs(masked - drawn));
    }
  }
  return largest;
}

// A glyph's mask, rendered once for its shape, against Qt's drawing of the glyph wherever a
// line may put it, on both kinds of surface; above em 64 that is Qt's fill of the outline.
TEST(GlyphMasks, MatchQtsDrawingOfTheGlyphWithinTheLevelsOfTheirEm) {
  struct Case {
    int em, cell;
    bool antialiased;
  } cases[] = {
      {12, 7, true},    {64, 38, true},   {64, 38, false}, {65, 39, true},    {100, 60, true},
      {100, 60, false}, {200, 120, true}, {200, 40, true}, {200, 120, false}, {600, 360, true},
  };
  const unsigned char bytes[] = {'A', 'g', 'W', '@', '%', 0xE9};
  const QPoint places[] = {{0, 0}, {1237, 3}, {4099, 61}};
  int largest_above_64 = 0;
  for (const Case& c : cases) {
    HFONT font = CellFont(-c.em, -c.cell);
    ASSERT_NE(font, nullptr);
    const std::shared_ptr<GlyphMasks> masks = GlyphMasksFor(*font, c.antialiased);
    for (unsigned char byte : bytes) {
      const GlyphMask& mask = masks->ForByte(byte);
      for (QPoint place : places) {
        SCOPED_TRACE(testing::Message() << "em " << c.em << ", cell " << c.cell
                                        << (c.antialiased ? "" : ", two colours") << ", '" << byte
                                        << "' at " << place.x() << "," << place.y());
        const int levels =
            LargestLevels(font, mask, QtGlyph(font, c.antialiased, byte, place), place);
        EXPECT_LE(levels, LevelsAllowed(c.em));
        if (c.em > 64) largest_above_64 = std::max(largest_above_64, levels);
      }
    }
    EXPECT_TRUE(DeleteObject(font));
  }
  std::cout << "largest difference above em 64: " << largest_above_64 << " levels\n";
}

// Past the bound the masks held are forgotten (em 600's run to 22 MB), and come back the same
// when drawn again.
TEST(GlyphMasks, LargeEmsKeepTheirMasksWithinTheBound) {
  HFONT font = CellFont(-600, -360);
  ASSERT_NE(font, nullptr);
  const std::shared_ptr<GlyphMasks> masks = GlyphMasksFor(*font, true);
  const GlyphMask first = masks->ForByte('A');
  bool forgotten = false;
  for (int byte = 0; byte < 256; ++byte) {
    const std::size_t before = masks->bytes();
    masks->ForByte(static_cast<unsigned char>(byte));
    ASSERT_LE(masks->bytes(), kMaxMaskBytes) << byte;
    forgotten |= masks->bytes() < before;
  }
  EXPECT_TRUE(forgotten);
  const GlyphMask& again = masks->ForByte('A');
  EXPECT_EQ(std::tie(again.left, again.top, again.width, again.height),
            std::tie(first.left, first.top, first.width, first.height));
  EXPECT_EQ(again.coverage, first.coverage);
  EXPECT_EQ(again.ink, first.ink);
  EXPECT_TRUE(DeleteObject(font));
}

TEST(CellFont, DrawsIntoTheBitmapOfAMemorySurface) {
  for (WORD bits : {WORD{16}, WORD{24}}) {
    SCOPED_TRACE(bits);
    Dc memory(CreateCompatibleDC(nullptr));
    BITMAPINFOHEADER header;
    header.biWidth = 30;
    header.biHeight = 16;
    header.biBitCount = bits;
    HBITMAP bitmap = CreateDIBSection(memory, &header, DIB_RGB_COLORS);
    HBITMAP placeholder = SelectObject(memory, bitmap);
    PatBlt(memory, 0, 0, 30, 16, WHITENESS);
    HFONT font = CellFont(-12, -7);
    HFONT previous = SelectObject(memory, font);
    TextOutA(memory, 1, 1, "Ok", 2);
    EXPECT_TRUE(Inked(memory, QRect(1, 1, 14, 14)));
    EXPECT_FALSE(Inked(memory, QRect(15, 0, 15, 16)));
    // Only the 24-bit case is read as 32-bit words here; a row of the 16-bit bitmap has two bytes
    // per pixel.
    if (bits == 24) {
      // Painted pixels keep the surface's opaque 0xFFRRGGBB words.
      const QImage& image = BitmapImage(bitmap);
      for (int y = 0; y < 16; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(image.constScanLine(y));
        for (int x = 0; x < 30; ++x) ASSERT_EQ(row[x] >> 24, 0xFFu) << x << "," << y;
      }
    }
    SelectObject(memory, previous);
    SelectObject(memory, placeholder);
    EXPECT_TRUE(DeleteObject(font));
    EXPECT_TRUE(DeleteObject(bitmap));
  }
}

TEST(CellFont, TextFarOffTheSurfaceIsClippedCheaply) {
  TextFixture f(20, 20, CellFont(-12, -7));
  const std::string long_line(1'000'000, 'x');
  f.Draw(-3'000'000, 0, long_line);  // ends 4 000 000 pixels later, past the surface
  // The box would end at INT_MAX - 5 + 14, past the range of an int, so the clipping must not
  // compute that edge in 32 bits. The next call puts the top at the other extreme.
  f.Draw(INT_MAX - 5, 0, "AB");
  f.Draw(0, INT_MIN, "AB");
  // Of the million characters, only those from about index 428571 (3 000 000 / 7) reach the
  // surface, and they must still be drawn.
  EXPECT_TRUE(Inked(f.dc, QRect(0, 0, 20, 14)));
  EXPECT_FALSE(Inked(f.dc, QRect(0, 14, 20, 6)));
  // A null text with a nonzero length and a negative length are both reported as failures.
  EXPECT_FALSE(TextOutA(f.dc, 0, 0, nullptr, 3));
  EXPECT_FALSE(TextOutA(f.dc, 0, 0, "A", -1));
}

// --- stock fonts and their text ---

TEST(StockFonts, AreFixedObjectsThatAreNeverDeleted) {
  HFONT fixed = GetStockObject(SYSTEM_FIXED_FONT);
  HFONT general = GetStockObject(DEFAULT_GUI_FONT);
  ASSERT_NE(fixed, nullptr);
  ASSERT_NE(general, nullptr);
  EXPECT_NE(fixed, general);
  EXPECT_EQ(GetStockObject(SYSTEM_FIXED_FONT), fixed);
  EXPECT_EQ(GetStockObject(0), nullptr);
  // Deleting a stock font reports success yet leaves it in place: the surface made next still
  // starts with this same handle.
  EXPECT_TRUE(DeleteObject(fixed));

  Dc dc(Raster(100, 30));
  EXPECT_EQ(SelectObject(dc, general), fixed);  // a new surface starts in the fixed font
  TEXTMETRICA m;
  GetTextMetricsA(dc, &m);
  // The general stock font must measure like Qt's general system font at 12 pixels, so the
  // expected height is computed from that font rather than written down as a number.
  QFont qfont = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  qfont.setPixelSize(12);
  const QFontMetrics metrics(qfont);
  EXPECT_EQ(m.tmHeight, metrics.ascent() + metrics.descent());
  EXPECT_TRUE(TextOutA(dc, 0, 0, "Jobs: 3", 7));
  EXPECT_TRUE(Inked(dc, QRect(0, 0, 100, m.tmHeight)));
  EXPECT_FALSE(Inked(dc, QRect(0, m.tmHeight, 100, 30 - m.tmHeight)));
}

// A byte that does not begin a valid sequence is taken alone: in "\xC3x" the lead byte becomes the
// character U+00C3 and the x after it is still drawn. The 5 has a literal of its own so that the
// hex escape before it does not absorb it.
TEST(StockFonts, InvalidUtf8BytesShowAsTheirWindows1252Characters) {
  // Each pair draws the same characters: valid UTF-8 on the left, stray bytes on the right.
  const std::pair<std::string, std::string> pairs[] = {
      {"caf\xC3\xA9", "caf\xE9"},
      {"\xE2\x82\xAC"
       "5",
       "\x80"
       "5"},
      {"\xC3\x83x", "\xC3x"},  // a lead byte without its continuation
  };
  for (const auto& [utf8, stray] : pairs) {
    SCOPED_TRACE(stray);
    Dc left(Raster(80, 20));
    Dc right(Raster(80, 20));
    SelectObject(left, GetStockObject(DEFAULT_GUI_FONT));
    SelectObject(right, GetStockObject(DEFAULT_GUI_FONT));
    TextOutA(left, 2, 2, utf8.data(), static_cast<int>(utf8.size()));
    TextOutA(right, 2, 2, stray.data(), static_cast<int>(stray.size()));
    // Two blank surfaces would also compare equal, so ink is required first.
    EXPECT_TRUE(Inked(left, QRect(0, 0, 80, 20)));
    EXPECT_EQ(Cut(left, QRect(0, 0, 80, 20)), Cut(right, QRect(0, 0, 80, 20)));
  }
}

// A failed sequence gives up only its first byte, and decoding resumes at the next one. F4 90 80
// 80 thus becomes U+00F4, then U+FFFD for the undefined 90, then two euro signs for the 80s.
TEST(Cp1252, DecodesUtf8AndTakesEveryOtherByteAsWindows1252) {
  const std::pair<std::string, QString> cases[] = {
      {"plain", "plain"},
      {"\xC3\xA9t\xC3\xA9", QString::fromUtf8("\xC3\xA9t\xC3\xA9")},
      {"\xF0\x9F\x96\xA8", QString::fromUtf8("\xF0\x9F\x96\xA8")},  // outside the BMP
      {"\xE9", QString(QChar(0xE9))},
      {"\x80\x9F", QString(QChar(0x20AC)) + QChar(0x0178)},
      {"\x81\x8D\x8F\x90\x9D", QString(5, QChar(0xFFFD))},  // undefined: kept visible
      {"\xC0\xAF", QString(QChar(0xC0)) + QChar(0xAF)},     // overlong form
      {"\xED\xA0\x80", QString(QChar(0xED)) + QChar(0xA0) + QChar(0x20AC)},  // surrogate
      {"\xE2\x82", QString(QChar(0xE2)) + QChar(0x201A)},                    // cut short
      {"\xF4\x90\x80\x80",                                                   // beyond U+10FFFF
       QString(QChar(0xF4)) + QChar(0xFFFD) + QChar(0x20AC) + QChar(0x20AC)},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(DecodeUtf8OrCp1252(bytes.data(), static_cast<int>(bytes.size())), text) << bytes;
  }
  EXPECT_EQ(Cp1252ToUnicode('A'), u'A');
  EXPECT_EQ(Cp1252ToUnicode(0x8A), u'\u0160');
  EXPECT_EQ(Cp1252ToUnicode(0xFF), u'\u00FF');
  // The single-byte lookup reports an undefined byte as 0, while DecodeUtf8OrCp1252 turns the same
  // byte into U+FFFD.
  EXPECT_EQ(Cp1252ToUnicode(0x9D), 0);
}

// --- selection ---

TEST(FontSelection, AFontCannotBeDeletedWhileAnySurfaceHasItSelected) {
  Dc a(Raster(4, 4));
  Dc b(Raster(4, 4));
  HFONT font = CellFont(-12, -7);
  HFONT stock = GetStockObject(SYSTEM_FIXED_FONT);
  EXPECT_EQ(SelectObject(a, font), stock);
  EXPECT_EQ(SelectObject(b, font), stock);
  // Were this counted as a second selection, the one deselection on b further down would not free
  // the font and the last DeleteObject would fail.
  EXPECT_EQ(SelectObject(b, font), font);  // again: still one selection on b
  EXPECT_FALSE(DeleteObject(font));
  SelectObject(a, stock);
  // Surface b still holds the font, so letting it go on a alone is not enough.
  EXPECT_FALSE(DeleteObject(font));
  SelectObject(b, stock);
  EXPECT_TRUE(DeleteObject(font));

  // Deleting a surface releases its font.
  HFONT other = CellFont(-10, -6);
  // A plain handle instead of a Dc, because the surface is deleted by hand below while the font is
  // still selected.
  HDC c = Raster(4, 4);
  SelectObject(c, other);
  EXPECT_FALSE(DeleteObject(other));
  DeleteDC(c);
  EXPECT_TRUE(DeleteObject(other));
  EXPECT_FALSE(DeleteObject(static_cast<HFONT>(nullptr)));
}

// --- trace ---

TEST(TextTrace, LogsTextWithItsFontAndEscapedBytes) {
  Dc dc(Raster(50, 20));
  std::vector<std::string> log;
  TraceSurface(dc, &log);
  const char text[] = "a\"b\\c\x80\x01~";
  // Nothing has been selected yet, so the line names the starting stock font, 16. Quotes,
  // backslashes and bytes outside printable ASCII are logged as \x and two uppercase hex digits,
  // which keeps the quoted text unambiguous.
  TextOutA(dc, 3, 4, text, 8);
  HFONT font = CellFont(-12, -7);
  HFONT previous = SelectObject(dc, font);
  // The position is far below the 20-row surface, yet the call is logged with its coordinates as
  // given.
  TextOutA(dc, -5, 600, "Hi there", 8);
  TextOutA(dc, 0, 0, "AB\nCD", 2);  // only the given length
  SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  // Empty text still produces a line, with nothing between the quotes.
  TextOutA(dc, 25, 0, "", 0);
  SelectObject(dc, previous);
  DeleteObject(font);
  // The whole log is compared, so the font selections between the calls must leave no lines of
  // their own.
  EXPECT_EQ(log, (std::vector<std::string>{
                     "TextOut 3 4 font=stock16 \"a\\x22b\\x5Cc\\x80\\x01~\"",
                     "TextOut -5 600 font=7x12 \"Hi there\"",
                     "TextOut 0 0 font=7x12 \"AB\"",
                     "TextOut 25 0 font=stock17 \"\"",
                 }));
}
