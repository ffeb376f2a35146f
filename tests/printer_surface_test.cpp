// Printer surfaces that write their documents as PDF files: drawn pages rasterised back with
// pdftoppm show the image pixels exactly and the text in its cells; the document calls, their
// trace and the refusal hook; drawing outside a page does nothing.
#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/gdi.h"
#include "platform/printer.h"
#include "platform/test_hooks.h"
#include "render/page_renderer.h"
#include "state/spooler_state.h"
#include "tests/support/platform_internals.h"
#include "tests/support/surfaces.h"
#include "tests/support/temp_dir.h"
#include "tools/spoolwriter/spool_writer.h"

using namespace platform;

namespace {

// Page (from 1) of pdf at the given resolutions as pdftoppm draws it, one pixel per device
// pixel; a null image when there is no such page. pdftoppm grows every image by one pixel at
// its right and bottom edges and smooths images enlarged less than four times, so the page is
// drawn four times as fine and each device pixel is read at its centre.
QImage Rasterise(const std::string& pdf, int dpi_x, int dpi_y, int page = 1) {
  constexpr int kFine = 4;
  const std::string stem = pdf + ".page";
  QProcess process;
  process.start("pdftoppm",
                {"-rx", QString::number(kFine * dpi_x), "-ry", QString::number(kFine * dpi_y), "-f",
                 QString::number(page), "-l", QString::number(page), "-png", "-singlefile",
                 QString::fromStdString(pdf), QString::fromStdString(stem)});
  if (!process.waitForFinished(30000) || process.exitCode() != 0) return {};
  const QImage fine(QString::fromStdString(stem + ".png"));
  std::filesystem::remove(stem + ".png");
  if (fine.isNull()) return {};
  QImage image(fine.width() / kFine, fine.height() / kFine, QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      image.setPixel(x, y, fine.pixel(kFine * x + kFine / 2, kFine * y + kFine / 2));
  return image;
}

// The sizes of the images a PDF stores, in the order pdfimages lists them.
std::vector<QSize> StoredImages(const std::string& pdf) {
  QProcess process;
  process.start("pdfimages", {"-list", QString::fromStdString(pdf)});
  if (!process.waitForFinished(30000) || process.exitCode() != 0) return {QSize(-1, -1)};
  std::vector<QSize> sizes;
  const QStringList lines = QString::fromLocal8Bit(process.readAllStandardOutput()).split('\n');
  for (const QString& line : lines.mid(2)) {
    const QStringList fields = line.simplified().split(' ');
    if (fields.size() > 4) sizes.emplace_back(fields[3].toInt(), fields[4].toInt());
  }
  return sizes;
}

// A PDF file's bytes without its creation date, the one part that changes from run to run.
std::string PdfWithoutDate(const std::string& path) {
  const std::string bytes = ReadFileBytes(path);
  const std::size_t date = bytes.find("/CreationDate");
  if (date == std::string::npos) return bytes;
  return bytes.substr(0, date) + bytes.substr(bytes.find(')', date) + 1);
}

bool Dark(QRgb pixel) { return qGray(pixel) < 128; }

// The bounding box of the dark pixels of image inside area.
QRect InkBox(const QImage& image, const QRect& area) {
  QRect box;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (image.rect().contains(x, y) && Dark(image.pixel(x, y))) box |= QRect(x, y, 1, 1);
  return box;
}

struct Ink {
  int pixels = 0;
  QPointF centre;
};

// How many dark pixels image has inside area, and their centroid.
Ink InkIn(const QImage& image, const QRect& area) {
  Ink ink;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (Dark(image.pixel(x, y))) {
        ++ink.pixels;
        ink.centre += QPointF(x, y);
      }
  if (ink.pixels) ink.centre /= ink.pixels;
  return ink;
}

bool AllWhite(const QImage& image) {
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixel(x, y) != qRgb(255, 255, 255)) return false;
  return true;
}

SurfaceParams Caps(int width, int height, int dpi_x, int dpi_y, int offset_x = 0, int offset_y = 0,
                   int num_colors = -1) {
  SurfaceParams params;
  params.width = width;
  params.height = height;
  params.dpi_x = dpi_x;
  params.dpi_y = dpi_y;
  params.offset_x = offset_x;
  params.offset_y = offset_y;
  params.num_colors = num_colors;
  return params;
}

HFONT CellFont(int height, int width) {
  return CreateFontA(height, width, 0, 0, FW_DONTCARE, 0, 0, 0, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                     CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FIXED_PITCH, "Courier New");
}

// A picture, 8 x 6 unless asked otherwise, in which every pixel of a row and of a column has
// its own colour, on a memory surface.
struct Picture {
  explicit Picture(int width = 8, int height = 6)
      : memory(CreateCompatibleDC(nullptr)), bitmap(Dib(width, height, 24)) {
    SelectObject(memory, bitmap);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) SetPixel(memory, x, y, Colour(x, y));
  }
  ~Picture() {
    DeleteDC(memory);
    DeleteObject(bitmap);
  }
  static COLORREF Colour(int x, int y) {
    return RGB((30 * x) & 255, (40 * y) & 255, (255 - 20 * x - 10 * y) & 255);
  }
  static QRgb Pixel(int x, int y) {
    const COLORREF c = Colour(x, y);
    return qRgb(GetRValue(c), GetGValue(c), GetBValue(c));
  }
  HDC memory;
  HBITMAP bitmap;
};

