// The raster side of the drawing surfaces: fills, pixels, copies at every scale with their
// clipping, 16/24-bit conversion, memory surfaces and bitmap selection, MulDiv, traces.
#include "platform/gdi.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/platform_internals.h"
#include "tests/support/surfaces.h"

using namespace platform;

namespace {

// Every pixel its own colour, so a copy shows exactly which source pixel each pixel took.
COLORREF Distinct(int x, int y) { return RGB(8 * x, 8 * y, 0x80); }

// Goes through SetPixel one pixel at a time, so a surface that is being traced or watched for
// changes would record each of these calls. The tests below paint before they attach a trace or a
// hook.
void Paint(HDC dc, int width, int height, COLORREF (*colour)(int, int)) {
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) SetPixel(dc, x, y, colour(x, y));
  }
}

// Takes coordinates it does not use so that it fits the function pointer Paint expects, as
// Distinct does.
COLORREF Black(int, int) { return RGB(0, 0, 0); }

// Lists the pixels row by row, so pixel (x, y) is element y * width + x. ExpectedCopy indexes its
// vectors the same way, and the two must stay in step. Reading is done with GetPixel, which adds
// no line to a trace.
std::vector<COLORREF> Pixels(HDC dc, int width, int height) {
  std::vector<COLORREF> out;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) out.push_back(GetPixel(dc, x, y));
  }
  return out;
}

}  // namespace

// --- PatBlt, SetPixel, GetPixel ---

struct FillCase {
  int x, y, w, h;
  // Where nothing should turn white all four are 0: no x satisfies x >= 0 and x < 0, so the check
  // then expects black everywhere.
  int left, top, right, bottom;  // the pixels expected white; right/bottom exclusive
};

TEST(PatBlt, WhitensExactlyTheClippedRectangle) {
  // The third corner case shows the arithmetic: x = -2 with w = 4 covers columns -2 to 1, of which
  // 0 and 1 are visible, hence left 0 and right 2. For INT_MIN with INT_MAX the exclusive end is
  // -1, so nothing is visible, while 1 + INT_MAX does not fit in an int and must not wrap round to
  // a negative edge.
  const FillCase cases[] = {
      {2, 1, 3, 2, 2, 1, 5, 3},                          // inside
      {-2, -1, 4, 3, 0, 0, 2, 2},                        // over the top-left corner
      {6, 4, 10, 10, 6, 4, 8, 6},                        // past the bottom-right edges
      {0, 0, 8, 6, 0, 0, 8, 6},                          // the whole surface
      {INT_MIN, INT_MIN, INT_MAX, INT_MAX, 0, 0, 0, 0},  // ends just before the surface
      {1, 1, INT_MAX, INT_MAX, 1, 1, 8, 6},              // right edge past INT_MAX
      {3, 3, 0, 2, 0, 0, 0, 0},                          // zero width
      {3, 3, 2, -1, 0, 0, 0, 0},                         // negative height
      {9, 2, 3, 3, 0, 0, 0, 0},                          // entirely to the right
  };
  for (const FillCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "PatBlt " << c.x << " " << c.y << " " << c.w << " " << c.h);
    Dc dc(Raster(8, 6));
    // A new raster starts out white, so without the black ground a fill that did nothing would
    // pass.
    Paint(dc, 8, 6, Black);
    // Success is expected even when clipping leaves nothing to fill; only the operation code or a
    // null surface makes the call fail.
    EXPECT_TRUE(PatBlt(dc, c.x, c.y, c.w, c.h, WHITENESS));
    for (int y = 0; y < 6; ++y) {
      for (int x = 0; x < 8; ++x) {
        const bool white = x >= c.left && x < c.right && y >= c.top && y < c.bottom;
        ASSERT_EQ(GetPixel(dc, x, y), white ? RGB(255, 255, 255) : RGB(0, 0, 0)) << x << "," << y;
      }
    }
  }
}

TEST(PatBlt, RefusesOtherOperationsAndDrawsNothing) {
  Dc dc(Raster(4, 4));
  Paint(dc, 4, 4, Black);
  EXPECT_FALSE(PatBlt(dc, 0, 0, 4, 4, SRCCOPY));
  EXPECT_FALSE(PatBlt(dc, 0, 0, 4, 4, 0x00000042));  // BLACKNESS
  // The 16 black pixels show that a refused call leaves the surface as it was, and does not merely
  // return false.
  EXPECT_EQ(Pixels(dc, 4, 4), std::vector<COLORREF>(16, RGB(0, 0, 0)));
  EXPECT_FALSE(PatBlt(nullptr, 0, 0, 4, 4, WHITENESS));
}

TEST(Pixels, OutsideTheSurfaceAreInvalidAndChangeNothing) {
  Dc dc(Raster(3, 2));
  const int outside[][2] = {{-1, 0}, {0, -1}, {3, 0}, {0, 2}, {INT_MIN, INT_MAX}};
  for (const auto& p : outside) {
    EXPECT_EQ(SetPixel(dc, p[0], p[1], RGB(1, 2, 3)), CLR_INVALID);
    EXPECT_EQ(GetPixel(dc, p[0], p[1]), CLR_INVALID);
  }
  // The surface was not painted first, so this also pins down that a new raster is white.
  EXPECT_EQ(Pixels(dc, 3, 2), std::vector<COLORREF>(6, RGB(255, 255, 255)));
  EXPECT_EQ(SetPixel(nullptr, 0, 0, 0), CLR_INVALID);
  EXPECT_EQ(GetPixel(nullptr, 0, 0), CLR_INVALID);
}

