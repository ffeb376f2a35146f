// scrivonel-mkspool and scrivonel-render run as programs, the way scripts use them: jobs made
// from a real text file and a real PNG, rendered to real files read back with QImage.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QColor>
#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRect>
#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/address_limit.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"
#include "tools/spoolwriter/spool_writer.h"

namespace {

using Result = ProgramResult;

// The tools sit in the build folder, one level above the test programs.
std::string ToolPath(const std::string& name) {
  return (QCoreApplication::applicationDirPath() + "/../" + QString::fromStdString(name))
      .toStdString();
}

// Runs a tool as a script on a machine without a session would: no display, no platform set
// (the tool must choose offscreen itself) and no runtime folder (Qt warns about that).
// in_child, when given, runs in the tool's process just before the tool starts.
// in_child runs in the child before the tool starts; a limit other than 0 (with no in_child)
// caps the tool's address space, in bytes, as `ulimit -v` would.
Result RunTool(const std::string& tool, const std::vector<std::string>& args,
               const std::function<void()>& in_child = {}, std::uint64_t address_space = 0) {
  QProcess process;
  if (in_child) process.setChildProcessModifier(in_child);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove("QT_QPA_PLATFORM");
  env.remove("DISPLAY");
  env.remove("WAYLAND_DISPLAY");
  env.remove("XDG_RUNTIME_DIR");
  process.setProcessEnvironment(env);
  if (address_space != 0) LimitAddressSpace(process, address_space);
  return RunToEnd(process, QString::fromStdString(ToolPath(tool)), args, 60000);
}

// The bounding box of every pixel that is not white.
QRect InkBox(const QImage& image) {
  QRect box;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixel(x, y) != qRgb(255, 255, 255)) box |= QRect(x, y, 1, 1);
  return box;
}

// A 40 x 30 picture in colours that the job palette holds exactly and that survive 5-bit
// channels, with no white in it, so its ink box is the whole image.
QImage ColourPicture() {
  QImage image(40, 30, QImage::Format_RGB32);
  image.fill(Qt::black);
  QPainter painter(&image);
  painter.fillRect(0, 0, 20, 15, QColor(255, 0, 0));
  painter.fillRect(20, 0, 20, 15, QColor(0, 255, 0));
  painter.fillRect(0, 15, 20, 15, QColor(0, 0, 255));
  painter.fillRect(20, 15, 10, 15, QColor(255, 255, 0));
  return image;
}

// Black and white squares for 1-bit records; 13 pixels wide so rows end in a partial byte.
QImage MonoPicture() {
  QImage image(13, 6, QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      image.setPixel(x, y, (x / 3 + y / 2) % 2 ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
  return image;
}

// Qt reads the five bits of a 16-bit BMP channel as c << 3, so 31 comes back as 248.
QRgb FiveBitChannels(QRgb c) { return qRgb(qRed(c) & 0xF8, qGreen(c) & 0xF8, qBlue(c) & 0xF8); }

void ExpectSamePixels(const QImage& actual, const QImage& expected, bool five_bit) {
  ASSERT_EQ(actual.size(), expected.size());
  for (int y = 0; y < expected.height(); ++y)
    for (int x = 0; x < expected.width(); ++x) {
      const QRgb want = expected.pixel(x, y);
      ASSERT_EQ(actual.pixel(x, y), five_bit ? FiveBitChannels(want) : want)
          << "at " << x << "," << y;
    }
}

// A folder with a two-line text file and the two pictures as PNG files.
class ToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(ToolPath("scrivonel-render")) &&
                std::filesystem::exists(ToolPath("scrivonel-mkspool")))
        << "build scrivonel-render and scrivonel-mkspool first";
    text_ = dir_.Write("letter.txt", "Dear printer,\nthis is a test.\n");
    ASSERT_TRUE(ColourPicture().save(QString::fromStdString(colour_png_)));
    ASSERT_TRUE(MonoPicture().save(QString::fromStdString(mono_png_)));
  }

  // Makes dir/job.pdb from the arguments and returns its path.
  std::string MakeJob(const std::vector<std::string>& records) {
    std::vector<std::string> args = {"-o", job_};
    args.insert(args.end(), records.begin(), records.end());
    const Result made = RunTool("scrivonel-mkspool", args);
    EXPECT_EQ(made.status, 0) << made.err;
    return job_;
  }

  // A limit other than 0 caps the tool's address space, in bytes, as `ulimit -v` would.
  Result Render(std::vector<std::string> args, std::uint64_t address_space = 0) {
    args.push_back(job_);
    return RunTool("scrivonel-render", args, {}, address_space);
  }

  TempDir dir_;
  std::string text_;
  std::string colour_png_ = dir_.File("colour.png");
  std::string mono_png_ = dir_.File("mono.png");
  std::string job_ = dir_.File("job.pdb");
};

