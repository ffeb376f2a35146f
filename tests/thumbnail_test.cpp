// scrivonel-render --thumbnail run as a file manager runs a thumbnailer: on the pages a user
// sees, compared with the window device's own drawing of page 1 shrunk by ImageMagick, and on
// files that are no whole spool page, which must leave nothing behind within the time limit.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "spool/spool_format.h"
#include "tests/support/address_limit.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"
#include "tools/spoolwriter/image_convert.h"
#include "tools/spoolwriter/spool_writer.h"

namespace {

// The page the thumbnail is drawn on: Letter at the default window's 77 units per inch.
constexpr int kPageWidth = 654;
constexpr int kPageHeight = 847;
// The thumbnailer gives a drawing up after 3 s; starting Qt and writing come on top.
constexpr qint64 kTimeBoundMs = 5000;

std::string RenderPath() {
  return (QCoreApplication::applicationDirPath() + "/../scrivonel-render").toStdString();
}

// As a file manager runs it: no display, no Qt platform chosen. A limit other than 0 caps the
// address space in bytes, as `ulimit -v` does.
ProgramResult RunRender(const std::vector<std::string>& args, rlim_t address_space = 0) {
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) env.remove(name);
  process.setProcessEnvironment(env);
  if (address_space != 0) LimitAddressSpace(process, address_space);
  return RunToEnd(process, QString::fromStdString(RenderPath()), args, 60000);
}

// A picture with edges in every direction and colours that 16 bits keep, so that a shift or a
// wrong scale shows in the difference.
QImage Picture(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.fillRect(0, 0, width / 2, height / 2, QColor(0, 0, 255));
  painter.fillRect(width / 2, height / 2, width / 2, height / 2, QColor(255, 0, 0));
  painter.setPen(QPen(Qt::black, std::max(2, width / 40)));
  painter.drawEllipse(width / 8, height / 8, width * 3 / 4, height * 3 / 4);
  painter.drawLine(0, height, width, 0);
  return image;
}

SpoolRecord PictureRecord(const QImage& image, int type, int dpi, bool continues = false) {
  BitmapParams params;
  params.type = type;
  params.width = image.width();
  params.height = image.height();
  params.dpi_x = params.dpi_y = dpi;
  params.compressed = true;
  params.continues = continues;
  return BitmapRecord(params, ImagePixels(image, type));
}

std::string Letter() {
  std::string text;
  for (int line = 1; line <= 40; ++line)
    text += "Line " + std::to_string(line) + ": the quick brown fox jumps over the lazy dog.\n";
  return text;
}

// sum |actual - expected| over sum |white - expected|, both over every channel: 0 for the same
// image, about 1 for a blank one, whatever share of the page the ink covers.
double RelativeDifference(const QImage& actual, const QImage& expected) {
  double differ = 0, ink = 0;
  for (int y = 0; y < expected.height(); ++y)
    for (int x = 0; x < expected.width(); ++x) {
      const QRgb a = actual.pixel(x, y), e = expected.pixel(x, y);
      for (const int shift : {16, 8, 0}) {
        const int channel_a = (a >> shift) & 0xFF, channel_e = (e >> shift) & 0xFF;
        differ += std::abs(channel_a - channel_e);
        ink += 255 - channel_e;
      }
    }
  return ink > 0 ? differ / ink : differ;
}

class ThumbnailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(RenderPath())) << "build scrivonel-render first";
  }

  std::string Job(const std::string& bytes) { return dir_.Write("job.pdb", bytes); }

  // The window device's page 1, shrunk to size by ImageMagick's area averaging (-scale).
  QImage WindowPageShrunk(const std::string& job, QSize size) {
    const std::string pages = dir_.File("window/page-%d.png");
    const ProgramResult drawn = RunRender(
        {"--device", "window", "--page",
         std::to_string(kPageWidth) + "x" + std::to_string(kPageHeight), "--png", pages, job});
    EXPECT_EQ(drawn.status, 0) << drawn.err;
    const std::string page = dir_.File("window/page-1.png");
    if (size == QSize(kPageWidth, kPageHeight)) return QImage(QString::fromStdString(page));
    const std::string shrunk = dir_.File("window/shrunk.png");
    QProcess convert;
    convert.start("convert", {QString::fromStdString(page), "-scale",
                              QString("%1x%2!").arg(size.width()).arg(size.height()),
                              QString::fromStdString(shrunk)});
    EXPECT_TRUE(convert.waitForFinished(30000) && convert.exitCode() == 0)
        << "convert (imagemagick) failed; scripts/setup installs it";
    return QImage(QString::fromStdString(shrunk));
  }

  TempDir dir_;
  std::string out_ = dir_.File("out/thumbnail.png");
};