TEST(Pixels, TwentyFourBitSurfacesStoreRgbWords) {
  Dc dc(Raster(2, 1));
  // A COLORREF holds red in its low byte, so this colour is the number 0xAB3412, while the word in
  // the image is 0xFF1234AB. The test reads the raw row to check that red and blue are swapped on
  // the way in and that the top byte is opaque.
  EXPECT_EQ(SetPixel(dc, 1, 0, RGB(0x12, 0x34, 0xAB)), RGB(0x12, 0x34, 0xAB));
  EXPECT_EQ(GetPixel(dc, 1, 0), RGB(0x12, 0x34, 0xAB));
  const QImage& image = SurfaceImage(dc);
  ASSERT_EQ(image.format(), QImage::Format_RGB32);
  const auto* row = reinterpret_cast<const std::uint32_t*>(image.constScanLine(0));
  EXPECT_EQ(row[0], 0xFFFFFFFFu);
  EXPECT_EQ(row[1], 0xFF1234ABu);
}

// 8-bit components keep their top five bits on a 16-bit bitmap and widen back by repeating
// them, so white and black survive and every 5-bit level maps to one 8-bit value.
struct FiveBitCase {
  COLORREF set;
  COLORREF read;
};

TEST(Pixels, SixteenBitBitmapsKeepFiveBitsAndWidenByReplication) {
  // Worked for 0x87: the top five bits are 16, and 16 * 8 + 16 / 4 = 132 = 0x84. For 248 they are
  // 31, which gives 248 + 7 = 255, and for 7 they are 0. The values 8, 16 and 24 come back
  // unchanged because their five-bit levels are below 4 and repeat as zeros.
  const FiveBitCase cases[] = {
      {RGB(255, 255, 255), RGB(255, 255, 255)},
      {RGB(0, 0, 0), RGB(0, 0, 0)},
      {RGB(7, 7, 7), RGB(0, 0, 0)},
      {RGB(8, 16, 24), RGB(8, 16, 24)},
      {RGB(0x84, 0x42, 0x21), RGB(0x84, 0x42, 0x21)},
      {RGB(0x87, 0x47, 0x27), RGB(0x84, 0x42, 0x21)},
      {RGB(248, 0, 0), RGB(255, 0, 0)},
      {RGB(0, 0, 248), RGB(0, 0, 255)},
  };
  Dc dc(CreateCompatibleDC(nullptr));
  HBITMAP bitmap = Dib(1, 1, 16);
  ASSERT_NE(bitmap, nullptr);
  HBITMAP placeholder = SelectObject(dc, bitmap);
  for (const FiveBitCase& c : cases) {
    // SetPixel returns the colour as stored, not as asked for, so it must agree with the GetPixel
    // that follows.
    EXPECT_EQ(SetPixel(dc, 0, 0, c.set), c.read) << std::hex << c.set;
    EXPECT_EQ(GetPixel(dc, 0, 0), c.read) << std::hex << c.set;
  }
  EXPECT_EQ(BitmapImage(bitmap).format(), QImage::Format_RGB555);
  // The bitmap has to leave the surface before it is deleted, because DeleteObject refuses a
  // bitmap that is still selected.
  SelectObject(dc, placeholder);
  EXPECT_TRUE(DeleteObject(bitmap));
}

// A 4 x 4 surface to draw rows on: a plain 24-bit raster, a memory surface with a 16-bit
// bitmap selected, or a raster whose calls are traced into log.
enum class RowSurfaceKind { Raster24, Bitmap16, Traced };

// Keeps the surface together with whatever its kind needs, so that the row test can treat all
// three alike. Only the 16-bit kind has a bitmap to select and release, and only the traced kind
// fills log.
class RowSurface {
 public:
  explicit RowSurface(RowSurfaceKind kind)
      : dc_(kind == RowSurfaceKind::Bitmap16 ? CreateCompatibleDC(nullptr) : Raster(4, 4)) {
    if (kind == RowSurfaceKind::Bitmap16) placeholder_ = SelectObject(dc_, bitmap_ = Dib(4, 4, 16));
    if (kind == RowSurfaceKind::Traced) TraceSurface(dc_, &log);
  }
  // Runs before the members are destroyed, so dc_ is still alive when the placeholder goes back.
  // Deselecting comes first since a selected bitmap cannot be deleted. The other two kinds have no
  // bitmap and leave at once.
  ~RowSurface() {
    if (!bitmap_) return;
    SelectObject(dc_, placeholder_);
    DeleteObject(bitmap_);
  }
  // A copy would restore and delete the same bitmap a second time, and its trace would still write
  // to the log of the object it was copied from.
  RowSurface(const RowSurface&) = delete;
  RowSurface& operator=(const RowSurface&) = delete;
  HDC dc() const { return dc_; }

  // Declared ahead of dc_, so it is built before the surface and destroyed after it. The surface
  // is given this vector's address and must not outlive it.
  std::vector<std::string> log;

 private:
  Dc dc_;
  HBITMAP bitmap_ = nullptr;
  HBITMAP placeholder_ = nullptr;
};

