#include "render/bitmap_record.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/gdi.h"
#include "render/page_renderer.h"
#include "render/palette.h"
#include "tests/support/temp_dir.h"
#include "tools/spoolwriter/spool_writer.h"

namespace {

using platform::COLORREF;
using platform::RGB;

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);

// A raster surface (optionally traced) and the renderer's view of it for one record.
class BitmapRecordTest : public testing::Test {
 protected:
  // Surfaces live until the test ends, because loops make one for each case and read pixels back
  // after drawing.
  ~BitmapRecordTest() override {
    for (platform::HDC dc : surfaces_) platform::DeleteDC(dc);
  }

  // A num_colors of -1 gives the full-colour surface most tests want; 2 gives the black and white
  // one on which colours are dithered. When a trace is passed, calls on the surface are appended
  // to it as text lines.
  platform::HDC Surface(int width, int height, int dpi, int num_colors = -1,
                        std::vector<std::string>* trace = nullptr) {
    platform::SurfaceParams params;
    params.width = width;
    params.height = height;
    params.dpi_x = params.dpi_y = dpi;
    params.num_colors = num_colors;
    platform::HDC dc = platform::CreateRasterSurface(params);
    if (trace) platform::TraceSurface(dc, trace);
    surfaces_.push_back(dc);
    return dc;
  }

  // target drawn at 1:1 (surface and images at 72 dpi) unless a test changes it.
  void UseSurface(platform::HDC dc, int width, int height, int dpi = 72) {
    // Only these five fields are set. Origin, fit, export stream and shadow keep what an earlier
    // case in the same test gave them, so a loop that varies one of them must set it for every
    // case.
    target_.surface = dc;
    target_.x_resolution = target_.y_resolution = dpi;
    target_.page_width = width;
    target_.page_height = height;
  }

  // Draws the record from a stream that holds its payload; returns how much of it was read.
  std::streamoff Draw(const SpoolRecord& record, std::int32_t& y) {
    std::istringstream stream(record.payload);
    DrawBitmapRecord(state_, target_, stream, record.type, record.flags, y);
    // Reading up to or past the end can leave the stream in a failed state, in which tellg returns
    // -1 instead of the position.
    stream.clear();
    return stream.tellg();
  }
  // Starts at the top of the page and returns the y that the record left behind, for tests that
  // don't care how much was read.
  std::int32_t Draw(const SpoolRecord& record) {
    std::int32_t y = 0;
    Draw(record, y);
    return y;
  }

  static SpoolRecord Record(int type, int width, int height, const std::string& pixels,
                            bool compressed = false) {
    // Offsets and resolutions keep the defaults of BitmapParams, which place the image at the
    // origin at 72 dpi; a test that needs others fills in its own BitmapParams.
    BitmapParams params;
    params.type = type;
    params.width = width;
    params.height = height;
    params.compressed = compressed;
    return BitmapRecord(params, pixels);
  }

  SpoolerState state_;
  RecordTarget target_;

 private:
  std::vector<platform::HDC> surfaces_;
};

TEST_F(BitmapRecordTest, OneBitRecordSetsItsBlackBits) {
  platform::HDC dc = Surface(16, 2, 72);
  UseSurface(dc, 16, 2);
  std::int32_t y = 0;
  // The payload is 16 header bytes (six 2-byte fields and 4 reserved bytes) and one row of 2
  // bytes, and all of it must be consumed.
  EXPECT_EQ(Draw(Record(kRecord1Bit, 10, 1, std::string("\xA0\x40", 2)), y), 16 + 2);
  EXPECT_EQ(y, 1);
  EXPECT_EQ(state_.view_mode, ViewMode::BitmapPage);
  for (int x = 0; x < 16; ++x) {
    // The highest bit is the leftmost pixel and a set bit is black: 0xA0 is 1010 0000, giving x =
    // 0 and 2, and the top bits 01 of 0x40 give x = 9. Columns 10 to 15 lie outside the image and
    // stay white.
    const bool black = x == 0 || x == 2 || x == 9;
    EXPECT_EQ(platform::GetPixel(dc, x, 0), black ? kBlack : kWhite) << x;
  }
}

