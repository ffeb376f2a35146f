/*
 * Checks the BMP export at three levels: the header and row writers on their own, a single bitmap
 * record drawn to a surface, and a whole page rendered from a spool file. Helpers build an export
 * in memory or in a temporary directory and return its bytes or its path. The tests then compare
 * these with hand-worked bytes, with another export of the same pixels, or with the pixels Qt
 * reads back. The lower levels support the upper ones: the page test takes the output of the two
 * writers as its expected file.
 */
#include "render/bmp_export.h"

#include <gtest/gtest.h>

#include <QImage>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

#include "platform/gdi.h"
#include "render/bitmap_record.h"
#include "render/page_renderer.h"
#include "render/palette.h"
#include "tests/support/temp_dir.h"
#include "tools/spoolwriter/spool_writer.h"

namespace {

// Builds the value from the highest byte down. The cast to an unsigned byte matters: a plain char
// of 0x80 or more may be negative, and its sign bits would overwrite the bytes already shifted in.
std::uint32_t LE32(const std::string& bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(bytes[at + i]);
  return v;
}
std::uint32_t LE16(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint8_t>(bytes[at]) | (static_cast<std::uint8_t>(bytes[at + 1]) << 8);
}

std::string Header(int type, int width, int height) {
  std::ostringstream out;
  WriteBmpHeader(out, type, width, height);
  return out.str();
}

// Expected values for one header. For type 0 at 10 by 2, ten bits need 2 bytes, padded to a stride
// of 4, so the image takes 8; the data starts after 14 + 40 header bytes and a palette of 2 * 4,
// at 62, and the file has 70 bytes. Type 2 has 256 palette entries, hence 54 + 1024 = 1078.
struct HeaderCase {
  int type;
  int width;
  int height;
  int bits;
  std::int32_t stride;
  std::uint32_t image_size;
  std::uint32_t file_size;
  std::uint32_t data_offset;
};

const HeaderCase kHeaderCases[] = {
    {0, 10, 2, 1, 4, 8, 70, 62},  {2, 3, 1, 8, 4, 4, 1082, 1078}, {3, 3, 2, 16, 8, 16, 70, 54},
    {0, 33, 3, 1, 8, 24, 86, 62}, {3, 1, 1, 16, 4, 4, 58, 54},
};

TEST(WriteBmpHeader, FieldsPaletteAndPreFill) {
  for (const HeaderCase& c : kHeaderCases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " " << c.width << "x" << c.height);
    EXPECT_EQ(BmpStride(c.type, c.width), c.stride);
    EXPECT_EQ(BmpDataOffset(c.type), static_cast<std::int32_t>(c.data_offset));
    const std::string bmp = Header(c.type, c.width, c.height);
    ASSERT_EQ(bmp.size(), c.file_size);
    EXPECT_EQ(bmp.substr(0, 2), "BM");
    const std::uint32_t fields[] = {c.file_size,
                                    0,
                                    c.data_offset,
                                    40,
                                    static_cast<std::uint32_t>(c.width),
                                    static_cast<std::uint32_t>(c.height)};
    // Six consecutive 32-bit fields from offset 2, across the end of the 14-byte file header. The
    // height is positive, which in a BMP means that the bottom row is stored first.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(LE32(bmp, 2 + 4 * i), fields[i]) << "field " << i;
    EXPECT_EQ(LE16(bmp, 26), 1u);
    EXPECT_EQ(LE16(bmp, 28), static_cast<std::uint32_t>(c.bits));
    const std::uint32_t info[] = {0, c.image_size, 2667, 2667, 0, 0};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(LE32(bmp, 30 + 4 * i), info[i]) << "info " << i;
    // The header writer also fills the whole image area with zeros. The rows later replace those
    // bytes instead of being appended, which is why a complete export still has the size checked
    // here.
    EXPECT_EQ(bmp.substr(c.data_offset), std::string(c.image_size, '\0'));
  }
}

TEST(WriteBmpHeader, Palettes) {
  // Entry 0 is white and entry 1 black, so a set bit shows as black. The length is passed because
  // the literal contains zero bytes, at which a plain C string would end.
  EXPECT_EQ(Header(0, 1, 1).substr(54, 8), std::string("\xFF\xFF\xFF\0\0\0\0\0", 8));
  const std::string bmp = Header(2, 1, 1);
  for (int i = 0; i < 256; ++i) {
    const PaletteEntry& p = JobPalette[i];
    EXPECT_EQ(bmp.substr(54 + 4 * i, 4),
              std::string({static_cast<char>(p.blue), static_cast<char>(p.green),
                           static_cast<char>(p.red), '\0'}))
        << i;
  }
}

