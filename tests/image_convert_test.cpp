/*
 * Checks the conversion of a QImage into packed pixel bytes at one, eight and sixteen bits a
 * pixel, and the palette search behind the eight-bit form. Small images go through ImagePixels,
 * whose second argument picks the packing, and the bytes are compared exactly. Transparent pixels
 * must come out as white ones do.
 */
#include "tools/spoolwriter/image_convert.h"

#include <gtest/gtest.h>

#include "render/palette.h"

namespace {

// One pixel high, so the expected bytes are a single row; ARGB32 keeps the alpha that the
// transparent cases depend on.
QImage Row(std::initializer_list<QRgb> colours) {
  QImage image(static_cast<int>(colours.size()), 1, QImage::Format_ARGB32);
  int x = 0;
  for (QRgb c : colours) image.setPixel(x++, 0, c);
  return image;
}

TEST(ImagePixels, OneBitThresholdsBrightness) {
  // black, white, just below and at half brightness, pure red (dark), transparent, a faint
  // black over white, then two more blacks that go into the second byte.
  const QImage image =
      Row({qRgb(0, 0, 0), qRgb(255, 255, 255), qRgb(127, 127, 127), qRgb(128, 128, 128),
           qRgb(255, 0, 0), qRgba(0, 0, 0, 0), qRgba(0, 0, 0, 64), qRgb(255, 255, 255),
           qRgb(0, 0, 0), qRgb(10, 10, 10)});
  // Dark pixels are set bits, leftmost in the highest bit: 10101000 is A8, and the last two blacks
  // give 11 padded with zeros, C0.
  EXPECT_EQ(ImagePixels(image, 0), std::string("\xA8\xC0", 2));
}

TEST(ImagePixels, SixteenBitPacksFiveSixFiveLowByteFirst) {
  const QImage image = Row({qRgb(255, 255, 255), qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255),
                            qRgb(8, 4, 8), qRgba(0, 0, 0, 0)});
  // The pixel (8, 4, 8) is one unit in each field: 0x0800 + 0x0020 + 0x0001 = 0x0821, stored as 21
  // 08.
  EXPECT_EQ(ImagePixels(image, 3),
            std::string("\xFF\xFF\x00\xF8\xE0\x07\x1F\x00\x21\x08\xFF\xFF", 12));
}

TEST(ImagePixels, EightBitTakesTheNearestPaletteColour) {
  const QImage image = Row({qRgb(250, 250, 250), qRgb(130, 130, 130), qRgb(140, 0, 10),
                            qRgb(0, 0, 0), qRgba(0, 0, 0, 0)});
  // The length is given because the first index is a zero byte, which would otherwise end the
  // string.
  EXPECT_EQ(ImagePixels(image, 2), std::string("\x00\xDC\xE2\xE6\x00", 5));
}

// Every palette colour maps back to the first entry of that colour.
TEST(NearestPaletteIndex, PaletteColoursMapToThemselves) {
  for (int i = 0; i < 256; ++i) {
    const PaletteEntry& p = JobPalette[i];
    const int found = NearestPaletteIndex(p.red, p.green, p.blue);
    EXPECT_LE(found, i);
    EXPECT_EQ(JobPalette[found].red, p.red);
    EXPECT_EQ(JobPalette[found].green, p.green);
    EXPECT_EQ(JobPalette[found].blue, p.blue);
  }
  EXPECT_EQ(NearestPaletteIndex(0, 0, 0), 230);
}

TEST(ImagePixels, RowsAreRowBytesApart) {
  QImage image(9, 3, QImage::Format_RGB32);
  image.fill(qRgb(0, 0, 0));
  // Nine one-bit pixels need two bytes, FF and 80, and the next row starts on a fresh byte.
  EXPECT_EQ(ImagePixels(image, 0), std::string("\xFF\x80\xFF\x80\xFF\x80", 6));
  EXPECT_EQ(ImagePixels(image, 2).size(), 27u);
  EXPECT_EQ(ImagePixels(image, 3).size(), 54u);
  // An unsupported depth code and a null image both give an empty string.
  EXPECT_EQ(ImagePixels(image, 1), "");
  EXPECT_EQ(ImagePixels(QImage(), 2), "");
}

}  // namespace