TEST_F(BitmapRecordTest, SixteenBitComponents) {
  // Pixels are stored low byte first as 5-6-5, and each component is shifted up with zeros below
  // it. Bytes 21 08 make 0x0821, which is red 1, green 1, blue 1, so RGB(8, 4, 8); full white
  // therefore comes out as 248, 252, 248 and not 255.
  const struct {
    const char* bytes;
    COLORREF colour;
  } kCases[] = {
      {"\x1F\x00", RGB(0, 0, 248)},     {"\x00\xF8", RGB(248, 0, 0)}, {"\xE0\x07", RGB(0, 252, 0)},
      {"\xFF\xFF", RGB(248, 252, 248)}, {"\x21\x08", RGB(8, 4, 8)},   {"\x00\x00", kBlack},
  };
  for (const auto& c : kCases) {
    platform::HDC dc = Surface(1, 1, 72);
    UseSurface(dc, 1, 1);
    // The length is given because several of the pixels contain a zero byte, which would end a
    // plain C string.
    Draw(Record(kRecord16Bit, 1, 1, std::string(c.bytes, 2)));
    EXPECT_EQ(platform::GetPixel(dc, 0, 0), c.colour) << std::hex << c.colour;
  }
}

TEST_F(BitmapRecordTest, PaletteIndicesOnAFullColourSurface) {
  const int kIndices[] = {0, 1, 6, 18, 108, 214, 215, 220, 226, 229, 230, 255};
  const int n = static_cast<int>(std::size(kIndices));
  std::string pixels;
  for (int index : kIndices) pixels += static_cast<char>(index);
  platform::HDC dc = Surface(n, 1, 72);
  UseSurface(dc, n, 1);
  // The indices go through the compressed form, so this covers the decoder as well as the palette
  // lookup.
  Draw(Record(kRecord8Bit, n, 1, pixels, true));
  for (int x = 0; x < n; ++x) {
    const PaletteEntry& p = JobPalette[kIndices[x]];
    EXPECT_EQ(platform::GetPixel(dc, x, 0), RGB(p.red, p.green, p.blue)) << kIndices[x];
  }
}

// Each case fills a 4 x 4 image with one colour and counts the black pixels a two-colour
// surface shows; the image sits at x = 1 so that the pattern must follow the image's grid.
TEST_F(BitmapRecordTest, TwoColourSurfaceDithers) {
  const struct {
    const char* name;
    int type;
    std::string pixel;
    int black;
  } kCases[] = {
      {"palette white", 2, std::string(1, '\0'), 0},
      {"palette black", 2, std::string(1, '\xE6'), 16},
      {"grey 136 at level 8", 2, std::string(1, '\xDC'), 6},
      {"16-bit white", 3, std::string("\xFF\xFF", 2), 0},
      {"16-bit black", 3, std::string("\x00\x00", 2), 16},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    platform::HDC dc = Surface(6, 4, 72, 2);
    UseSurface(dc, 6, 4);
    // Shifts the image one column right of the surface's edge, so a pattern aligned to the surface
    // would give different pixels from one aligned to the image.
    target_.origin_x = 1;
    std::string pixels;
    for (int i = 0; i < 16; ++i) pixels += c.pixel;
    Draw(Record(c.type, 4, 4, pixels));
    int black = 0;
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 4; ++x) {
        const COLORREF colour = platform::GetPixel(dc, 1 + x, y);
        ASSERT_TRUE(colour == kBlack || colour == kWhite);
        black += colour == kBlack;
        // A count of 6 singles out the grey case. Its level is (136 + 2 x 136 + 136) / 4 / 16 = 8,
        // and a zero in that row of the table means black; the index uses x within the image, not
        // the surface column 1 + x.
        if (c.black == 6) {
          EXPECT_EQ(colour == kBlack, DitherTable[8][y * 4 + x] == 0) << x << "," << y;
        }
      }
    }
    EXPECT_EQ(black, c.black);
    // The column left of the image must stay untouched.
    EXPECT_EQ(platform::GetPixel(dc, 0, 0), kWhite);
  }
}