// A row leaves exactly what a SetPixel call per pixel leaves, clipped on every side, on every
// kind of surface; a traced one is told every SetPixel call, those off the surface too (six
// rows of five), and a row of none draws nothing.
TEST(Pixels, ARowIsItsSetPixelCalls) {
  // Five colours for a surface four pixels wide, so even a row that starts at x = 0 loses its last
  // pixel. The second colour has low bits that a 16-bit bitmap drops.
  const COLORREF row[] = {RGB(1, 2, 3), RGB(0x87, 0x47, 0x27), RGB(255, 0, 0), RGB(0, 0, 248),
                          RGB(9, 8, 7)};
  const struct {
    // In turn: cut on the right, cut on the left, cut on the right again, wholly to the left,
    // above, below, and empty. With x = -2 the first two colours are dropped and row[2] lands at x
    // = 0; a clip that moved the start without also moving the colour pointer would put row[0]
    // there.
    int x, y, count;
  } rows[] = {{0, 0, 5}, {-2, 1, 5}, {2, 2, 5}, {-9, 3, 5}, {1, -1, 5}, {0, 4, 5}, {1, 3, 0}};
  const struct {
    const char* name;
    RowSurfaceKind kind;
    std::size_t calls_traced;
  } kinds[] = {{"Raster24", RowSurfaceKind::Raster24, 0},
               {"Bitmap16", RowSurfaceKind::Bitmap16, 0},
               {"Traced", RowSurfaceKind::Traced, 30}};
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.name);
    RowSurface by_row(k.kind);
    RowSurface by_pixel(k.kind);
    for (const auto& r : rows) {
      SetPixelRow(by_row.dc(), r.x, r.y, row, r.count);
      for (int i = 0; i < r.count; ++i) SetPixel(by_pixel.dc(), r.x + i, r.y, row[i]);
    }
    EXPECT_EQ(Pixels(by_row.dc(), 4, 4), Pixels(by_pixel.dc(), 4, 4));
    EXPECT_EQ(by_row.log, by_pixel.log);
    EXPECT_EQ(by_row.log.size(), k.calls_traced);
  }
  // Has no result to compare: the call only has to return when there is no surface.
  SetPixelRow(nullptr, 0, 0, row, 5);
}

// --- BitBlt and StretchBlt ---

// What a copy must do, pixel by pixel: destination (x + i, y + j) for i < w, j < h takes
// source (sx + i * sw / w, sy + j * sh / h) when both lie on their bitmaps.
std::vector<COLORREF> ExpectedCopy(const std::vector<COLORREF>& before, int dst_w, int dst_h,
                                   int src_w, int src_h, int x, int y, int w, int h, int sx, int sy,
                                   int sw, int sh) {
  // Starting from the old pixels means that a destination whose source lies outside its bitmap is
  // expected to keep its colour, not to turn white or black.
  std::vector<COLORREF> out = before;
  for (std::int64_t j = 0; j < h; ++j) {
    for (std::int64_t i = 0; i < w; ++i) {
      const std::int64_t dx = x + i, dy = y + j;
      // The division applies to the offset alone, before sx is added, so a negative sx does not
      // change the rounding. Five pixels taken from three give offsets 0, 0, 1, 1, 2. The 64-bit
      // indices keep i * sw from overflowing.
      const std::int64_t px = sx + i * sw / w, py = sy + j * sh / h;
      if (dx < 0 || dy < 0 || dx >= dst_w || dy >= dst_h) continue;
      if (px < 0 || py < 0 || px >= src_w || py >= src_h) continue;
      // No source surface is read here; the result holds only for a source painted with Distinct.
      out[dy * dst_w + dx] = Distinct(static_cast<int>(px), static_cast<int>(py));
    }
  }
  return out;
}

// BitBlt has no scale, so its test takes the source extent from w and h and does not read sw and
// sh.
struct CopyCase {
  const char* what;
  int x, y, w, h, sx, sy, sw, sh;
};

// Clipping on the source side must not shift the scale. With sx = -2, sw = 4 and w = 8 the source
// columns are -2, -2, -1, -1, 0, 0, 1, 1, so destination columns 0 to 3 keep their black and
// columns 4 to 7 are drawn.
TEST(StretchBlt, TakesTheNearestSourcePixelAtEveryScaleAndClipsBothSides) {
  // A 6 x 5 source onto a 10 x 8 destination.
  const CopyCase cases[] = {
      {"one to one", 1, 2, 4, 3, 0, 1, 4, 3},
      {"doubled", 0, 0, 10, 8, 1, 1, 5, 4},
      {"tripled, off the left and top", -2, -1, 18, 15, 0, 0, 6, 5},
      {"halved", 2, 2, 3, 2, 0, 0, 6, 4},
      {"thirds", 0, 0, 2, 1, 0, 2, 6, 3},
      {"five thirds", 1, 0, 5, 5, 1, 0, 3, 3},
      {"source off the top-left", 0, 0, 8, 8, -2, -3, 4, 4},
      {"source off the bottom-right", 0, 0, 9, 7, 3, 2, 6, 6},
      {"source off every side, shrunk", 0, 0, 10, 8, -3, -3, 13, 11},
      {"source entirely outside", 0, 0, 10, 8, 6, 0, 3, 3},
      {"destination past the bottom-right", 7, 6, 6, 6, 0, 0, 3, 3},
      {"negative source far away", 0, 0, 10, 8, -40, 0, 20, 5},
  };
  for (const CopyCase& c : cases) {
    SCOPED_TRACE(c.what);
    Dc src(Raster(6, 5));
    Paint(src, 6, 5, Distinct);
    Dc dst(Raster(10, 8));
    // Distinct has blue 0x80 for each pixel, so black cannot be mistaken for a copied colour.
    Paint(dst, 10, 8, Black);
    const std::vector<COLORREF> before = Pixels(dst, 10, 8);
    EXPECT_TRUE(StretchBlt(dst, c.x, c.y, c.w, c.h, src, c.sx, c.sy, c.sw, c.sh, SRCCOPY));
    EXPECT_EQ(Pixels(dst, 10, 8),
              ExpectedCopy(before, 10, 8, 6, 5, c.x, c.y, c.w, c.h, c.sx, c.sy, c.sw, c.sh));
  }
}