// The page's longer side becomes the size asked for, the other keeps the aspect to the pixel.
QSize FittedSize(int size) {
  if (size >= kPageHeight) return {kPageWidth, kPageHeight};
  return {static_cast<int>(std::lround(double(kPageWidth) * size / kPageHeight)), size};
}

TEST_F(ThumbnailTest, ShowsPageOneAsTheWindowDrawsItShrunk) {
  const QImage picture = Picture(320, 240);
  const struct {
    const char* name;
    std::vector<SpoolRecord> records;
  } jobs[] = {
      {"text", {TextRecord(Letter())}},
      {"16-bit picture", {PictureRecord(picture, kRecord16Bit, 72)}},
      {"1-bit picture", {PictureRecord(picture, kRecord1Bit, 72)}},
      {"8-bit picture larger than the page, shrunk by fit",
       {PictureRecord(Picture(2400, 3600), kRecord8Bit, 150)}},
      {"text joined to a picture",
       {TextRecord("Above the picture\n", true), PictureRecord(picture, kRecord16Bit, 100)}},
      {"two pages: only the first shows",
       {TextRecord(Letter()), PictureRecord(picture, kRecord16Bit, 72)}},
  };
  for (const auto& job : jobs) {
    const std::string path = Job(BuildSpoolFile(job.records));
    for (const int size : {128, 256, 1024}) {
      SCOPED_TRACE(std::string(job.name) + ", size " + std::to_string(size));
      std::filesystem::remove(out_);
      const ProgramResult made = RunRender({"--thumbnail", std::to_string(size), path, out_});
      ASSERT_EQ(made.status, 0) << made.err;
      EXPECT_EQ(made.out + made.err, "");
      const QImage thumbnail(QString::fromStdString(out_));
      ASSERT_EQ(thumbnail.size(), FittedSize(size));
      const QImage expected = WindowPageShrunk(path, thumbnail.size());
      ASSERT_EQ(expected.size(), thumbnail.size());
      // Unshrunk it is the window's page itself; shrunk, only rounding differs.
      EXPECT_LE(RelativeDifference(thumbnail, expected), size >= kPageHeight ? 0.0 : 0.02);
    }
  }
}

// The comparison above tells pages apart: page 2 of a job, or page 1 moved by a few pixels,
// is far from page 1.
TEST_F(ThumbnailTest, TheComparisonTellsAnotherPageFromPageOne) {
  const QImage picture = Picture(320, 240);
  const std::string path =
      Job(BuildSpoolFile({PictureRecord(picture, kRecord16Bit, 72), TextRecord(Letter())}));
  ASSERT_EQ(RunRender({"--thumbnail", "256", path, out_}).status, 0);
  const QImage thumbnail(QString::fromStdString(out_));
  const QImage page_one = WindowPageShrunk(path, thumbnail.size());
  const QImage page_two =
      QImage(QString::fromStdString(dir_.File("window/page-2.png")))
          .scaled(thumbnail.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  EXPECT_GT(RelativeDifference(thumbnail, page_two), 0.5);
  QImage moved(thumbnail.size(), QImage::Format_RGB32);
  moved.fill(Qt::white);
  QPainter(&moved).drawImage(3, 3, page_one);
  EXPECT_GT(RelativeDifference(thumbnail, moved), 0.3);
}

// A black 4096 x 4096 16-bit image, compressed into runs of zeros: a large image in a small
// file.
SpoolRecord BlackImage(bool continues) {
  BitmapParams params;
  params.type = kRecord16Bit;
  params.width = params.height = 4096;
  params.compressed = true;
  params.continues = continues;
  static const std::string zeros(std::size_t(RowBytes(kRecord16Bit, 4096)) * 4096, '\0');
  return BitmapRecord(params, zeros);
}

std::string WithBytes(std::string file, std::size_t at, const std::string& bytes) {
  return file.replace(at, bytes.size(), bytes);
}

// A file manager runs thumbnailers on whatever lands in a folder. None of these gives a
// thumbnail: each exits 1 with one line, leaves no file, ends within the time bound and stays
// within an address space of 400 MB.
TEST_F(ThumbnailTest, FilesThatAreNoWholeSpoolPageLeaveNothingWithinTheBounds) {
  const std::string text_job = BuildSpoolFile({TextRecord(Letter())});
  const std::string picture_job =
      BuildSpoolFile({PictureRecord(Picture(320, 240), kRecord16Bit, 72)});
  BitmapParams huge;
  huge.type = kRecord16Bit;
  huge.width = huge.height = 8192;
  BitmapParams unfilled = huge;
  unfilled.width = unfilled.height = 4096;
  std::vector<SpoolRecord> slow_page(60, BlackImage(true));
  slow_page.back() = BlackImage(false);
  QImage png_image = Picture(64, 48);
  const std::string png = dir_.File("picture.png");
  ASSERT_TRUE(png_image.save(QString::fromStdString(png)));

  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"an empty file", ""},
      {"a PNG image", ReadFileBytes(png)},
      {"a text file", Letter()},
      {"another Palm database (an e-book's codes)",
       WithBytes(text_job, kDatabaseTypeOffset, "TEXtREAd")},
      {"a header cut before the record count", text_job.substr(0, kRecordCountOffset)},
      {"no pages", BuildSpoolFile({})},
      {"a blank page", BuildSpoolFile({TextRecord("\n\n\n")})},
      {"the first record past the end",
       WithBytes(text_job, RecordEntryOffset(0), std::string("\x7F\xFF\0\0", 4))},
      {"a record count past the record list",
       WithBytes(text_job, kRecordCountOffset, std::string("\x01\x00", 2))},
      {"a picture page cut in half", picture_job.substr(0, picture_job.size() / 2)},
      {"an image declaring 8192 x 8192 (over the size limit) in a hundred bytes",
       BuildSpoolFile({BitmapRecord(huge, "")})},
      {"an image declaring 4096 x 4096 without its pixels",
       BuildSpoolFile({BitmapRecord(unfilled, "")})},
      {"a page of 60 images of 4096 x 4096 (over the time limit)", BuildSpoolFile(slow_page)},
  };