// A header cut anywhere: the fields before the cut read as stored, a field cut between its
// bytes reads its first byte x 256 + 0xFF, and the fields after it 0xFFFF.
TEST(BitmapHeaderFields, CutAnywhereReadEachBytePastTheEndAsFF) {
  // Six fields, high byte first: 16, 288, 48, 576, 72 and 300. The explicit length keeps the zero
  // bytes in the string.
  const std::string stored("\x00\x10\x01\x20\x00\x30\x02\x40\x00\x48\x01\x2C", 12);
  const struct {
    std::size_t cut;  // bytes of the header left
    std::int32_t width, height, offset_x, offset_y, dpi_x, dpi_y;
  } kCases[] = {
      {0, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF},
      {1, 0x00FF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF},
      {2, 0x0010, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF},
      {3, 0x0010, 0x01FF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF},
      {4, 0x0010, 0x0120, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF},
      {5, 0x0010, 0x0120, 0x00FF, 0xFFFF, 0xFFFF, 0xFFFF},
      {6, 0x0010, 0x0120, 0x0030, 0xFFFF, 0xFFFF, 0xFFFF},
      {7, 0x0010, 0x0120, 0x0030, 0x02FF, 0xFFFF, 0xFFFF},
      {8, 0x0010, 0x0120, 0x0030, 0x0240, 0xFFFF, 0xFFFF},
      {9, 0x0010, 0x0120, 0x0030, 0x0240, 0x00FF, 0xFFFF},
      {10, 0x0010, 0x0120, 0x0030, 0x0240, 0x0048, 0xFFFF},
      {11, 0x0010, 0x0120, 0x0030, 0x0240, 0x0048, 0x01FF},
      {12, 0x0010, 0x0120, 0x0030, 0x0240, 0x0048, 0x012C},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "cut after " << c.cut << " bytes");
    // With 3 bytes left, the width is whole (0x0010) and the height has only its 0x01, so it reads
    // as 1 x 256 + 255 = 0x01FF.
    std::istringstream stream(stored.substr(0, c.cut));
    const BitmapHeader header = ReadBitmapHeader(stream);
    EXPECT_EQ(
        (std::vector<std::int32_t>{header.image_width, header.image_height, header.offset_x,
                                   header.offset_y, header.image_dpi_x, header.image_dpi_y}),
        (std::vector<std::int32_t>{c.width, c.height, c.offset_x, c.offset_y, c.dpi_x, c.dpi_y}));
  }
  // Whole, the header ends after its reserved bytes, where the pixel data starts.
  std::istringstream whole(stored + "RSVDpixels");
  // If the 4 reserved bytes were not skipped, the extraction below would return RSVDpixels.
  ReadBitmapHeader(whole);
  std::string rest;
  whole >> rest;
  EXPECT_EQ(rest, "pixels");
}

// Placement, read from the copy the record makes onto a traced surface.
struct PlacementCase {
  const char* name;
  // Resolution given to the target. The raster surface itself is always made at 100 dpi, so the
  // expected sizes show that the target's value is the one used.
  int surface_dpi;
  int page_width, page_height;
  bool fit;
  // Where the image starts on the page: the target's left origin, and the y passed in to the draw.
  int origin_x, y;
  int width, height, offset_x, offset_y, dpi_x, dpi_y;
  const char* copy;  // the StretchBlt line, or null when nothing is drawn
  int y_after;
};