// States the result without ExpectedCopy, so an error in that formula would not hide here. Going
// up, three neighbouring pixels share one source pixel. Going down, destination 1 takes source 1 *
// 6 / 2 = 3, an existing pixel and not an average.
TEST(StretchBlt, IntegerScalesRepeatAndSkipWholePixels) {
  Dc src(Raster(2, 2));
  Paint(src, 2, 2, Distinct);
  Dc up(Raster(6, 6));
  StretchBlt(up, 0, 0, 6, 6, src, 0, 0, 2, 2, SRCCOPY);
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 6; ++x) EXPECT_EQ(GetPixel(up, x, y), Distinct(x / 3, y / 3));
  }
  Dc big(Raster(6, 6));
  Paint(big, 6, 6, Distinct);
  Dc down(Raster(2, 2));
  StretchBlt(down, 0, 0, 2, 2, big, 0, 0, 6, 6, SRCCOPY);
  EXPECT_EQ(Pixels(down, 2, 2), (std::vector<COLORREF>{Distinct(0, 0), Distinct(3, 0),
                                                       Distinct(0, 3), Distinct(3, 3)}));
}

TEST(StretchBlt, AHugeDestinationCostsOnlyItsVisiblePart) {
  Dc src(Raster(4, 4));
  Paint(src, 4, 4, Distinct);
  Dc dst(Raster(64, 48));
  // Two billion pixels each way, the surface a window somewhere near the middle of it.
  const int x = -1'000'000'000, y = -1'500'000'000;
  // Each extent and each far edge still fits in an int, but the scaled products do not: column 0
  // is a billion pixels into the copy, and a billion times 4 exceeds 32 bits. The visible part
  // takes source column 2 and row 3 throughout. Walking the whole destination would mean 4 * 10^18
  // pixels, so the copy has to clip before it loops.
  const int w = 2'000'000'000, h = 2'000'000'000;
  EXPECT_TRUE(StretchBlt(dst, x, y, w, h, src, 0, 0, 4, 4, SRCCOPY));
  for (int py = 0; py < 48; ++py) {
    for (int px = 0; px < 64; ++px) {
      // Widened before the subtraction so that the multiplication by 4 is done in 64 bits as well.
      const std::int64_t sx = (std::int64_t{px} - x) * 4 / w;
      const std::int64_t sy = (std::int64_t{py} - y) * 4 / h;
      ASSERT_EQ(GetPixel(dst, px, py), Distinct(int(sx), int(sy))) << px << "," << py;
    }
  }
}

TEST(BitBlt, CopiesOneToOneAndClips) {
  const CopyCase cases[] = {
      {"inside", 2, 1, 3, 3, 1, 1, 3, 3},
      {"destination off the left", -2, 0, 5, 2, 0, 0, 5, 2},
      {"source off the left and top", 0, 0, 5, 5, -2, -1, 5, 5},
      {"larger than both", -1, -1, 20, 20, -1, -1, 20, 20},
  };
  for (const CopyCase& c : cases) {
    SCOPED_TRACE(c.what);
    Dc src(Raster(6, 5));
    Paint(src, 6, 5, Distinct);
    Dc dst(Raster(10, 8));
    Paint(dst, 10, 8, Black);
    const std::vector<COLORREF> before = Pixels(dst, 10, 8);
    EXPECT_TRUE(BitBlt(dst, c.x, c.y, c.w, c.h, src, c.sx, c.sy, SRCCOPY));
    // Passing w and h as the source extent makes the scale i * w / w = i, which turns the
    // stretching formula into a plain copy.
    EXPECT_EQ(Pixels(dst, 10, 8),
              ExpectedCopy(before, 10, 8, 6, 5, c.x, c.y, c.w, c.h, c.sx, c.sy, c.w, c.h));
  }
}

TEST(BitBlt, WithinOneSurfaceReadsTheSourceAsItWas) {
  Dc dc(Raster(6, 5));
  Paint(dc, 6, 5, Distinct);
  // Source and destination overlap, one pixel apart each way. Copying row by row from the top
  // would overwrite row 1 before row 2 reads it, so (2, 2) would end up with the colour of (0, 0)
  // instead of that of (1, 1).
  BitBlt(dc, 1, 1, 5, 4, dc, 0, 0, SRCCOPY);
  for (int y = 1; y < 5; ++y) {
    for (int x = 1; x < 6; ++x) EXPECT_EQ(GetPixel(dc, x, y), Distinct(x - 1, y - 1));
  }
}

TEST(Copies, RefuseOtherOperationsAndDrawNothingForEmptyRectangles) {
  Dc src(Raster(2, 2));
  // Black source on a white destination: a stray pixel from one of the calls below shows up in the
  // final comparison.
  Paint(src, 2, 2, Black);
  Dc dst(Raster(2, 2));
  EXPECT_FALSE(BitBlt(dst, 0, 0, 2, 2, src, 0, 0, WHITENESS));
  EXPECT_FALSE(StretchBlt(dst, 0, 0, 2, 2, src, 0, 0, 2, 2, 0x00EE0086));  // SRCPAINT
  EXPECT_FALSE(BitBlt(dst, 0, 0, 2, 2, nullptr, 0, 0, SRCCOPY));
  // Each entry is destination width and height, then source width and height, with one of the four
  // zero or negative. Only the pixels are checked for these, not the return value.
  const int empty[][4] = {{0, 2, 2, 2}, {2, -1, 2, 2}, {2, 2, 0, 2}, {2, 2, 2, -3}};
  for (const auto& e : empty) {
    StretchBlt(dst, 0, 0, e[0], e[1], src, 0, 0, e[2], e[3], SRCCOPY);
  }
  BitBlt(dst, 0, 0, 0, 2, src, 0, 0, SRCCOPY);
  BitBlt(dst, 0, 0, 2, -2, src, 0, 0, SRCCOPY);
  EXPECT_EQ(Pixels(dst, 2, 2), std::vector<COLORREF>(4, RGB(255, 255, 255)));
}