// A PDF printer surface in a temporary folder, with its trace.
class PrinterSurfaceTest : public ::testing::Test {
 protected:
  HDC Open(const SurfaceParams& params) {
    printer_.reset(new Dc(CreatePdfPrinterSurface(params, pdf_.c_str())));
    TraceSurface(*printer_, &log_);
    return *printer_;
  }
  void TearDown() override { test::SetPrinterRefusalHook({}); }

  static int StartDocument(HDC dc, const char* name = "") {
    DOCINFOA info;
    info.lpszDocName = name;
    return StartDocA(dc, &info);
  }

  TempDir dir_;
  std::string pdf_ = dir_.File("out.pdf");
  std::unique_ptr<Dc> printer_;
  std::vector<std::string> log_;
};

TEST_F(PrinterSurfaceTest, ReportsItsCapabilitiesAndHandsThemToMemorySurfaces) {
  HDC dc = Open(Caps(850, 1100, 100, 200, 12, 34, 2));
  const struct {
    int index;
    int value;
  } caps[] = {{HORZRES, 850},        {VERTRES, 1100},       {LOGPIXELSX, 100}, {LOGPIXELSY, 200},
              {PHYSICALOFFSETX, 12}, {PHYSICALOFFSETY, 34}, {NUMCOLORS, 2}};
  Dc memory(CreateCompatibleDC(dc));
  for (const auto& cap : caps) {
    EXPECT_EQ(GetDeviceCaps(dc, cap.index), cap.value) << cap.index;
    EXPECT_EQ(GetDeviceCaps(memory, cap.index), cap.value) << cap.index;
  }
  EXPECT_EQ(GetPixel(dc, 0, 0), CLR_INVALID);
  EXPECT_EQ(CreatePdfPrinterSurface(Caps(0, 100, 100, 100), pdf_.c_str()), nullptr);
  EXPECT_EQ(CreatePdfPrinterSurface(Caps(100, 100, 100, 100), ""), nullptr);
}

TEST_F(PrinterSurfaceTest, TextMetricsAreThoseOfARaster) {
  HDC dc = Open(Caps(850, 1100, 100, 100));
  Dc raster(Raster(100, 100));
  HFONT font = CellFont(-50, -30);
  for (HFONT chosen : {GetStockObject(SYSTEM_FIXED_FONT), font}) {
    SelectObject(dc, chosen);
    SelectObject(raster, chosen);
    TEXTMETRICA on_printer, on_raster;
    ASSERT_TRUE(GetTextMetricsA(dc, &on_printer));
    ASSERT_TRUE(GetTextMetricsA(raster, &on_raster));
    EXPECT_EQ(on_printer.tmHeight, on_raster.tmHeight);
    EXPECT_EQ(on_printer.tmAveCharWidth, on_raster.tmAveCharWidth);
  }
  SelectObject(dc, GetStockObject(SYSTEM_FIXED_FONT));
  SelectObject(raster, GetStockObject(SYSTEM_FIXED_FONT));
  EXPECT_TRUE(DeleteObject(font));
}