std::uint32_t BigEndian(const std::string& bytes, std::size_t at, int width) {
  std::uint32_t value = 0;
  for (int i = 0; i < width; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

TEST_F(ToolsTest, MkspoolWritesRecordsAsAsked) {
  MakeJob({"--bits", "1",      "--raw",      "--image", mono_png_,   "--join",   "--text", text_,
           "--bits", "16",     "--compress", "--image", colour_png_, "--raw",    "--bits", "8",
           "--dpi",  "150,75", "--offset",   "3,4",     "--image",   colour_png_});
  const std::string file = ReadFileBytes(job_);
  ASSERT_GE(file.size(), 78u);
  ASSERT_EQ(BigEndian(file, 76, 2), 4u);
  struct Expected {
    int type;
    int flags;
  };
  const Expected records[] = {{0, 0x01}, {1, 0x00}, {3, 0x80}, {2, 0x00}};
  std::size_t offset = 0;
  for (std::size_t i = 0; i < std::size(records); ++i) {
    offset = BigEndian(file, 78 + 8 * i, 4);
    ASSERT_LT(offset + 18, file.size());
    EXPECT_EQ(static_cast<unsigned char>(file[offset]), records[i].type) << "record " << i;
    EXPECT_EQ(static_cast<unsigned char>(file[offset + 1]), records[i].flags) << "record " << i;
  }
  EXPECT_EQ(file.substr(BigEndian(file, 78 + 8, 4) + 2, 14), "Dear printer,\n");
  // The last image's header: size, offsets, resolutions; then its 40 x 30 raw palette bytes.
  const std::uint32_t header[] = {40, 30, 3, 4, 150, 75};
  for (int field = 0; field < 6; ++field)
    EXPECT_EQ(BigEndian(file, offset + 2 + 2 * field, 2), header[field]) << "field " << field;
  EXPECT_EQ(file.size() - offset, 18u + 40 * 30);
}

TEST_F(ToolsTest, JoinedRecordsMakeOnePage) {
  struct Case {
    std::vector<std::string> records;
    std::string printed;
  };
  const Case cases[] = {
      {{}, "0 pages\n"},
      {{"--text", text_}, "1 page\n"},
      {{"--text", text_, "--image", colour_png_}, "2 pages\n"},
      {{"--text", text_, "--join", "--image", colour_png_}, "1 page\n"},
      {{"--image", colour_png_, "--join", "--text", text_, "--text", text_}, "2 pages\n"},
  };
  for (const Case& c : cases) {
    MakeJob(c.records);
    for (const char* device : {"printer", "window"}) {
      const Result rendered = Render({"--device", device});
      EXPECT_EQ(rendered.status, 0) << rendered.err;
      EXPECT_EQ(rendered.out, c.printed) << device << " after " << c.records.size() << " args";
    }
  }
}

TEST_F(ToolsTest, WritesEveryPageAsPngOfThePageSize) {
  MakeJob({"--text", text_, "--image", colour_png_});
  struct Case {
    std::vector<std::string> args;
    QSize page;
  };
  const Case cases[] = {
      {{"--dpi", "100"}, {850, 1100}},
      {{"--dpi=120", "--page", "500x400"}, {500, 400}},
      {{"--device", "window"}, {1920, 1080}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    const std::string pattern = dir_.File("out/page-%d.png");
    args.insert(args.end(), {"--png", pattern});
    const Result rendered = Render(args);
    ASSERT_EQ(rendered.status, 0) << rendered.err;
    EXPECT_EQ(rendered.out, "");
    const QImage text_page(QString::fromStdString(dir_.File("out/page-1.png")));
    const QImage image_page(QString::fromStdString(dir_.File("out/page-2.png")));
    EXPECT_EQ(text_page.size(), c.page);
    EXPECT_EQ(image_page.size(), c.page);
    EXPECT_FALSE(InkBox(text_page).isEmpty()) << "the text page shows no text";
    EXPECT_EQ(InkBox(image_page).topLeft(), QPoint(0, 0));
    EXPECT_FALSE(std::filesystem::exists(dir_.File("out/page-3.png")));
    std::filesystem::remove_all(dir_.path() / "out");
  }
}

// Where and how large an image lands follows its own settings and the device's.
TEST_F(ToolsTest, PlacesImagesByTheirSettingsAndTheDevice) {
  struct Case {
    std::vector<std::string> settings;
    std::vector<std::string> render;
    QRect expected;
  };
  const Case cases[] = {
      {{}, {"--dpi", "72"}, {0, 0, 40, 30}},
      {{}, {"--dpi", "144"}, {0, 0, 80, 60}},
      {{"--dpi", "144", "--offset", "10,20"}, {"--dpi", "100"}, {6, 13, 27, 20}},
      {{"--dpi", "200,100"}, {"--dpi", "100"}, {0, 0, 20, 30}},
      {{"--offset", "20,20"}, {"--dpi", "72", "--offset", "5,8"}, {15, 12, 40, 30}},
      {{}, {"--device", "window", "--window-width", "575"}, {0, 0, 40, 30}},
      {{}, {"--device", "window", "--window-width", "1151"}, {0, 0, 80, 60}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> records = c.settings;
    records.insert(records.end(), {"--image", colour_png_});
    MakeJob(records);
    std::vector<std::string> args = c.render;
    args.insert(args.end(), {"--png", dir_.File("page.png")});
    const Result rendered = Render(args);
    ASSERT_EQ(rendered.status, 0) << rendered.err;
    EXPECT_EQ(InkBox(QImage(QString::fromStdString(dir_.File("page.png")))), c.expected)
        << "settings " << c.settings.size() << ", render " << c.render[1];
  }
}

TEST_F(ToolsTest, SettingsApplyOnlyToTheImagesAfterThem) {
  MakeJob({"--image", colour_png_, "--dpi", "144", "--image", colour_png_});
  ASSERT_EQ(Render({"--dpi", "72", "--png", dir_.File("p%d.png")}).status, 0);
  EXPECT_EQ(InkBox(QImage(QString::fromStdString(dir_.File("p1.png")))).size(), QSize(40, 30));
  EXPECT_EQ(InkBox(QImage(QString::fromStdString(dir_.File("p2.png")))).size(), QSize(20, 15));
}

TEST_F(ToolsTest, BmpExportHoldsTheImageInEveryDepthAndStorage) {
  struct Case {
    std::vector<std::string> settings;
    bool mono;
  };
  const Case cases[] = {
      {{"--bits", "1", "--raw"}, true},   {{"--bits", "1"}, true},
      {{"--bits", "8", "--raw"}, false},  {{"--bits", "8"}, false},
      {{"--bits", "16", "--raw"}, false}, {{"--bits", "16", "--raw", "--compress"}, false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> records = c.settings;
    records.insert(records.end(), {"--image", c.mono ? mono_png_ : colour_png_, "--text", text_});
    MakeJob(records);
    const std::string bmp = dir_.File("screen.bmp");
    const Result rendered = Render({"--device", "window", "--bmp", bmp});
    ASSERT_EQ(rendered.status, 0) << rendered.err;
    const QImage exported(QString::fromStdString(bmp), "BMP");
    SCOPED_TRACE(c.settings[1] + (c.settings.size() > 2 ? " " + c.settings.back() : ""));
    const bool five_bit = c.settings[1] == "16";
    ExpectSamePixels(exported, c.mono ? MonoPicture() : ColourPicture(), five_bit);
  }
}

// An image whose rows are all the same, each row varied enough that only a copy from the row
// above packs it: 60 rows of colours that the depth keeps exactly (black and white for 1 bit).
QImage IdenticalRows(int width, bool mono) {
  const QRgb colours[] = {qRgb(0, 0, 0), qRgb(255, 255, 255), qRgb(255, 0, 0), qRgb(0, 0, 255),
                          qRgb(0, 255, 0)};
  QImage image(width, 60, QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < width; ++x) image.setPixel(x, y, colours[(x * 7 / 3) % (mono ? 2 : 5)]);
  return image;
}

// The longest copy-from-above run of the compressed pixel data that starts at `at`, walked
// operation by operation until image_bytes bytes are made.
std::size_t LongestCopyAbove(const std::string& file, std::size_t at, std::size_t image_bytes) {
  std::size_t longest = 0;
  for (std::size_t made = 0; made < image_bytes && at < file.size();) {
    const int control = static_cast<unsigned char>(file[at++]);
    if (control == 0) continue;
    const std::size_t n = (control >> 2) + 1;
    switch (control & 3) {
      case 0:
        at += 1;
        break;
      case 1:
        at += n;
        break;
      case 3:
        longest = std::max(longest, n);
        break;
    }
    made += n;
  }
  return longest;
}

// Copy-from-above runs no longer than a row read only bytes already made, so the files decode
// the same whether a decoder copies byte by byte or as one block; and they decode to the image.
TEST_F(ToolsTest, CompressedRowsCopyNoMoreThanARowFromAbove) {
  struct Case {
    const char* bits;
    int width;
    std::size_t row_bytes;
  };
  const Case cases[] = {{"1", 13, 2},  {"1", 200, 25}, {"8", 5, 5},
                        {"8", 63, 63}, {"16", 3, 6},   {"16", 31, 62}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.bits) + " bits, " + std::to_string(c.width) + " wide");
    const bool mono = std::string(c.bits) == "1";
    const QImage image = IdenticalRows(c.width, mono);
    const std::string png = dir_.File("rows.png");
    ASSERT_TRUE(image.save(QString::fromStdString(png)));
    MakeJob({"--bits", c.bits, "--compress", "--image", png});
    const std::string file = ReadFileBytes(job_);
    const std::size_t record = BigEndian(file, 78, 4);
    ASSERT_EQ(BigEndian(file, record + 2, 2), static_cast<std::uint32_t>(c.width));
    const std::size_t longest = LongestCopyAbove(file, record + 18, c.row_bytes * 60);
    EXPECT_GT(longest, 0u) << "the rows were not copied from above";
    EXPECT_LE(longest, c.row_bytes);

    const std::string bmp = dir_.File("rows.bmp");
    const Result rendered = Render({"--device", "window", "--bmp", bmp});
    ASSERT_EQ(rendered.status, 0) << rendered.err;
    ExpectSamePixels(QImage(QString::fromStdString(bmp), "BMP"), image,
                     std::string(c.bits) == "16");
  }
}

TEST_F(ToolsTest, BmpOfAPageWithoutImageFailsAndLeavesNoFile) {
  MakeJob({"--text", text_, "--image", colour_png_});
  const std::string bmp = dir_.File("screen.bmp");
  const Result rendered = Render({"--device", "window", "--bmp", bmp});
  EXPECT_EQ(rendered.status, 1);
  EXPECT_TRUE(IsOneLine(rendered.err)) << rendered.err;
  EXPECT_FALSE(std::filesystem::exists(bmp));
}

TEST_F(ToolsTest, TwoColourDeviceDrawsOnlyBlackAndWhite) {
  MakeJob({"--image", colour_png_});
  for (const char* device : {"printer", "window"}) {
    ASSERT_EQ(Render({"--device", device, "--colors", "2", "--png", dir_.File("p.png")}).status, 0);
    const QImage page(QString::fromStdString(dir_.File("p.png")));
    const QRect box = InkBox(page);
    ASSERT_FALSE(box.isEmpty());
    bool white_inside = false;
    for (int y = box.top(); y <= box.bottom(); ++y)
      for (int x = box.left(); x <= box.right(); ++x) {
        const QRgb pixel = page.pixel(x, y);
        ASSERT_TRUE(pixel == qRgb(0, 0, 0) || pixel == qRgb(255, 255, 255))
            << device << " " << x << "," << y;
        white_inside |= pixel == qRgb(255, 255, 255);
      }
    EXPECT_TRUE(white_inside) << device << ": the colours were not dithered";
  }
}

// What pdfinfo says of a PDF file: its page count and the size of its first page in points.
struct PdfInfo {
  int pages = -1;
  std::string size;
};

PdfInfo ReadPdfInfo(const std::string& path) {
  QProcess process;
  process.start("pdfinfo", {QString::fromStdString(path)});
  PdfInfo info;
  if (!process.waitForFinished(30000) || process.exitCode() != 0) return info;
  for (const QString& line : QString::fromUtf8(process.readAllStandardOutput()).split('\n')) {
    const QString value = line.section(':', 1).trimmed();
    if (line.startsWith("Pages:")) info.pages = value.toInt();
    if (line.startsWith("Page size:")) info.size = value.section(' ', 0, 2).toStdString();
  }
  return info;
}

TEST_F(ToolsTest, PdfHoldsEveryPageOfTheJobOnItsPaper) {
  struct Case {
    std::vector<std::string> records;
    std::vector<std::string> render;
    int pages;
    std::string size;  // points: the printable page plus the offset on both sides
  };
  const Case cases[] = {
      {{"--text", text_}, {}, 1, "612 x 792"},
      {{"--text", text_, "--image", colour_png_, "--join", "--text", text_, "--text", text_},
       {"--dpi", "100", "--page", "700x900", "--offset", "50,50"},
       3,
       "576 x 720"},
  };
  const std::string pdf = dir_.File("job.pdf");
  for (const Case& c : cases) {
    MakeJob(c.records);
    std::vector<std::string> args = c.render;
    args.insert(args.end(), {"--pdf", pdf});
    const Result rendered = Render(args);
    ASSERT_EQ(rendered.status, 0) << rendered.err;
    EXPECT_EQ(rendered.out, "");
    const PdfInfo info = ReadPdfInfo(pdf);
    EXPECT_EQ(info.pages, c.pages);
    EXPECT_EQ(info.size, c.size);
  }
  std::filesystem::remove(pdf);
  MakeJob({});
  const Result empty = Render({"--pdf", pdf});
  EXPECT_EQ(empty.status, 1);
  EXPECT_TRUE(IsOneLine(empty.err)) << empty.err;
  EXPECT_FALSE(std::filesystem::exists(pdf));
}

// A disk that fills while a tool writes. Past RLIMIT_FSIZE (which any user may lower) a write
// fails as on a full disk, with the tool's SIGXFSZ ignored; /dev/full fails every write with
// ENOSPC, and so does standard output put on it.
void LimitFileSize() {
  std::signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{1024, 1024};
  setrlimit(RLIMIT_FSIZE, &limit);
}

void OutputOnDevFull() {
  const int full = open("/dev/full", O_WRONLY);
  if (full >= 0) dup2(full, STDOUT_FILENO);
}

// Each tool exits 1 with one line and leaves no part of what it could not write: no file it
// was making, nothing beside it, and a file it was replacing keeps its bytes.
TEST_F(ToolsTest, FailedWritesExitOneAndLeaveNoPartOfAFile) {
  MakeJob({"--image", colour_png_, "--text", text_});
  const std::string long_text = dir_.Write("long.txt", std::string(4096, 'x'));
  const std::filesystem::path out = dir_.path() / "out";
  const std::string old_bytes = "what the file held";
  struct Case {
    const char* label;
    std::string tool;
    std::vector<std::string> args;  // before the output's path
    std::string output;             // in out/
    bool existed;
  };
  const Case cases[] = {
      {"NewPngPages", "scrivonel-render", {"--png"}, "page%d.png", false},
      {"PngOverAFile", "scrivonel-render", {"--png"}, "page.png", true},
      {"NewPdf", "scrivonel-render", {"--pdf"}, "job.pdf", false},
      {"PdfOverAFile", "scrivonel-render", {"--pdf"}, "job.pdf", true},
      {"BmpOverAFile", "scrivonel-render", {"--device", "window", "--bmp"}, "page.bmp", true},
      {"NewSpoolFile", "scrivonel-mkspool", {"-o"}, "job.pdb", false},
      {"SpoolFileOverAFile", "scrivonel-mkspool", {"-o"}, "job.pdb", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const bool render = c.tool == "scrivonel-render";
    for (const std::string& target : {(out / c.output).string(), std::string("/dev/full")}) {
      std::filesystem::remove_all(out);
      std::filesystem::create_directories(out);
      if (c.existed) dir_.Write("out/" + c.output, old_bytes);
      std::vector<std::string> args = c.args;
      args.push_back(target);
      if (render) {
        args.push_back(job_);
      } else {
        args.insert(args.end(), {"--text", long_text});
      }
      const Result result = RunTool(c.tool, args, LimitFileSize);
      EXPECT_EQ(result.status, 1) << target;
      EXPECT_TRUE(IsOneLine(result.err)) << result.err;
      std::vector<std::string> left;
      for (const auto& entry : std::filesystem::directory_iterator(out))
        left.push_back(entry.path().filename().string());
      EXPECT_EQ(left, c.existed ? std::vector<std::string>{c.output} : std::vector<std::string>{});
      if (c.existed) {
        EXPECT_EQ(ReadFileBytes((out / c.output).string()), old_bytes);
      }
    }
  }
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{job_}, std::vector<std::string>{"--help"}}) {
    const Result result = RunTool("scrivonel-render", args, OutputOnDevFull);
    EXPECT_EQ(result.status, 1) << args[0];
    EXPECT_TRUE(IsOneLine(result.err)) << result.err;
  }
}

// The largest resident size any child of this test reached, in MiB.
long ChildrenPeakMiB() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return usage.ru_maxrss / 1024;
}

// Pages that once made PDFs of gigabytes in memory: an image whose header asks for 8192 x 8192
// 16-bit pixels (in a file of 104 bytes), and 10 MB of one-character lines on one page, of
// which 66 fit on the paper.
TEST_F(ToolsTest, HostilePagesMakeSmallPdfsInBoundedMemory) {
  BitmapParams huge;
  huge.type = kRecord16Bit;
  huge.width = huge.height = 8192;
  std::string lines;
  for (int i = 0; i < 5 * 1024 * 1024; ++i) lines += "A\n";
  const struct {
    const char* name;
    std::string job;
    std::uintmax_t max_pdf_bytes;
  } cases[] = {
      {"image asking for 8192 x 8192", BuildSpoolFile({BitmapRecord(huge, "")}), 64 << 10},
      {"10 MB of lines", BuildSpoolFile({TextRecord(lines)}), 2 << 20},
  };
  const std::string pdf = dir_.File("job.pdf");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir_.Write("job.pdb", c.job);
    const Result rendered = Render({"--pdf", pdf});
    ASSERT_EQ(rendered.status, 0) << rendered.err;
    EXPECT_EQ(ReadPdfInfo(pdf).pages, 1);
    EXPECT_LE(std::filesystem::file_size(pdf), c.max_pdf_bytes);
  }
  EXPECT_LE(ChildrenPeakMiB(), 400);
}