TEST(Copies, ConvertBetweenSixteenAndTwentyFourBits) {
  const COLORREF colours[] = {RGB(255, 255, 255), RGB(0, 0, 0), RGB(0x87, 0x47, 0x27),
                              RGB(248, 8, 0)};
  const COLORREF widened[] = {RGB(255, 255, 255), RGB(0, 0, 0), RGB(0x84, 0x42, 0x21),
                              RGB(255, 8, 0)};
  Dc wide(Raster(4, 1));
  for (int x = 0; x < 4; ++x) SetPixel(wide, x, 0, colours[x]);
  Dc narrow(CreateCompatibleDC(wide));
  HBITMAP bitmap = Dib(8, 1, 16);
  HBITMAP placeholder = SelectObject(narrow, bitmap);
  // One straight copy and one doubled copy into 16 bits, then back into 24 bits.
  BitBlt(narrow, 0, 0, 4, 1, wide, 0, 0, SRCCOPY);
  // Fills the right half of the 8-pixel bitmap: the source columns are 2 + i * 2 / 4, that is 2,
  // 2, 3, 3, which is the order listed in stretched. A scaled copy has to convert depth just as
  // the straight one does.
  StretchBlt(narrow, 4, 0, 4, 1, wide, 2, 0, 2, 1, SRCCOPY);
  Dc back(Raster(8, 1));
  // Going back to 24 bits does not recover the lost low bits, so both surfaces are compared with
  // the same widened colours.
  BitBlt(back, 0, 0, 8, 1, narrow, 0, 0, SRCCOPY);
  for (int x = 0; x < 4; ++x) {
    EXPECT_EQ(GetPixel(narrow, x, 0), widened[x]) << x;
    EXPECT_EQ(GetPixel(back, x, 0), widened[x]) << x;
  }
  const COLORREF stretched[] = {widened[2], widened[2], widened[3], widened[3]};
  for (int x = 0; x < 4; ++x) EXPECT_EQ(GetPixel(back, 4 + x, 0), stretched[x]) << x;
  // Widened words are opaque RGB32, as Qt reads them.
  const auto* words = reinterpret_cast<const std::uint32_t*>(SurfaceImage(back).constScanLine(0));
  for (int x = 0; x < 8; ++x) EXPECT_EQ(words[x] >> 24, 0xFFu) << x;
  SelectObject(narrow, placeholder);
  DeleteObject(bitmap);
}

// --- white rows: a fill of whole rows leaves their pixels to be written when first used ---

struct WhiteRowsCase {
  const char* name;
  // A plain function pointer, so the lambdas in the table cannot capture anything and get the red
  // surface as an argument.
  void (*draw)(HDC dc, HDC red);  // red: a 1 x 1 red surface
  int left, top, right, bottom;   // where red is expected; right/bottom exclusive
};