// Every image pixel lands on its device pixels, one to one or enlarged, at unequal
// resolutions and behind the physical offsets; source rectangles are clipped to the bitmap.
TEST_F(PrinterSurfaceTest, ImagesKeepTheirPixelsExactly) {
  struct Case {
    int dpi_x, dpi_y, offset_x, offset_y;
    QRect target;  // device pixels
    QRect source;  // picture pixels; may reach past the picture
  };
  const Case cases[] = {
      {72, 72, 0, 0, {10, 20, 8, 6}, {0, 0, 8, 6}},
      {150, 150, 25, 50, {0, 0, 40, 30}, {0, 0, 8, 6}},
      {100, 200, 50, 50, {7, 3, 40, 60}, {0, 0, 8, 6}},
      {96, 96, 0, 0, {20, 20, 25, 20}, {3, 2, 5, 4}},
      {96, 96, 0, 0, {20, 20, 50, 50}, {6, 4, 10, 10}},
  };
  Picture picture;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dpi_x << "x" << c.dpi_y << " " << c.target.x());
    HDC dc = Open(Caps(300, 300, c.dpi_x, c.dpi_y, c.offset_x, c.offset_y));
    ASSERT_GT(StartDocument(dc), 0);
    ASSERT_GT(StartPage(dc), 0);
    StretchBlt(dc, c.target.x(), c.target.y(), c.target.width(), c.target.height(), picture.memory,
               c.source.x(), c.source.y(), c.source.width(), c.source.height(), SRCCOPY);
    EndPage(dc);
    ASSERT_GT(EndDoc(dc), 0);
    const QImage page = Rasterise(pdf_, c.dpi_x, c.dpi_y);
    ASSERT_EQ(page.size(), QSize(300 + 2 * c.offset_x, 300 + 2 * c.offset_y));
    const int kx = c.target.width() / c.source.width();
    const int ky = c.target.height() / c.source.height();
    for (int y = 0; y < c.target.height(); ++y)
      for (int x = 0; x < c.target.width(); ++x) {
        const int px = c.source.x() + x / kx;
        const int py = c.source.y() + y / ky;
        const QRgb want = px < 8 && py < 6 ? Picture::Pixel(px, py) : qRgb(255, 255, 255);
        ASSERT_EQ(page.pixel(c.offset_x + c.target.x() + x, c.offset_y + c.target.y() + y), want)
            << "at " << x << "," << y;
      }
    EXPECT_EQ(page.pixel(c.offset_x + c.target.x() - 1, c.offset_y + c.target.y()),
              qRgb(255, 255, 255));
  }
}

// A copy stores only the source pixels that can show on the paper (here 120 x 120 device
// pixels from -10, -10): one that enlarges keeps them and is cropped at the paper's edge, one
// that shrinks keeps one source pixel per device pixel, the one a raster surface takes, and
// one off the paper stores nothing. Whatever is stored prints as the raster draws it.
TEST_F(PrinterSurfaceTest, CopiesStoreOnlyThePixelsThatCanPrint) {
  struct Case {
    const char* name;
    QRect target;  // device pixels
    QRect source;  // picture pixels
    QSize stored;  // empty: no image stored
  };
  const Case cases[] = {
      {"enlarged on the paper", {0, 0, 96, 72}, {0, 0, 32, 24}, {32, 24}},
      {"enlarged across the right edge", {90, 0, 640, 96}, {0, 0, 64, 48}, {2, 48}},
      {"shrunk", {3, 5, 16, 12}, {0, 0, 64, 48}, {16, 12}},
      {"shrunk across the bottom edge", {0, 100, 32, 24}, {0, 0, 64, 48}, {32, 10}},
      {"shrunk unevenly, across the left edge", {-20, 7, 50, 47}, {0, 0, 64, 48}, {40, 47}},
      {"below the paper", {0, 110, 64, 48}, {0, 0, 64, 48}, {}},
  };
  Picture picture(64, 48);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto copy = [&](HDC to, int dx, int dy) {
      StretchBlt(to, c.target.x() + dx, c.target.y() + dy, c.target.width(), c.target.height(),
                 picture.memory, c.source.x(), c.source.y(), c.source.width(), c.source.height(),
                 SRCCOPY);
    };
    HDC dc = Open(Caps(100, 100, 72, 72, 10, 10));
    ASSERT_GT(StartDocument(dc), 0);
    ASSERT_GT(StartPage(dc), 0);
    copy(dc, 0, 0);
    EndPage(dc);
    ASSERT_GT(EndDoc(dc), 0);
    EXPECT_EQ(StoredImages(pdf_),
              c.stored.isEmpty() ? std::vector<QSize>{} : std::vector<QSize>{c.stored});
    Dc raster(CreateRasterSurface(Caps(120, 120, 72, 72)));
    copy(raster, 10, 10);
    const QImage page = Rasterise(pdf_, 72, 72);
    ASSERT_EQ(page.size(), QSize(120, 120));
    for (int y = 0; y < 120; ++y)
      for (int x = 0; x < 120; ++x)
        ASSERT_EQ(page.pixel(x, y), SurfaceImage(raster).pixel(x, y)) << x << "," << y;
  }
}