// Runs both writers in the order they need, header first. The decoded pixels are expected top row
// first and without BMP padding, and must hold RowBytes times height bytes, since the row writer
// receives only a pointer.
std::string Export(int type, int width, int height, const std::string& decoded) {
  std::ostringstream out;
  WriteBmpHeader(out, type, width, height);
  WriteBmpRows(out, type, reinterpret_cast<const std::uint8_t*>(decoded.data()),
               RowBytes(type, width), width, height, BmpStride(type, width), BmpDataOffset(type));
  return out.str();
}

TEST(WriteBmpRows, OneBitFileByteForByte) {
  const std::string bmp = Export(0, 10, 2, std::string("\xA0\x40\xFF\xC0", 4));
  const std::string expected(
      "BM\x46\0\0\0\0\0\0\0\x3E\0\0\0"
      "\x28\0\0\0\x0A\0\0\0\x02\0\0\0\x01\0\x01\0\0\0\0\0\x08\0\0\0"
      "\x6B\x0A\0\0\x6B\x0A\0\0\0\0\0\0\0\0\0\0"
      "\xFF\xFF\xFF\0\0\0\0\0"
      "\xFF\xC0\0\0\xA0\x40\0\0",
      70);
  EXPECT_EQ(bmp, expected);
}

// 5-6-5 pixels become 5-5-5 without the lowest green bit, bottom row first, padded to 4 bytes.
TEST(WriteBmpRows, SixteenBitPixels) {
  const std::string decoded(
      "\xFF\xFF\xE0\x07\x00\xF8"   // top: white, green, red
      "\x1F\x00\x20\x00\x40\x00",  // bottom: blue, green 1, green 2
      12);
  const std::string bmp = Export(3, 3, 2, decoded);
  ASSERT_EQ(bmp.size(), 70u);
  // Red and green move down one bit while blue stays: F800 becomes 7C00 and 07E0 becomes 03E0.
  // Green 1 (0020) vanishes and green 2 (0040) becomes 0020. Each row of 6 bytes gets 2 bytes of
  // padding.
  EXPECT_EQ(bmp.substr(54), std::string("\x1F\x00\x00\x00\x20\x00\x00\x00"
                                        "\xFF\x7F\xE0\x03\x00\x7C\x00\x00",
                                        16));
}

// --- Exports made by drawing records, read back by Qt's own BMP reader ---

struct Surface {
  explicit Surface(int num_colors = -1) {
    platform::SurfaceParams params;
    params.width = 200;
    params.height = 200;
    params.dpi_x = params.dpi_y = 72;
    params.num_colors = num_colors;
    dc = platform::CreateRasterSurface(params);
  }
  ~Surface() { platform::DeleteDC(dc); }
  platform::HDC dc;
};