// Each drawing on a black surface just whitened by a fill of every row: wherever it did not
// draw, every reader finds white, never the black beneath. The surface is wide enough that
// the white written beside a copy goes out as streamed stores, on either side of it.
TEST(WhiteRows, EveryReaderFindsWhiteWhereNothingWasDrawnSince) {
  // Static so that a lambda without captures can use it.
  static const COLORREF kRow[10] = {RGB(255, 0, 0), RGB(255, 0, 0), RGB(255, 0, 0), RGB(255, 0, 0),
                                    RGB(255, 0, 0), RGB(255, 0, 0), RGB(255, 0, 0), RGB(255, 0, 0),
                                    RGB(255, 0, 0), RGB(255, 0, 0)};
  const WhiteRowsCase cases[] = {
      {"nothing", [](HDC, HDC) {}, 0, 0, 0, 0},
      {"a pixel", [](HDC dc, HDC) { SetPixel(dc, 1500, 1, RGB(255, 0, 0)); }, 1500, 1, 1501, 2},
      {"a copy at the right",
       [](HDC dc, HDC red) { StretchBlt(dc, 2101, 1, 100, 2, red, 0, 0, 1, 1, SRCCOPY); }, 2101, 1,
       2201, 3},
      {"a copy at the left",
       [](HDC dc, HDC red) { StretchBlt(dc, 3, 2, 100, 1, red, 0, 0, 1, 1, SRCCOPY); }, 3, 2, 103,
       3},
      {"a copy of whole rows",
       [](HDC dc, HDC red) { StretchBlt(dc, -5, 3, 2700, 1, red, 0, 0, 1, 1, SRCCOPY); }, 0, 3,
       2600, 4},
      {"a row of pixels", [](HDC dc, HDC) { SetPixelRow(dc, 7, 0, kRow, 10); }, 7, 0, 17, 1},
      {"a part-row fill", [](HDC dc, HDC) { PatBlt(dc, 10, 1, 50, 2, WHITENESS); }, 0, 0, 0, 0},
  };
  Dc red(Raster(1, 1));
  SetPixel(red, 0, 0, RGB(255, 0, 0));
  Dc black(Raster(1, 1));
  SetPixel(black, 0, 0, RGB(0, 0, 0));
  enum Reader { kCopy, kPixels, kImage };
  // White and pure red survive the five-bit round trip unchanged, so the same expected colours
  // serve both depths.
  for (const int bits : {24, 16}) {
    for (const Reader reader : {kCopy, kPixels, kImage}) {
      for (const WhiteRowsCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << ", " << bits << " bits, reader " << reader);
        Dc dc(bits == 16 ? CreateCompatibleDC(nullptr) : Raster(2600, 4));
        HBITMAP bitmap = bits == 16 ? Dib(2600, 4, 16) : nullptr;
        HBITMAP placeholder = bits == 16 ? SelectObject(dc, bitmap) : nullptr;
        // Scaling up a single black pixel blackens the whole surface in one call. It has to come
        // before the white fill, or there would be no old colour for an unwritten row to reveal.
        StretchBlt(dc, 0, 0, 2600, 4, black, 0, 0, 1, 1, SRCCOPY);
        PatBlt(dc, 0, 0, 2600, 4, WHITENESS);
        c.draw(dc, red);
        // Each reader is the first to look: a copy out of the surface, its pixels, its image.
        Dc copy(Raster(2600, 4));
        // Only the reader under test may touch the surface before the comparison; an extra look
        // here could write out the white rows and hide a fault in that reader.
        if (reader == kCopy) BitBlt(copy, 0, 0, 2600, 4, dc, 0, 0, SRCCOPY);
        QImage image;
        if (reader == kImage) image = bits == 16 ? BitmapImage(bitmap) : SurfaceImage(dc);
        for (int y = 0; y < 4; ++y) {
          for (int x = 0; x < 2600; ++x) {
            const bool in = x >= c.left && x < c.right && y >= c.top && y < c.bottom;
            const COLORREF want = in ? RGB(255, 0, 0) : RGB(255, 255, 255);
            // GetPixel gives red in the low byte, whereas QImage::pixel gives it in the high one
            // with alpha above. The mask drops the alpha, and as_seen turns the expected colour
            // round: red is 0x0000FF for the first two readers and 0xFF0000 for the image.
            const COLORREF seen = reader == kCopy     ? GetPixel(copy, x, y)
                                  : reader == kPixels ? GetPixel(dc, x, y)
                                                      : image.pixel(x, y) & 0xFFFFFF;
            const COLORREF as_seen =
                reader == kImage ? (GetRValue(want) << 16 | GetGValue(want) << 8 | GetBValue(want))
                                 : want;
            ASSERT_EQ(seen, as_seen) << x << "," << y;
          }
        }
        if (bits == 16) {
          SelectObject(dc, placeholder);
          DeleteObject(bitmap);
        }
      }
    }
  }
}

// --- surfaces and bitmaps ---

TEST(Surfaces, RasterAndMemorySurfacesReportTheirCapabilities) {
  // The seven values all differ, so a capability that returned the wrong field would be noticed.
  SurfaceParams params;
  params.width = 30;
  params.height = 20;
  params.dpi_x = 300;
  params.dpi_y = 600;
  params.offset_x = 12;
  params.offset_y = 18;
  params.num_colors = 2;
  Dc raster(CreateRasterSurface(params));
  // The memory surface takes its capabilities from the raster it is made for, not from its own
  // bitmap, which is still the 1 x 1 placeholder.
  Dc memory(CreateCompatibleDC(raster));
  for (HDC dc : {raster.dc, memory.dc}) {
    EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 30);
    EXPECT_EQ(GetDeviceCaps(dc, VERTRES), 20);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 300);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 600);
    EXPECT_EQ(GetDeviceCaps(dc, PHYSICALOFFSETX), 12);
    EXPECT_EQ(GetDeviceCaps(dc, PHYSICALOFFSETY), 18);
    EXPECT_EQ(GetDeviceCaps(dc, NUMCOLORS), 2);
    EXPECT_EQ(GetDeviceCaps(dc, 12), 0);  // BITSPIXEL: not offered
  }
  EXPECT_EQ(GetPixel(raster, 29, 19), RGB(255, 255, 255));
  EXPECT_EQ(GetDeviceCaps(nullptr, HORZRES), 0);
}

TEST(Surfaces, RefuseSizesTheyCannotHold) {
  // 65536 * 65536 is 2^32, which becomes 0 when cut to 32 bits, so a size check done in that width
  // would let it through.
  const int sizes[][2] = {{0, 10}, {10, 0}, {-5, 10}, {INT_MAX, INT_MAX}, {65536, 65536}};
  for (const auto& s : sizes) {
    SurfaceParams params;
    params.width = s[0];
    params.height = s[1];
    EXPECT_EQ(CreateRasterSurface(params), nullptr) << s[0] << "x" << s[1];
  }
}

TEST(Surfaces, TheScreenHasCapabilitiesButNoPixels) {
  // The screen is one shared handle: asking again returns the same one, and DeleteDC refuses it
  // below. It is therefore not held in a Dc here.
  HDC screen = GetScreenDC();
  EXPECT_EQ(GetScreenDC(), screen);
  const QSize display = QGuiApplication::primaryScreen()->size();
  EXPECT_EQ(GetDeviceCaps(screen, HORZRES), display.width());
  EXPECT_EQ(GetDeviceCaps(screen, VERTRES), display.height());
  EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSX), 96);
  EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSY), 96);
  EXPECT_EQ(GetDeviceCaps(screen, NUMCOLORS), -1);
  // Filling the screen reports success although there is nothing to fill, while pixel calls report
  // CLR_INVALID and the image is null.
  EXPECT_TRUE(PatBlt(screen, 0, 0, 10, 10, WHITENESS));
  EXPECT_EQ(SetPixel(screen, 0, 0, 0), CLR_INVALID);
  EXPECT_EQ(GetPixel(screen, 0, 0), CLR_INVALID);
  EXPECT_TRUE(SurfaceImage(screen).isNull());
  EXPECT_FALSE(DeleteDC(screen));
  // A null reference surface stands for the screen, so the memory surface reports the display's
  // size and resolution.
  Dc memory(CreateCompatibleDC(nullptr));
  EXPECT_EQ(GetDeviceCaps(memory, HORZRES), display.width());
  EXPECT_EQ(GetDeviceCaps(memory, LOGPIXELSY), 96);
  EXPECT_EQ(GetDeviceCaps(memory, NUMCOLORS), -1);
}