// A page for which memory runs out ends the tool with a message, not an abort, and leaves no
// PDF. The limit on the tool's address space is found by trying: the least (to 4 MiB) at which
// it draws a tiny image, plus 128 MiB. That holds the 66 MiB that a 1-bit 4096 x 4096 image
// takes to decode and convert, but not the 160 MiB the PDF engine needs for it at 600 dpi.
TEST_F(ToolsTest, MemoryRunningOutOnAPageExitsOneAndWritesNothing) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's shadow memory does not fit under an address space limit";
#endif
  const std::string pdf = dir_.File("job.pdf");
  BitmapParams image;
  image.type = kRecord1Bit;
  image.width = image.height = 4;
  image.dpi_x = image.dpi_y = 600;
  dir_.Write("job.pdb", BuildSpoolFile({BitmapRecord(image, std::string(4, '\0'))}));
  const auto draws = [&](rlim_t limit) {
    return Render({"--dpi", "600", "--pdf", pdf}, limit).status == 0;
  };
  ASSERT_TRUE(draws(rlim_t{1} << 30));
  const rlim_t works = LeastWorkingLimit(draws, 32 << 20, rlim_t{1} << 30, 4 << 20);
  std::filesystem::remove(pdf);
  image.width = image.height = 4096;
  image.compressed = true;
  dir_.Write("job.pdb", BuildSpoolFile({BitmapRecord(image, std::string(512 * 4096, '\0'))}));
  const Result short_of_memory = Render({"--dpi", "600", "--pdf", pdf}, works + (128 << 20));
  EXPECT_EQ(short_of_memory.status, 1);
  EXPECT_EQ(short_of_memory.err, "scrivonel-render: not enough memory to draw page 1\n");
  EXPECT_FALSE(std::filesystem::exists(pdf));
  EXPECT_EQ(Render({"--dpi", "600", "--pdf", pdf}).status, 0);
}