// Copies read the bitmap as it is when they are made: changing it between two copies, or
// deleting it after one, changes neither.
TEST_F(PrinterSurfaceTest, EachCopyShowsTheBitmapAsItWasThen) {
  HDC dc = Open(Caps(100, 100, 72, 72));
  ASSERT_GT(StartDocument(dc), 0);
  ASSERT_GT(StartPage(dc), 0);
  {
    Picture picture;
    StretchBlt(dc, 0, 0, 16, 12, picture.memory, 0, 0, 8, 6, SRCCOPY);
    SetPixel(picture.memory, 0, 0, RGB(255, 0, 0));
    StretchBlt(dc, 50, 0, 16, 12, picture.memory, 0, 0, 8, 6, SRCCOPY);
  }
  EndPage(dc);
  ASSERT_GT(EndDoc(dc), 0);
  const QImage page = Rasterise(pdf_, 72, 72);
  EXPECT_EQ(page.pixel(0, 0), Picture::Pixel(0, 0));
  EXPECT_EQ(page.pixel(50, 0), qRgb(255, 0, 0));
  EXPECT_EQ(page.pixel(52, 0), Picture::Pixel(1, 0));
}

// What falls wholly off the paper (here 120 x 120 device pixels from -10, -10) is left out of
// the page: a page drawn with it is, byte for byte, the page drawn without it. A line running
// past the paper's edge carries the glyphs of the cells that meet the paper only, as if the
// others held bytes that draw nothing.
TEST_F(PrinterSurfaceTest, WhatFallsOffThePaperIsLeftOut) {
  HFONT font = CellFont(-20, -10);
  Picture picture;
  const auto page = [&](const std::function<void(HDC)>& extra) {
    HDC dc = Open(Caps(100, 100, 72, 72, 10, 10));
    SelectObject(dc, font);
    EXPECT_GT(StartDocument(dc), 0);
    EXPECT_GT(StartPage(dc), 0);
    TextOutA(dc, 0, 0, "on the paper", 12);
    extra(dc);
    StretchBlt(dc, 0, 30, 16, 12, picture.memory, 0, 0, 8, 6, SRCCOPY);
    EndPage(dc);
    EXPECT_GT(EndDoc(dc), 0);
    SelectObject(dc, GetStockObject(SYSTEM_FIXED_FONT));
    return PdfWithoutDate(pdf_);
  };
  const std::string plain = page([](HDC) {});
  const struct {
    const char* name;
    std::function<void(HDC)> draw;
  } off_paper[] = {
      {"fills",
       [](HDC dc) {
         PatBlt(dc, 0, 110, 50, 50, WHITENESS);
         PatBlt(dc, -60, 0, 50, 50, WHITENESS);
       }},
      {"pixels",
       [](HDC dc) {
         EXPECT_EQ(SetPixel(dc, -11, 5, 0), CLR_INVALID);
         EXPECT_EQ(SetPixel(dc, 5, 110, 0), CLR_INVALID);
       }},
      {"lines below",
       [](HDC dc) {
         for (int line = 0; line < 1000; ++line) TextOutA(dc, -10, 110 + 20 * line, "below", 5);
       }},
      {"stock font to the right",
       [&](HDC dc) {
         SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
         TextOutA(dc, 110, 0, "right", 5);
         SelectObject(dc, font);
       }},
      {"images",
       [&](HDC dc) {
         StretchBlt(dc, 110, 0, 40, 30, picture.memory, 0, 0, 8, 6, SRCCOPY);
         BitBlt(dc, 0, -16, 8, 6, picture.memory, 0, 0, SRCCOPY);
       }},
  };
  for (const auto& extra : off_paper) EXPECT_EQ(page(extra.draw), plain) << extra.name;

  const std::string inked(2000, 'W');
  const std::string cut = std::string(11, 'W') + std::string(1989, '\x81');
  const std::string long_line = page([&](HDC dc) { TextOutA(dc, 0, 60, inked.data(), 2000); });
  EXPECT_EQ(page([&](HDC dc) { TextOutA(dc, 0, 60, cut.data(), 2000); }), long_line);
  EXPECT_TRUE(DeleteObject(font));
}