struct DibCase {
  int width, height, bits;
  bool made;
};

TEST(Bitmaps, DibSectionsAreSixteenOrTwentyFourBitsWithinTheLimit) {
  // At two bytes a pixel, 8192 x 16384 comes to 2^28 bytes, and one row more is refused. A
  // negative height is refused too, not taken as a top-down bitmap.
  const DibCase cases[] = {
      {3, 2, 16, true},         {3, 2, 24, true},        {3, 2, 8, false},
      {3, 2, 32, false},        {0, 2, 24, false},       {3, 0, 24, false},
      {3, -2, 24, false},       {-3, 2, 24, false},      {INT_MAX, INT_MAX, 24, false},
      {INT_MAX, 1, 16, false},  {8192, 16384, 16, true},  // exactly 256 MiB
      {8192, 16385, 16, false},
  };
  for (const DibCase& c : cases) {
    HBITMAP bitmap = Dib(c.width, c.height, c.bits);
    EXPECT_EQ(bitmap != nullptr, c.made) << c.width << "x" << c.height << "x" << c.bits;
    if (!bitmap) continue;
    const QImage& image = BitmapImage(bitmap);
    EXPECT_EQ(image.size(), QSize(c.width, c.height));
    EXPECT_EQ(image.format(), c.bits == 16 ? QImage::Format_RGB555 : QImage::Format_RGB32);
    EXPECT_TRUE(DeleteObject(bitmap));
  }
  BITMAPINFOHEADER header;
  header.biWidth = header.biHeight = 4;
  header.biBitCount = 24;
  EXPECT_EQ(CreateDIBSection(nullptr, &header, 1), nullptr);  // DIB_PAL_COLORS
  EXPECT_EQ(CreateDIBSection(nullptr, nullptr, DIB_RGB_COLORS), nullptr);
}

TEST(Bitmaps, ABitmapBelongsToOneMemorySurfaceAtATime) {
  Dc first(CreateCompatibleDC(nullptr));
  Dc second(CreateCompatibleDC(nullptr));
  Dc raster(Raster(4, 4));
  HBITMAP bitmap = Dib(4, 4, 24);

  // SelectObject hands back the bitmap it displaces, here the placeholder a new memory surface
  // starts with. The null results further down mean a refusal that leaves the selection unchanged,
  // as the later drawing into the bitmap shows.
  HBITMAP placeholder = SelectObject(first, bitmap);
  ASSERT_NE(placeholder, nullptr);
  EXPECT_EQ(BitmapImage(placeholder).size(), QSize(1, 1));
  EXPECT_EQ(SelectObject(first, bitmap), bitmap);         // already there
  EXPECT_EQ(SelectObject(second, bitmap), nullptr);       // taken
  EXPECT_EQ(SelectObject(raster, bitmap), nullptr);       // not a memory surface
  EXPECT_EQ(SelectObject(second, placeholder), nullptr);  // another surface's own bitmap
  EXPECT_FALSE(DeleteObject(bitmap));

  // Drawing on the memory surface lands in the bitmap, which outlives the surface.
  SetPixel(first, 2, 3, RGB(10, 20, 30));
  // Equal addresses show that surface and bitmap share one block of pixels. constBits is used
  // because it does not make QImage detach and copy.
  EXPECT_EQ(SurfaceImage(first).constBits(), BitmapImage(bitmap).constBits());
  // Deleting the surface releases its bitmap, which is what lets the second surface select it
  // next. The handle is then cleared so that the wrapper no longer carries a deleted one.
  DeleteDC(first.dc);
  first.dc = nullptr;
  EXPECT_NE(SelectObject(second, bitmap), nullptr);
  EXPECT_EQ(GetPixel(second, 2, 3), RGB(10, 20, 30));
  DeleteDC(second.dc);
  second.dc = nullptr;
  EXPECT_TRUE(DeleteObject(bitmap));
  EXPECT_FALSE(DeleteObject(static_cast<HBITMAP>(nullptr)));
}

TEST(Bitmaps, AnImageCopyOutlivesItsSurface) {
  QImage copy;
  {
    Dc dc(Raster(5, 5));
    SetPixel(dc, 4, 4, RGB(0, 0, 255));
    // Assigning a QImage shares its pixels instead of copying them, so the data has to stay valid
    // after the surface goes at the end of this block.
    copy = SurfaceImage(dc);
  }
  EXPECT_EQ(copy.pixel(4, 4), 0xFF0000FFu);
  EXPECT_EQ(copy.pixel(0, 0), 0xFFFFFFFFu);
}