// Sizes are pixels x surface dpi / image dpi, truncated: 100 x 300 / 72 = 416. With fit, an image
// too large for the room left behaves as if its dpi were raised: 1600 pixels in 1024 need 1600 x
// 100 / 1024 = 156, and 1600 x 100 / 156 = 1025, one over the page because 156.25 was cut. Offsets
// count too: (100 + 50) x 100 / 120 = 125 dpi puts the image at 40, 80 wide. With a zero
// resolution, or fit and no room left, nothing is copied and y stays.
const PlacementCase kPlacements[] = {
    {"no fit: 72 dpi on 300", 300, 1024, 768, false, 0, 0, 100, 50, 0, 0, 72, 72,
     "StretchBlt 0 0 416 208 <- 0 0 100 50", 208},
    {"printer origin left of the page", 300, 1024, 768, false, -50, -30, 100, 50, 0, 0, 72, 72,
     "StretchBlt -50 -30 416 208 <- 0 0 100 50", 178},
    {"fit: too wide, truncated resolution", 100, 1024, 768, true, 0, 0, 1600, 100, 0, 0, 144, 144,
     "StretchBlt 0 0 1025 64 <- 0 0 1600 100", 64},
    {"fit: too tall for the height left", 100, 1024, 768, true, 0, 300, 160, 600, 0, 0, 72, 72,
     "StretchBlt 0 300 125 468 <- 0 0 160 600", 768},
    {"fit: the offset counts toward the width left", 100, 120, 768, true, 0, 0, 100, 10, 50, 0, 100,
     100, "StretchBlt 40 0 80 8 <- 0 0 100 10", 8},
    {"fit: the offset counts toward the height left", 100, 1024, 768, true, 0, 600, 100, 100, 0,
     100, 100, 100, "StretchBlt 0 684 84 84 <- 0 0 100 100", 768},
    {"offsets, nothing to shrink", 100, 1024, 768, true, 0, 0, 320, 240, 10, 20, 144, 144,
     "StretchBlt 6 13 222 166 <- 0 0 320 240", 179},
    {"different resolutions per axis", 100, 1024, 768, false, 0, 5, 100, 100, 0, 0, 50, 200,
     "StretchBlt 0 5 200 50 <- 0 0 100 100", 55},
    {"horizontal resolution 0", 100, 1024, 768, false, 0, 40, 10, 10, 0, 0, 0, 72, nullptr, 40},
    {"vertical resolution 0", 100, 1024, 768, true, 0, 40, 10, 10, 0, 0, 72, 0, nullptr, 40},
    {"fit at the page bottom", 100, 1024, 768, true, 0, 768, 10, 10, 0, 0, 72, 72, nullptr, 768},
    {"fit below the page", 100, 1024, 768, true, 0, 900, 10, 10, 0, 0, 72, 72, nullptr, 900},
    {"fit with no width left", 100, 1024, 768, true, 1024, 0, 10, 10, 0, 0, 72, 72, nullptr, 0},
    // 2 x (2^31 - 1) and 10 + (2^31 - 1) wrap as 32-bit arithmetic does.
    {"products wrap in 32 bits", 2147483647, 1024, 768, false, 0, 10, 2, 1, 0, 0, 1, 1,
     "StretchBlt 0 10 -2 2147483647 <- 0 0 2 1", -2147483639},
};

TEST_F(BitmapRecordTest, Placement) {
  for (const PlacementCase& c : kPlacements) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> trace;
    platform::HDC dc = Surface(c.page_width, c.page_height, 100, -1, &trace);
    UseSurface(dc, c.page_width, c.page_height, c.surface_dpi);
    target_.fit = c.fit;
    target_.origin_x = c.origin_x;
    BitmapParams params;
    params.type = kRecord1Bit;
    params.width = c.width;
    params.height = c.height;
    params.offset_x = c.offset_x;
    params.offset_y = c.offset_y;
    params.dpi_x = c.dpi_x;
    params.dpi_y = c.dpi_y;
    // All-zero rows are enough, since only the place and size of the copy matter here.
    const std::string pixels(static_cast<std::size_t>(RowBytes(0, c.width)) * c.height, '\0');
    const SpoolRecord record = BitmapRecord(params, pixels);
    std::int32_t y = c.y;
    // Placed or not, the record's data is read to its end.
    EXPECT_EQ(Draw(record, y), static_cast<std::streamoff>(record.payload.size()));
    // Other calls may be in the trace as well, so only lines that begin with StretchBlt are
    // compared. An unplaced image must leave an empty list, and a placed one exactly one copy.
    std::vector<std::string> copies;
    for (const std::string& line : trace)
      if (line.rfind("StretchBlt", 0) == 0) copies.push_back(line);
    EXPECT_EQ(copies, c.copy ? std::vector<std::string>{c.copy} : std::vector<std::string>{});
    EXPECT_EQ(y, c.y_after);
  }
}

TEST_F(BitmapRecordTest, ShadowGetsTheSameCopy) {
  std::vector<std::string> surface_trace, shadow_trace;
  UseSurface(Surface(300, 300, 100, -1, &surface_trace), 300, 300, 144);
  target_.shadow_dc = Surface(300, 300, 100, -1, &shadow_trace);
  Draw(Record(kRecord8Bit, 4, 2, std::string(8, '\xE6')));
  // 4 x 2 pixels at 72 dpi double in size on a 144 dpi target.
  const std::string copy = "StretchBlt 0 0 8 4 <- 0 0 4 2";
  EXPECT_EQ(surface_trace.back(), copy);
  EXPECT_EQ(shadow_trace, std::vector<std::string>{copy});
  // The far corner of the 8 x 4 copy, which shows that the shadow received the pixels and not just
  // the call.
  EXPECT_EQ(platform::GetPixel(target_.shadow_dc, 7, 3), kBlack);
}