// Fills, pixels and text in their colours: a black field, a white hole punched in it by
// PatBlt, single pixels, and text whose opaque box whitens what lies beneath it.
TEST_F(PrinterSurfaceTest, FillsPixelsAndTextColours) {
  HDC dc = Open(Caps(200, 200, 72, 72, 4, 4));
  Picture picture;
  ASSERT_GT(StartDocument(dc), 0);
  ASSERT_GT(StartPage(dc), 0);
  StretchBlt(dc, 0, 0, 200, 200, picture.memory, 0, 0, 1, 1, SRCCOPY);  // one dark colour
  PatBlt(dc, 10, 10, 30, 20, WHITENESS);
  SetPixel(dc, 50, 60, RGB(255, 0, 0));
  SetPixel(dc, 51, 60, RGB(0, 0, 255));
  SetTextColor(dc, RGB(0, 160, 0));
  HFONT font = CellFont(-40, -30);
  SelectObject(dc, font);
  TextOutA(dc, 80, 100, "W", 1);
  EndPage(dc);
  ASSERT_GT(EndDoc(dc), 0);
  SelectObject(dc, GetStockObject(SYSTEM_FIXED_FONT));
  DeleteObject(font);
  const QImage page = Rasterise(pdf_, 72, 72);
  EXPECT_EQ(page.pixel(4, 4), Picture::Pixel(0, 0));
  EXPECT_EQ(page.pixel(14, 14), qRgb(255, 255, 255));
  EXPECT_EQ(page.pixel(14 + 29, 14 + 19), qRgb(255, 255, 255));
  EXPECT_EQ(page.pixel(14 + 30, 14 + 20), Picture::Pixel(0, 0));
  EXPECT_EQ(page.pixel(54, 64), qRgb(255, 0, 0));
  EXPECT_EQ(page.pixel(55, 64), qRgb(0, 0, 255));
  // The text box is white where the glyph leaves it, and the glyph green.
  const QRect cell(84, 104, 30, 40);
  EXPECT_EQ(page.pixel(cell.topLeft()), qRgb(255, 255, 255));
  bool green = false;
  for (int y = cell.top(); y <= cell.bottom(); ++y)
    for (int x = cell.left(); x <= cell.right(); ++x) {
      const QRgb p = page.pixel(x, y);
      green |= qGreen(p) > 100 && qRed(p) < 60 && qBlue(p) < 60;
    }
  EXPECT_TRUE(green);
}

// The same page drawn by the page renderer on a raster and on a PDF printer with equal
// capabilities: an 8-bit image at four device pixels per image pixel, and text lines.
class RenderedPageTest : public PrinterSurfaceTest, public ::testing::WithParamInterface<int> {
 protected:
  static constexpr int kDpi = 240;
  static constexpr int kWidth = 1200;
  static constexpr int kHeight = 900;