// The generator is taken by reference so that successive calls continue one sequence and give each
// type different pixels, while a fixed seed keeps them the same on every run.
std::string RandomPixels(int type, int width, int height, std::mt19937& random) {
  std::string pixels(static_cast<std::size_t>(RowBytes(type, width)) * height, '\0');
  for (std::size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = static_cast<char>(random() % 4 == 0 ? 0 : random());  // zero runs to compress
  return pixels;
}

std::string ExportRecord(const SpoolRecord& record, const TempDir& dir, const char* name) {
  const std::string path = dir.File(name);
  {
    // The stream lives in an inner scope so that it is flushed and closed before the caller opens
    // the returned path.
    std::ofstream bmp(path, std::ios::binary);
    Surface surface;
    SpoolerState state;
    RecordTarget target;
    target.surface = surface.dc;
    target.x_resolution = target.y_resolution = 72;
    target.page_width = target.page_height = 200;
    target.bmp = &bmp;
    std::istringstream stream(record.payload);
    std::int32_t y = 0;
    DrawBitmapRecord(state, target, stream, record.type, record.flags, y);
    // Drawing a bitmap record clears the target's stream pointer, so a later record on the same
    // target finds nothing to export to.
    EXPECT_EQ(target.bmp, nullptr);
  }
  return path;
}

// Random pixels with runs of zeros, so that the compressed record takes every run kind.
TEST(BmpExport, RawAndCompressedRecordsExportTheSameFile) {
  TempDir dir;
  std::mt19937 random(7);
  for (int type : {0, 2, 3}) {
    SCOPED_TRACE(testing::Message() << "type " << type);
    BitmapParams params;
    params.type = type;
    // At 13 pixels all three types need padding: rows of 2, 13 and 26 bytes are stored in 4, 16
    // and 28.
    params.width = 13;
    params.height = 5;
    const std::string pixels = RandomPixels(type, params.width, params.height, random);
    const std::string raw = ReadFileBytes(ExportRecord(BitmapRecord(params, pixels), dir, "r"));
    params.compressed = true;
    EXPECT_EQ(ReadFileBytes(ExportRecord(BitmapRecord(params, pixels), dir, "c")), raw);
  }
}

// Two rows of four or eight pixels worked out by hand, which Qt reads back top row first: 1-bit
// set bits black; palette entries; 5-6-5 colours stored as 5-5-5, of which the 5 bits of each
// channel that Qt widens are compared.
TEST(BmpExport, QtReadsBackTheDecodedPixels) {
  const QRgb W = qRgb(255, 255, 255), B = qRgb(0, 0, 0);
  const struct {
    const char* name;
    int type;
    int width;
    std::string pixels;
    std::vector<std::vector<QRgb>> expected;
  } kCases[] = {
      // 1010 0101 and 0000 1111.
      {"OneBit", 0, 8, "\xA5\x0F", {{B, W, B, W, W, B, W, B}, {W, W, W, W, B, B, B, B}}},
      // Entries 0, 5, 18, 226; then 230, 215, 229 and 108 (blue step 3 of the cube).
      {"Palette",
       2,
       4,
       std::string("\x00\x05\x12\xE2\xE6\xD7\xE5\x6C", 8),
       {{W, qRgb(255, 0, 255), qRgb(204, 255, 255), qRgb(136, 0, 0)},
        {B, qRgb(17, 17, 17), qRgb(0, 136, 136), qRgb(255, 255, 102)}}},
      // F800, 07E0, 001F, 8410; then FFFF, 0000, 0821 (green 1 of 63 drops) and 7BEF.
      {"FiveSixFive",
       3,
       4,
       std::string("\x00\xF8\xE0\x07\x1F\x00\x10\x84\xFF\xFF\x00\x00\x21\x08\xEF\x7B", 16),
       {{qRgb(248, 0, 0), qRgb(0, 248, 0), qRgb(0, 0, 248), qRgb(128, 128, 128)},
        {qRgb(248, 248, 248), B, qRgb(8, 0, 8), qRgb(120, 120, 120)}}},
  };
  TempDir dir;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    BitmapParams params;
    params.type = c.type;
    params.width = c.width;
    params.height = static_cast<int>(c.expected.size());
    const QImage image(
        QString::fromStdString(ExportRecord(BitmapRecord(params, c.pixels), dir, "r")), "BMP");
    // A file that Qt cannot load gives a null image of size 0 by 0, so this stops the case before
    // pixel() is called out of range.
    ASSERT_EQ(image.size(), QSize(params.width, params.height));
    for (int y = 0; y < params.height; ++y) {
      for (int x = 0; x < params.width; ++x) {
        const QRgb read = image.pixel(x, y);
        // Widening 5 bits to 8 also fills the low three bits, so they are masked off: a full
        // channel of 31 reads as 255 and compares as 248.
        const QRgb seen =
            c.type == 3 ? qRgb(qRed(read) & 0xF8, qGreen(read) & 0xF8, qBlue(read) & 0xF8) : read;
        EXPECT_EQ(seen, c.expected[y][x]) << "pixel " << x << "," << y;
      }
    }
  }
}

// --- Whole pages ---

std::string ExportPage(const std::vector<SpoolRecord>& records, const TempDir& dir) {
  const std::string spool = dir.Write("job.pdb", BuildSpoolFile(records));
  const std::string path = dir.File("page.bmp");
  std::ifstream in(spool, std::ios::binary);
  std::ofstream bmp(path, std::ios::binary);
  Surface surface;
  SpoolerState state;
  RenderTarget target;
  target.surface = surface.dc;
  target.x_resolution = target.y_resolution = 72;
  target.page_width = target.page_height = 200;
  target.fit = true;
  target.bmp = &bmp;
  EXPECT_EQ(PageRenderer(state, target, in, 0, static_cast<std::int32_t>(records.size())), 0);
  // The stream is still in scope when the file is read back, so it must be closed first or
  // buffered bytes could be absent.
  bmp.close();
  return ReadFileBytes(path);
}

// The two bitmaps differ in type and size, so any trace of the second would change the file. The
// text record comes first to show that it does not use up the export. Although the page is
// rendered with fit set, the expected file keeps the record's own 3 by 2 pixels.
TEST(BmpExport, PageExportsOnlyItsFirstBitmapRecord) {
  TempDir dir;
  BitmapParams first;
  first.type = kRecord8Bit;
  first.width = 3;
  first.height = 2;
  first.continues = true;
  BitmapParams second;
  second.type = kRecord1Bit;
  second.width = 9;
  second.height = 1;
  const std::string first_pixels("\x00\x01\x02\xE6\xE6\xE6", 6);
  const std::string page = ExportPage({TextRecord("above", true), BitmapRecord(first, first_pixels),
                                       BitmapRecord(second, std::string("\xFF\x80", 2))},
                                      dir);
  EXPECT_EQ(page, Export(2, 3, 2, first_pixels));
}

// Opening the stream creates an empty file, and it stays empty because the header is written only
// once a bitmap record is drawn.
TEST(BmpExport, TextOnlyPageWritesNothing) {
  TempDir dir;
  EXPECT_EQ(ExportPage({TextRecord("one\n", true), TextRecord("two\n")}, dir), "");
}

}  // namespace