// An image drawn with no resolution still runs through the decoder and the export.
TEST_F(BitmapRecordTest, UnplaceableRecordIsStillDecodedAndExported) {
  std::vector<std::string> trace;
  UseSurface(Surface(50, 50, 72, -1, &trace), 50, 50);
  std::ostringstream bmp;
  target_.bmp = &bmp;
  BitmapParams params;
  params.type = kRecord8Bit;
  params.width = 3;
  params.height = 1;
  params.dpi_x = 0;
  params.compressed = true;
  const SpoolRecord record = BitmapRecord(params, std::string("\x05\x05\x05", 3));
  // Bytes after the payload show that the decoder stops exactly at the end of its own data, as a
  // page with further records needs.
  std::istringstream stream(record.payload + "next record");
  std::int32_t y = 7;
  DrawBitmapRecord(state_, target_, stream, record.type, record.flags, y);
  EXPECT_EQ(y, 7);
  std::string rest;
  std::getline(stream, rest);
  EXPECT_EQ(rest, "next record");
  // 54 header bytes, 256 palette entries of 4 bytes and one row: 54 + 1024 + 4 = 1082. The row's 3
  // pixels are padded with a zero to 4 bytes.
  EXPECT_EQ(bmp.str().size(), 1082u);
  EXPECT_EQ(bmp.str().substr(1078), std::string("\x05\x05\x05\0", 4));
  for (const std::string& line : trace) EXPECT_EQ(line.rfind("StretchBlt", 0), std::string::npos);
}

TEST_F(BitmapRecordTest, RawDataEndingEarlyLeavesTheRestWhite) {
  platform::HDC dc = Surface(4, 2, 72);
  UseSurface(dc, 4, 2);
  // Five of the eight pixels are present: the whole top row and the first pixel of the second.
  Draw(Record(kRecord8Bit, 4, 2, std::string(5, '\xE6')));
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(platform::GetPixel(dc, i % 4, i / 4), i < 5 ? kBlack : kWhite) << i;
}

// The highest resident size the process has reached so far, in KiB as Linux reports it. It never
// falls, so tests run earlier in the same process count toward it.
long PeakResidentKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// An image of more than 4096 x 4096 pixels, whatever its depth, is refused as a failed
// allocation: the data stays unread, the header alone is exported, and the (empty) image still
// takes its room on the page. One at the limit is drawn.
TEST_F(BitmapRecordTest, ImageOverTheSizeLimitIsAFailedAllocation) {
  const struct {
    int type, width, height;
    bool drawn;
    // The export's header size depends on the palette: 54 without one, 54 + 2 x 4 = 62 for 1 bit,
    // 54 + 256 x 4 = 1078 for 8 bits. The drawn image adds 4096 rows of 4096 / 8 = 512 bytes.
    std::size_t bmp_bytes;
  } cases[] = {
      {3, 65535, 65535, false, 54},  // over 8 GB of pixels
      {0, 8192, 8192, false, 62},    // 8 MiB decoded, 256 MiB to draw
      {2, 4097, 4096, false, 1078},  // one column over
      {0, 4096, 4096, true, 62 + 512 * 4096},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << ": " << c.width << " x " << c.height);
    std::vector<std::string> trace;
    UseSurface(Surface(100, 100, 300, -1, &trace), 100, 100, 300);
    std::ostringstream bmp;
    target_.bmp = &bmp;
    BitmapParams params;
    params.type = c.type;
    params.width = c.width;
    params.height = c.height;
    const SpoolRecord record = BitmapRecord(params, "pixel data that is never read");
    std::int32_t y = 0;
    // A refused image stops after the 16 header bytes. The drawn one takes the short text as the
    // start of its rows and runs to the end of the payload.
    EXPECT_EQ(Draw(record, y), c.drawn ? std::streamoff(record.payload.size()) : 16);
    // The y moves on by the scaled height even when nothing was drawn: 4096 rows end at 4096 x 300
    // / 72 = 17066.
    EXPECT_EQ(y, c.height * 300 / 72);
    EXPECT_EQ(bmp.str().size(), c.bmp_bytes);
    const bool copied = std::any_of(trace.begin(), trace.end(), [](const std::string& line) {
      return line.rfind("StretchBlt", 0) == 0;
    });
    EXPECT_EQ(copied, c.drawn);
  }
  // 256 MiB is what the 8192 x 8192 image would need at 4 bytes a pixel, so allocating and filling
  // it would break this bound.
  EXPECT_LT(PeakResidentKiB(), 256L * 1024L);
}