TEST_F(ToolsTest, HelpAndVersion) {
  for (const char* tool : {"scrivonel-render", "scrivonel-mkspool", "scrivonel-setup"}) {
    const Result help = RunTool(tool, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: ", 0), 0u) << help.out;
    const Result version = RunTool(tool, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string(tool) + " " SCRIVONEL_VERSION "\n");
  }
}

TEST_F(ToolsTest, BadCommandLinesExitTwoWithOneLine) {
  MakeJob({"--text", text_});
  const std::vector<std::vector<std::string>> render_lines = {
      {job_, "--frobnicate"},
      {job_, "--dpi", "abc"},
      {job_, "--dpi", "0"},
      {job_, "--dpi"},
      {job_, "--page", "100"},
      {job_, "--page", "100x-5"},
      {job_, "--offset", "3"},
      {job_, "--colors", "3"},
      {job_, "--device", "plotter"},
      {job_, "--bmp", dir_.File("x.bmp")},
      {job_, "--device", "window", "--dpi", "100"},
      {job_, "--window-width", "600"},
      {job_, job_},
      {"--png", dir_.File("p.png")},
      {job_, "--page", "100000x100000"},
      {job_, "--device", "window", "--pdf", dir_.File("x.pdf")},
      {job_, "--pdf", dir_.File("x.pdf"), "--png", dir_.File("p.png")},
      {job_, "--pdf="},
  };
  for (const auto& args : render_lines) {
    const Result result = RunTool("scrivonel-render", args);
    EXPECT_EQ(result.status, 2) << args[1];
    EXPECT_TRUE(IsOneLine(result.err)) << result.err;
  }
  const std::vector<std::vector<std::string>> mkspool_lines = {
      {"--text", text_},
      {"-o", job_, "--bits", "4", "--image", colour_png_},
      {"-o", job_, "--dpi", "0", "--image", colour_png_},
      {"-o", job_, "--offset", "1", "--image", colour_png_},
      {"-o", job_, "--join", "--text", text_},
      {"-o", job_, "--text", text_, "--join"},
      {"-o", job_, "--text", text_, "--join", "--join", "--text", text_},
      {"-o", job_, "--raw=yes", "--text", text_},
      {"-o", job_, "--text"},
      {"-o", job_, text_},
  };
  for (const auto& args : mkspool_lines) {
    const Result result = RunTool("scrivonel-mkspool", args);
    EXPECT_EQ(result.status, 2) << args[1];
    EXPECT_TRUE(IsOneLine(result.err)) << result.err;
  }
}

TEST_F(ToolsTest, UnreadableInputsAndUnwritableOutputsExitOne) {
  MakeJob({"--image", colour_png_});
  const std::string missing = dir_.File("missing.pdb");
  const std::string nowhere = (dir_.path() / "no/such/folder/out").string();
  const std::string fifo = dir_.File("fifo.pdb");  // no spool file, and no writer ever comes
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string tool;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"scrivonel-render", {missing}},
      {"scrivonel-render", {dir_.path().string()}},
      {"scrivonel-render", {fifo}},
      {"scrivonel-render", {"--png", nowhere + "%d.png", job_}},
      {"scrivonel-render", {"--device", "window", "--bmp", nowhere + ".bmp", job_}},
      {"scrivonel-render", {"--pdf", nowhere + ".pdf", job_}},
      {"scrivonel-mkspool", {"-o", job_, "--text", missing}},
      {"scrivonel-mkspool", {"-o", job_, "--image", text_}},
      {"scrivonel-mkspool", {"-o", nowhere + ".pdb", "--text", text_}},
  };
  for (const Case& c : cases) {
    const Result result = RunTool(c.tool, c.args);
    EXPECT_EQ(result.status, 1) << c.tool << " " << c.args[0];
    EXPECT_TRUE(IsOneLine(result.err)) << result.err;
  }
}

}  // namespace