#if defined(__SANITIZE_ADDRESS__)
  const rlim_t address_space = 0;  // AddressSanitizer's shadow memory needs terabytes
#else
  const rlim_t address_space = rlim_t{400} << 20;
#endif
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir_.path() / "out");
    std::filesystem::create_directories(dir_.path() / "out");
    const std::string path = Job(c.bytes);
    QElapsedTimer timer;
    timer.start();
    const ProgramResult result = RunRender({"--thumbnail", "256", path, out_}, address_space);
    EXPECT_LT(timer.elapsed(), kTimeBoundMs);
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(IsOneLine(result.err)) << result.err;
    EXPECT_TRUE(std::filesystem::is_empty(dir_.path() / "out"));
  }
}

// The least address space (to 4 MiB) in which a text page's thumbnail is made, plus 32 MiB:
// too little for a 4096 x 4096 picture, which takes 32 MiB to decode and 64 MiB to convert.
TEST_F(ThumbnailTest, MemoryRunningOutExitsOneAndWritesNothing) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's shadow memory does not fit under an address space limit";
#endif
  const std::string path = Job(BuildSpoolFile({TextRecord(Letter())}));
  const auto makes = [&](rlim_t limit) {
    std::filesystem::remove(out_);
    return RunRender({"--thumbnail", "256", path, out_}, limit).status == 0;
  };
  ASSERT_TRUE(makes(rlim_t{1} << 30));
  const rlim_t works = LeastWorkingLimit(makes, 16 << 20, rlim_t{1} << 30, 4 << 20);
  std::filesystem::remove(out_);
  Job(BuildSpoolFile({BlackImage(false)}));
  const ProgramResult short_of_memory =
      RunRender({"--thumbnail", "256", path, out_}, works + (32 << 20));
  EXPECT_EQ(short_of_memory.status, 1);
  EXPECT_TRUE(IsOneLine(short_of_memory.err)) << short_of_memory.err;
  EXPECT_FALSE(std::filesystem::exists(out_));
  EXPECT_EQ(RunRender({"--thumbnail", "256", path, out_}).status, 0);
}

TEST_F(ThumbnailTest, BadCommandLinesExitTwoWithOneLine) {
  const std::string path = Job(BuildSpoolFile({TextRecord(Letter())}));
  const std::vector<std::vector<std::string>> lines = {
      {"--thumbnail", "0", path, out_},        {"--thumbnail", "abc", path, out_},
      {"--thumbnail", "4097", path, out_},     {"--thumbnail", "256", path},
      {"--thumbnail", "256", path, out_, "x"}, {"--thumbnail", "256", "", out_},
      {"--thumbnail=256", path, out_},         {"--dpi", "100", "--thumbnail", "256", path, out_},
  };
  for (const auto& args : lines) {
    const ProgramResult result = RunRender(args);
    EXPECT_EQ(result.status, 2) << args[1];
    EXPECT_TRUE(IsOneLine(result.err)) << result.err;
    EXPECT_FALSE(std::filesystem::exists(out_));
  }
}

}  // namespace
