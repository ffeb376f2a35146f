// Copies whose rows are longer than the cache-bypassing threshold, at every alignment of the
// destination row and between both pixel depths, against the nearest-pixel rule.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/gdi.h"

using namespace platform;

namespace {

// A memory surface drawing into a white bitmap of its own.
class Canvas {
 public:
  Canvas(int width, int height, int bits) : width_(width), height_(height) {
    BITMAPINFOHEADER header;
    header.biWidth = width;
    header.biHeight = height;
    header.biBitCount = static_cast<WORD>(bits);
    dc_ = CreateCompatibleDC(nullptr);
    bitmap_ = CreateDIBSection(dc_, &header, DIB_RGB_COLORS);
    placeholder_ = SelectObject(dc_, bitmap_);
    PatBlt(dc_, 0, 0, width, height, WHITENESS);
  }
  ~Canvas() {
    SelectObject(dc_, placeholder_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;
  operator HDC() const { return dc_; }
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  int width_, height_;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HBITMAP placeholder_ = nullptr;
};

// Five-bit levels widened as 16-bit bitmaps widen them, so both depths hold every colour
// exactly; blue stays below full, so no pixel is white. Neighbours differ in red (columns)
// and blue (rows).
int Level(int five_bits) { return (five_bits << 3) | (five_bits >> 2); }
COLORREF Colour(int x, int y) {
  return RGB(Level(x & 31), Level(((x >> 5) + (y >> 4)) & 31), Level(y & 15));
}

struct WideCase {
  const char* what;
  int x, y, w, h, sx, sy, sw, sh;
};

// Every destination pixel: the source pixel the rule picks where the copy lands, else white.
void ExpectCopied(const Canvas& dst, const Canvas& src, const WideCase& c) {
  for (int py = 0; py < dst.height(); ++py) {
    for (int px = 0; px < dst.width(); ++px) {
      const std::int64_t i = px - c.x, j = py - c.y;
      COLORREF expected = RGB(255, 255, 255);
      if (i >= 0 && i < c.w && j >= 0 && j < c.h) {
        const std::int64_t sx = c.sx + i * c.sw / c.w, sy = c.sy + j * c.sh / c.h;
        if (sx >= 0 && sy >= 0 && sx < src.width() && sy < src.height())
          expected = Colour(static_cast<int>(sx), static_cast<int>(sy));
      }
      ASSERT_EQ(GetPixel(dst, px, py), expected) << px << "," << py;
    }
  }
}

TEST(WideCopies, LongRowsAtEveryAlignmentAndDepthTakeTheNearestSourcePixel) {
  // Destination rows of 2203 pixels: over 4 KiB at both depths, and an odd stride, so that
  // successive rows start at different alignments.
  const WideCase cases[] = {
      {"one to one", 0, 1, 2150, 6, 3, 2, 2150, 6},
      {"scaled up by a fraction", 0, 0, 2190, 23, 0, 0, 377, 7},
      {"scaled up by a whole number", 1, 2, 2000, 9, 5, 0, 500, 3},
      {"scaled up over twentyfold", 0, 0, 2203, 8, 10, 3, 97, 2},
      {"scaled down", 0, 0, 2100, 10, 0, 0, 2180, 20},
      {"scaled up, off the left and top", -37, -5, 2260, 30, 2, 1, 301, 11},
      {"source off the left, scaled up", 0, 0, 2203, 12, -40, 0, 600, 12},
  };
  const int depths[][2] = {{24, 24}, {16, 16}, {16, 24}, {24, 16}};  // destination, source
  for (const auto& depth : depths) {
    Canvas src(2200, 24, depth[1]);
    for (int y = 0; y < src.height(); ++y) {
      for (int x = 0; x < src.width(); ++x) SetPixel(src, x, y, Colour(x, y));
    }
    for (const WideCase& c : cases) {
      for (int shift = 0; shift < 4; ++shift) {
        SCOPED_TRACE(testing::Message() << c.what << ", " << depth[0] << " from " << depth[1]
                                        << " bits, shifted " << shift);
        Canvas dst(2203, 32, depth[0]);
        WideCase shifted = c;
        shifted.x += shift;
        EXPECT_TRUE(StretchBlt(dst, shifted.x, shifted.y, shifted.w, shifted.h, src, shifted.sx,
                               shifted.sy, shifted.sw, shifted.sh, SRCCOPY));
        ExpectCopied(dst, src, shifted);
      }
    }
  }
}

}  // namespace