// --- Whole pages through the page renderer, compared pixel for pixel ---

// Small images whose every pixel was worked out by hand from the record formats, drawn at
// 3 device pixels per image pixel, 2 and 1 image pixels in from the page's corner: 1-bit bits
// from bit 7 down, set bits black; palette entries; 5-6-5 colours widened by 8, 4 and 8; and on
// a two-colour surface the ordered dither, whose level is (R + 2 G + B) / 4 / 16.
TEST(BitmapPage, MatchesTheImageAtAnIntegerScale) {
  constexpr COLORREF W = kWhite, B = kBlack;
  const struct {
    const char* name;
    int type;
    int num_colors;
    int width;
    std::string pixels;
    std::vector<std::vector<COLORREF>> expected;  // rows of the image
  } kCases[] = {
      // 0xA5 is 1010 0101.
      {"OneBit", 0, -1, 8, "\xA5", {{B, W, B, W, W, B, W, B}}},
      {"OneBitOnTwoColours", 0, 2, 8, "\xA5", {{B, W, B, W, W, B, W, B}}},
      // Entry 0 is white, 5 (green step 5) magenta, 18 (red step 1) 204,255,255, 226 dark red.
      {"Palette",
       2,
       -1,
       4,
       std::string("\x00\x05\x12\xE2", 4),
       {{RGB(255, 255, 255), RGB(255, 0, 255), RGB(204, 255, 255), RGB(136, 0, 0)}}},
      // Red F800, green 07E0, blue 001F and grey 8410, low byte first.
      {"FiveSixFive",
       3,
       -1,
       4,
       std::string("\x00\xF8\xE0\x07\x1F\x00\x10\x84", 8),
       {{RGB(248, 0, 0), RGB(0, 252, 0), RGB(0, 0, 248), RGB(128, 128, 128)}}},
      // Entry 220 is grey 136: level 8, whose 4 x 4 pattern leaves 10 cells white.
      {"PaletteGreyDithered",
       2,
       2,
       4,
       std::string(16, '\xDC'),
       {{W, B, W, W}, {B, W, B, W}, {W, W, W, B}, {B, W, B, W}}},
      // White FFFF is level 15, grey 8410 level 8 (row 0: white, black, white, white), black 0.
      {"FiveSixFiveDithered",
       3,
       2,
       4,
       std::string("\xFF\xFF\x10\x84\x10\x84\x00\x00", 8),
       {{W, B, W, B}}},
  };
  constexpr int kScale = 3, kOffsetX = 2, kOffsetY = 1;
  constexpr int kPageWidth = 40, kPageHeight = 20;
  TempDir dir;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const int height = static_cast<int>(c.expected.size());
    BitmapParams params{c.type, c.width, height, kOffsetX, kOffsetY, 72, 72, true, false};
    const std::string path =
        dir.Write("page.pdb", BuildSpoolFile({BitmapRecord(params, c.pixels), TextRecord("x")}));

    platform::SurfaceParams surface_params;
    surface_params.width = kPageWidth;
    surface_params.height = kPageHeight;
    surface_params.dpi_x = surface_params.dpi_y = 72 * kScale;
    surface_params.num_colors = c.num_colors;
    platform::HDC dc = platform::CreateRasterSurface(surface_params);
    SpoolerState state;
    std::ifstream in(path, std::ios::binary);
    RenderTarget target;
    target.surface = dc;
    target.x_resolution = target.y_resolution = 72 * kScale;
    target.page_width = kPageWidth;
    target.page_height = kPageHeight;
    ASSERT_EQ(PageRenderer(state, target, in, 0, 2), 0);
    for (int y = 0; y < kPageHeight; ++y) {
      for (int x = 0; x < kPageWidth; ++x) {
        const int ix = x / kScale - kOffsetX, iy = y / kScale - kOffsetY;
        const bool inside = ix >= 0 && ix < c.width && iy >= 0 && iy < height;
        ASSERT_EQ(platform::GetPixel(dc, x, y), inside ? c.expected[iy][ix] : kWhite)
            << "at " << x << "," << y;
      }
    }
    platform::DeleteDC(dc);
  }
}

}  // namespace