  static std::string Job() {
    BitmapParams image;
    image.type = kRecord8Bit;
    image.width = 24;
    image.height = 10;
    image.offset_x = 60;
    image.offset_y = 80;
    image.dpi_x = image.dpi_y = 60;
    image.continues = true;
    std::string pixels;
    for (int y = 0; y < image.height; ++y)
      for (int x = 0; x < image.width; ++x) pixels += static_cast<char>((x * 11 + y * 23) % 256);
    return BuildSpoolFile(
        {BitmapRecord(image, pixels), TextRecord("Hello, printer!\nA  B\tC |x| 123\n")});
  }

  static void Draw(HDC dc) {
    auto state = std::make_unique<SpoolerState>();
    std::istringstream spool(Job());
    RenderTarget target;
    target.surface = dc;
    target.x_resolution = target.y_resolution = kDpi;
    target.page_width = kWidth;
    target.page_height = kHeight;
    ASSERT_EQ(PageRenderer(*state, target, spool, 0, 2), 0);
  }
};

TEST_P(RenderedPageTest, ShowsWhatTheRasterShows) {
  const int num_colors = GetParam();
  Dc raster(CreateRasterSurface(Caps(kWidth, kHeight, kDpi, kDpi, 0, 0, num_colors)));
  Draw(raster);
  HDC dc = Open(Caps(kWidth, kHeight, kDpi, kDpi, 0, 0, num_colors));
  ASSERT_GT(StartDocument(dc), 0);
  ASSERT_GT(StartPage(dc), 0);
  Draw(dc);
  EndPage(dc);
  ASSERT_GT(EndDoc(dc), 0);
  const QImage page = Rasterise(pdf_, kDpi, kDpi);
  const QImage& expected = SurfaceImage(raster);
  ASSERT_EQ(page.size(), expected.size());

  // The image: 24 x 10 pixels at 60 dpi, placed at (60, 80) in 60-dpi units.
  const QRect image(240, 320, 96, 40);
  for (int y = image.top(); y <= image.bottom(); ++y)
    for (int x = image.left(); x <= image.right(); ++x)
      ASSERT_EQ(page.pixel(x, y), expected.pixel(x, y) | 0xFF000000u) << x << "," << y;

  // Text: cells of kDpi / 10 by kDpi / 6 below the image. Each cell inked on one surface is
  // inked on the other, about as much and centred within a pixel or two of the same point.
  const int cell_w = kDpi / 10;
  const int cell_h = kDpi / 6;
  const int first_line = image.bottom() + 1;
  int inked = 0;
  for (int line = 0; line < 2; ++line)
    for (int column = 0; column < 16; ++column) {
      SCOPED_TRACE(testing::Message() << "line " << line << " column " << column);
      const QRect cell(column * cell_w, first_line + line * cell_h, cell_w, cell_h);
      const Ink want = InkIn(expected, cell);
      const Ink got = InkIn(page, cell);
      ASSERT_EQ(got.pixels > 10, want.pixels > 10);
      if (want.pixels <= 10) continue;
      ++inked;
      EXPECT_NEAR(got.pixels, want.pixels, want.pixels * 0.3);
      EXPECT_NEAR(got.centre.x(), want.centre.x(), 2.0);
      EXPECT_NEAR(got.centre.y(), want.centre.y(), 2.0);
    }
  EXPECT_EQ(inked, 23);
}

INSTANTIATE_TEST_SUITE_P(ColourAndTwoColour, RenderedPageTest, ::testing::Values(-1, 2));