TEST(ChangeHook, ReportsTheClippedRectangleOfEachDrawing) {
  Dc src(Raster(2, 2));
  Dc dc(Raster(10, 10));
  std::vector<QRect> changed;
  SetSurfaceChangeHook(dc, [&](const QRect& r) { changed.push_back(r); });
  // Columns -5 to 2 are asked for and 0 to 2 are visible, hence QRect(0, 2, 3, 3). The surface was
  // white already: the hook reports what was drawn, whether or not a colour changed.
  PatBlt(dc, -5, 2, 8, 3, WHITENESS);
  PatBlt(dc, 20, 20, 5, 5, WHITENESS);  // off the surface: nothing to report
  SetPixel(dc, 9, 9, 0);
  StretchBlt(dc, 8, 8, 6, 6, src, 0, 0, 2, 2, SRCCOPY);
  BitBlt(dc, 1, 1, 2, 2, src, 0, 0, SRCCOPY);
  EXPECT_EQ(changed, (std::vector<QRect>{QRect(0, 2, 3, 3), QRect(9, 9, 1, 1), QRect(8, 8, 2, 2),
                                         QRect(1, 1, 2, 2)}));
  // An empty function removes the hook; the fill after it must leave the count at four.
  SetSurfaceChangeHook(dc, {});
  PatBlt(dc, 0, 0, 1, 1, WHITENESS);
  EXPECT_EQ(changed.size(), 4u);
}

// --- MulDiv ---

struct MulDivCase {
  int n, numerator, denominator, result;
};

TEST(MulDiv, RoundsHalvesAwayFromZeroInSixtyFourBits) {
  // 72 / 10 = 7.2 gives 7, 15 / 10 = 1.5 gives 2, and -1.5 gives -2 whichever operand carries the
  // sign. A zero denominator and a quotient that does not fit in an int both give -1, even for 0 /
  // 0. The value is ambiguous, since -14 / 10 also rounds to -1, so a caller cannot take it as
  // proof of failure.
  const MulDivCase cases[] = {
      {1, 5, 10, 1},
      {1, 72, 10, 7},
      {1, 72, 6, 12},
      {1, 4, 10, 0},
      {1, 15, 10, 2},
      {1, -15, 10, -2},
      {1, 15, -10, -2},
      {-1, -15, -10, -2},
      {-1, -15, 10, 2},
      {1, 14, 10, 1},
      {1, -14, 10, -1},
      {1, 5, 0, -1},
      {0, 5, 0, -1},
      {INT_MAX, INT_MAX, INT_MAX, INT_MAX},  // the product needs 62 bits
      {INT_MIN, INT_MIN, INT_MIN, INT_MIN},
      {INT_MAX, 2, 1, -1},  // result too large
      {INT_MIN, -1, 1, -1},
      {INT_MIN, 1, 1, INT_MIN},
      {300, 96, 72, 400},
  };
  for (const MulDivCase& c : cases) {
    EXPECT_EQ(MulDiv(c.n, c.numerator, c.denominator), c.result)
        << c.n << " * " << c.numerator << " / " << c.denominator;
  }
}

// --- trace ---

TEST(Trace, LogsEachRasterOperationAsOneLine) {
  Dc src(Raster(2, 2));
  Dc dc(Raster(4, 4));
  std::vector<std::string> log;
  TraceSurface(dc, &log);
  PatBlt(dc, 0, 0, 4, 4, WHITENESS);
  SetPixel(dc, 3, 2, RGB(0x12, 0x34, 0xAB));
  EXPECT_EQ(GetPixel(dc, 3, 2), RGB(0x12, 0x34, 0xAB));  // it still draws
  // The trace records the arguments as they were passed, unclipped, unlike the change hook, which
  // reports the visible rectangle and stays silent when there is none.
  SetPixel(dc, -1, 7, RGB(255, 0, 0));                   // off the surface: still asked for
  BitBlt(dc, 1, 2, 3, 4, src, 5, 6, SRCCOPY);
  StretchBlt(dc, -1, -2, 30, 40, src, 0, 1, 2, 1, SRCCOPY);
  SetTextColor(dc, RGB(0, 128, 128));
  PatBlt(dc, 0, 0, 1, 1, SRCCOPY);  // refused: not logged
  // Colours are written red first, so the log shows 1234AB although the COLORREF is the number
  // 0xAB3412. The refused fill has no line, which leaves six.
  EXPECT_EQ(log, (std::vector<std::string>{
                     "PatBlt 0 0 4 4 WHITENESS",
                     "SetPixel 3 2 1234AB",
                     "SetPixel -1 7 FF0000",
                     "BitBlt 1 2 3 4 <- 5 6",
                     "StretchBlt -1 -2 30 40 <- 0 1 2 1",
                     "SetTextColor 008080",
                 }));
  // A null log ends the trace. The fill after it still runs, but the vector must stay at six
  // lines.
  TraceSurface(dc, nullptr);
  PatBlt(dc, 0, 0, 1, 1, WHITENESS);
  EXPECT_EQ(log.size(), 6u);
}

TEST(Trace, ASecondTraceTakesOverTheLogAndDrawingGoesOn) {
  Dc dc(Raster(4, 4));
  std::vector<std::string> first;
  std::vector<std::string> second;
  TraceSurface(dc, &first);
  // A surface has one log at a time: the second call replaces the first without an error, and the
  // first vector gets nothing more.
  TraceSurface(dc, &second);
  SetPixel(dc, 1, 1, RGB(0, 0, 255));
  PatBlt(dc, 3, 3, 1, 1, WHITENESS);
  EXPECT_TRUE(first.empty());
  EXPECT_EQ(second, (std::vector<std::string>{"SetPixel 1 1 0000FF", "PatBlt 3 3 1 1 WHITENESS"}));
  EXPECT_EQ(GetPixel(dc, 1, 1), RGB(0, 0, 255));
  TraceSurface(dc, nullptr);
  SetPixel(dc, 2, 2, RGB(0, 0, 255));
  EXPECT_EQ(second.size(), 2u);
  EXPECT_EQ(GetPixel(dc, 2, 2), RGB(0, 0, 255));
}