TEST_F(PrinterSurfaceTest, EachPageOfADocumentIsAPageOfItsFile) {
  HDC dc = Open(Caps(100, 100, 72, 72, 10, 20));
  Picture picture;
  ASSERT_GT(StartDocument(dc, "three pages"), 0);
  for (int page = 0; page < 3; ++page) {
    ASSERT_GT(StartPage(dc), 0);
    StretchBlt(dc, page * 10, 0, 5, 5, picture.memory, 0, 0, 1, 1, SRCCOPY);
    ASSERT_GT(EndPage(dc), 0);
  }
  ASSERT_GT(EndDoc(dc), 0);
  for (int page = 0; page < 3; ++page) {
    const QImage image = Rasterise(pdf_, 72, 72, page + 1);
    ASSERT_EQ(image.size(), QSize(120, 140)) << page;
    EXPECT_EQ(InkBox(image, image.rect()), QRect(10 + page * 10, 20, 5, 5)) << page;
  }
  EXPECT_TRUE(Rasterise(pdf_, 72, 72, 4).isNull());
  // The next document replaces the file.
  ASSERT_GT(StartDocument(dc), 0);
  ASSERT_GT(StartPage(dc), 0);
  EndPage(dc);
  ASSERT_GT(EndDoc(dc), 0);
  EXPECT_TRUE(AllWhite(Rasterise(pdf_, 72, 72)));
  EXPECT_TRUE(Rasterise(pdf_, 72, 72, 2).isNull());
}

// A document for a file goes into the file beside it as its pages are drawn, so that a long
// job's pages are not all held in memory; the file it replaces appears whole at the end.
TEST_F(PrinterSurfaceTest, AFileDocumentIsWrittenBesideItsFileAsItIsDrawn) {
  constexpr int kSide = 512;
  Picture noise(kSide, kSide);  // pixels that no compression makes smaller
  std::uint32_t seed = 12345;
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      seed = seed * 1664525u + 1013904223u;
      SetPixel(noise.memory, x, y, seed >> 8);
    }
  HDC dc = Open(Caps(kSide, kSide, 72, 72));
  ASSERT_GT(StartDocument(dc), 0);
  for (int page = 0; page < 3; ++page) {
    ASSERT_GT(StartPage(dc), 0);
    BitBlt(dc, 0, 0, kSide, kSide, noise.memory, 0, 0, SRCCOPY);
    ASSERT_GT(EndPage(dc), 0);
  }
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
    files.push_back(entry.path());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_NE(files[0], std::filesystem::path(pdf_));
  EXPECT_GT(std::filesystem::file_size(files[0]), 2u * kSide * kSide * 3);

  ASSERT_GT(EndDoc(dc), 0);
  EXPECT_FALSE(std::filesystem::exists(files[0]));
  EXPECT_GT(std::filesystem::file_size(pdf_), 3u * kSide * kSide * 3);
  EXPECT_EQ(InkBox(Rasterise(pdf_, 72, 72, 3), QRect(0, 0, kSide, kSide)),
            QRect(0, 0, kSide, kSide));
}

TEST_F(PrinterSurfaceTest, TracesDocumentCallsAmongTheDrawing) {
  test::SetPrinterRefusalHook(
      [](const char* operation) { return std::string(operation) != "EndPage"; });
  HDC dc = Open(Caps(100, 100, 72, 72));
  StartDocument(dc, "a \"quoted\" name");
  StartPage(dc);
  PatBlt(dc, 1, 2, 3, 4, WHITENESS);
  EndPage(dc);
  EndDoc(dc);
  const std::vector<std::string> expected = {"StartDoc \"a \\x22quoted\\x22 name\"", "StartPage",
                                             "PatBlt 1 2 3 4 WHITENESS", "EndPage", "EndDoc"};
  EXPECT_EQ(log_, expected);
}

// An aborted document is dropped whole, mid-page or between pages; the next one is written.
TEST_F(PrinterSurfaceTest, AbortedDocumentsAreNotWritten) {
  HDC dc = Open(Caps(100, 100, 72, 72));
  Picture picture;
  EXPECT_LT(AbortDoc(dc), 0);
  for (bool mid_page : {true, false}) {
    ASSERT_GT(StartDocument(dc), 0);
    ASSERT_GT(StartPage(dc), 0);
    StretchBlt(dc, 0, 0, 10, 10, picture.memory, 0, 0, 1, 1, SRCCOPY);
    if (!mid_page) {
      ASSERT_GT(EndPage(dc), 0);
    }
    EXPECT_GT(AbortDoc(dc), 0);
    EXPECT_LT(EndDoc(dc), 0);
    EXPECT_FALSE(std::filesystem::exists(pdf_));
  }
  ASSERT_GT(StartDocument(dc), 0);
  ASSERT_GT(StartPage(dc), 0);
  ASSERT_GT(EndPage(dc), 0);
  ASSERT_GT(EndDoc(dc), 0);
  EXPECT_TRUE(AllWhite(Rasterise(pdf_, 72, 72)));
  EXPECT_EQ(std::count(log_.begin(), log_.end(), "AbortDoc"), 3);
}

// A refused call fails without reaching the print system: no document, no page, or no file.
TEST_F(PrinterSurfaceTest, RefusedCallsFail) {
  struct Case {
    std::string refused;
    bool succeeded[4];  // StartDoc, StartPage, EndPage, EndDoc
    bool written;
  };
  const Case cases[] = {
      {"StartDoc", {false, false, false, false}, false},
      {"StartPage", {true, false, false, true}, false},  // a document without pages
      {"EndPage", {true, true, false, true}, true},
      {"EndDoc", {true, true, true, false}, false},
  };
  Picture picture;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refused);
    std::filesystem::remove(pdf_);
    test::SetPrinterRefusalHook([&](const char* operation) { return c.refused != operation; });
    HDC dc = Open(Caps(100, 100, 72, 72));
    EXPECT_EQ(StartDocument(dc) > 0, c.succeeded[0]);
    EXPECT_EQ(StartPage(dc) > 0, c.succeeded[1]);
    StretchBlt(dc, 0, 0, 10, 10, picture.memory, 0, 0, 1, 1, SRCCOPY);
    EXPECT_EQ(EndPage(dc) > 0, c.succeeded[2]);
    EXPECT_EQ(EndDoc(dc) > 0, c.succeeded[3]);
    ASSERT_EQ(std::filesystem::exists(pdf_), c.written);
    if (c.written) {
      EXPECT_EQ(InkBox(Rasterise(pdf_, 72, 72), QRect(0, 0, 100, 100)), QRect(0, 0, 10, 10));
    }
  }
}

// Between documents and between pages, drawing is ignored and the document calls out of
// order fail; none of it reaches the file or crashes.
TEST_F(PrinterSurfaceTest, DrawingOutsideAPageIsIgnored) {
  HDC dc = Open(Caps(100, 100, 72, 72));
  Picture picture;
  HFONT font = CellFont(-20, -12);
  SelectObject(dc, font);
  // The result of SetPixel, which tells whether it drew.
  const auto draw_everything = [&] {
    StretchBlt(dc, 0, 0, 100, 100, picture.memory, 0, 0, 8, 6, SRCCOPY);
    BitBlt(dc, 0, 0, 8, 6, picture.memory, 0, 0, SRCCOPY);
    PatBlt(dc, 0, 0, 10, 10, WHITENESS);
    TextOutA(dc, 0, 0, "ink", 3);
    return SetPixel(dc, 5, 5, 0);
  };
  EXPECT_EQ(draw_everything(), CLR_INVALID);
  EXPECT_LT(StartPage(dc), 0);
  EXPECT_LT(EndPage(dc), 0);
  EXPECT_LT(EndDoc(dc), 0);
  ASSERT_GT(StartDocument(dc), 0);
  EXPECT_LT(StartDocument(dc), 0);
  EXPECT_EQ(draw_everything(), CLR_INVALID);
  ASSERT_GT(StartPage(dc), 0);
  EXPECT_LT(StartPage(dc), 0);
  ASSERT_GT(EndPage(dc), 0);
  EXPECT_EQ(draw_everything(), CLR_INVALID);
  ASSERT_GT(EndDoc(dc), 0);
  EXPECT_EQ(draw_everything(), CLR_INVALID);
  EXPECT_TRUE(AllWhite(Rasterise(pdf_, 72, 72)));
  // A document left open mid-page goes with its surface.
  ASSERT_GT(StartDocument(dc), 0);
  ASSERT_GT(StartPage(dc), 0);
  EXPECT_EQ(draw_everything(), 0u);
  SelectObject(dc, GetStockObject(SYSTEM_FIXED_FONT));
  EXPECT_TRUE(DeleteObject(font));
  printer_.reset();
  EXPECT_TRUE(AllWhite(Rasterise(pdf_, 72, 72)));
}

}  // namespace
