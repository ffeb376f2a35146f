// scrivonel-cupsfilter in a real scheduler: a private CUPS whose ServerBin and DataDir hold the
// system's filters and MIME files with ours (scripts/cups-rig start DIR --filter), printing to
// simulated IPP printers. Spool files go in with lp by name and by content, as a print server
// takes them from IPP clients over loopback, and damaged or foreign ones. The filter's PDF is
// compared, page by page as pdftoppm draws it, with the documents that the spooler's own
// printer surface sends for the same queue: through pdftopdf and Ghostscript a three-page PDF
// and three one-page PDFs of the same pages come out a few pixels apart, so the printers'
// rasters cannot tell whether the pages are alike.
#include <gtest/gtest.h>

#include <QColor>
#include <QCoreApplication>
#include <QImage>
#include <QProcess>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/gdi.h"
#include "platform/printer.h"
#include "render/page_renderer.h"
#include "render/render_target.h"
#include "spool/spool_database.h"
#include "state/spooler_state.h"
#include "tests/support/cups_rig.h"
#include "tests/support/cups_rig_options.h"
#include "tests/support/cups_rig_queues.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"
#include "tools/spoolwriter/image_convert.h"
#include "tools/spoolwriter/spool_writer.h"

namespace {

constexpr char kSpoolType[] = "application/vnd.scrivonel-spool";
constexpr int kStopped = 6;    // IPP_JSTATE_STOPPED: CUPS stops a job whose filter fails
constexpr int kCompleted = 9;  // IPP_JSTATE_COMPLETED; canceled and aborted lie between

std::string ToolPath(const std::string& name) {
  return (QCoreApplication::applicationDirPath() + "/../" + QString::fromStdString(name))
      .toStdString();
}

ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args) {
  QProcess process;
  return RunToEnd(process, QString::fromStdString(program), args, 60000);
}

// A colour gradient that a two-colour device dithers, as an 8-bit bitmap record.
SpoolRecord GradientRecord(bool continues) {
  QImage image(96, 64, QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      image.setPixelColor(x, y, QColor(x * 255 / 95, 80, y * 255 / 63));
  BitmapParams params;
  params.width = image.width();
  params.height = image.height();
  params.offset_x = 36;
  params.dpi_x = params.dpi_y = 72;
  params.compressed = true;
  params.continues = continues;
  return BitmapRecord(params, ImagePixels(image, kRecord8Bit));
}

// Three pages: text; text joined with an image; text.
std::vector<SpoolRecord> ThreePageRecords() {
  return {TextRecord("First page\nof the job\n"), TextRecord("Second page, an image:\n", true),
          GradientRecord(false), TextRecord("Third page\n")};
}

std::string ThreePageJob() { return BuildSpoolFile(ThreePageRecords()); }

// The job sent to queue since job id after, once it is done with (stopped, canceled, aborted
// or completed), waited for up to 90 s; a job of id 0 when none was.
cups_rig::Job WaitForEnd(const std::string& queue, int after) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (std::chrono::steady_clock::now() < deadline) {
    for (const cups_rig::Job& job : cups_rig::JobsAfter(queue, after))
      if (job.state >= kStopped) return job;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return {};
}

struct Printed {
  cups_rig::Job job;
  std::vector<cups_rig::RasterPage> pages;  // what the simulated printer received
};

// Runs a client (lp or ipptool) that sends one job to queue and waits for it to end.
Printed Send(const std::string& queue, const std::string& client,
             const std::vector<std::string>& args) {
  const int after = cups_rig::LastJobId(queue);
  const std::size_t files_before = cups_rig::JobFiles(queue).size();
  const ProgramResult sent = RunProgram(client, args);
  EXPECT_EQ(sent.status, 0) << client << ": " << sent.out << sent.err;
  if (sent.status != 0) return {};
  Printed printed{WaitForEnd(queue, after), {}};
  EXPECT_NE(printed.job.id, 0) << "no job ended on " << queue;
  const std::vector<std::string> files = cups_rig::JobFiles(queue);
  if (printed.job.state == kCompleted && files.size() == files_before + 1)
    printed.pages = cups_rig::ReadRaster(files.back());
  return printed;
}

Printed Lp(const std::string& queue, const std::string& path,
           const std::vector<std::string>& options = {}) {
  std::vector<std::string> args = {"-d", queue};
  for (const std::string& option : options) args.insert(args.end(), {"-o", option});
  args.push_back(path);
  return Send(queue, "lp", args);
}

// The spool file printed on queue as the print job driver prints it: each page a document of
// its own on the spooler's printer surface for the queue (its resolution, paper, printable
// area and colours, the user's options included), drawn by the page renderer with the origin
// at minus the offsets. The PDF documents the scheduler kept of those jobs, in order.
std::vector<std::string> SpoolersDocuments(const std::string& queue, const std::string& path) {
  using namespace platform;
  const int after = cups_rig::LastJobId(queue);
  HDC dc = CreateDCA(nullptr, queue.c_str(), nullptr, nullptr);
  if (!dc) {
    ADD_FAILURE() << "no printer surface for " << queue;
    return {};
  }
  RenderTarget target;
  target.surface = dc;
  target.origin_x = -GetDeviceCaps(dc, PHYSICALOFFSETX);
  target.origin_y = -GetDeviceCaps(dc, PHYSICALOFFSETY);
  target.x_resolution = GetDeviceCaps(dc, LOGPIXELSX);
  target.y_resolution = GetDeviceCaps(dc, LOGPIXELSY);
  target.page_width = GetDeviceCaps(dc, HORZRES);
  target.page_height = GetDeviceCaps(dc, VERTRES);
  SpoolerState state;
  std::ifstream spool(path, std::ios::binary);
  const std::int32_t count = ReadRecordCount(spool);
  SeekTo(spool, 0);
  std::size_t pages = 0;
  for (std::int32_t page = 0; page < count; page = NextPageStart(spool, page, count), ++pages) {
    DOCINFOA document;
    document.lpszDocName = "";
    EXPECT_GT(StartDocA(dc, &document), 0);
    EXPECT_GT(StartPage(dc), 0);
    PageRenderer(state, target, spool, page, count);
    EndPage(dc);
    EXPECT_GT(EndDoc(dc), 0);
  }
  DeleteDC(dc);
  // Printed to the end, so that the next job's files are told from these.
  EXPECT_TRUE(cups_rig::WaitForCompletedAfter(queue, after, pages));
  std::string why;
  std::vector<std::string> documents;
  for (const cups_rig::Job& job : cups_rig::JobsAfter(queue, after)) {
    char name[32];
    std::snprintf(name, sizeof name, "/spool/d%05d-001", job.id);
    documents.push_back(cups_rig::Dir(&why) + name);
  }
  return documents;
}

// The filter's PDF of the spool file as the scheduler runs it for queue: the queue's PPD and
// the job's options.
std::string FilterPdf(const TempDir& dir, const std::string& queue, const std::string& spool,
                      const std::string& options) {
  std::string why;
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("PPD", QString::fromStdString(cups_rig::Dir(&why) + "/conf/ppd/" + queue + ".ppd"));
  process.setProcessEnvironment(env);
  const std::string pdf = dir.File("filtered.pdf");
  process.setStandardOutputFile(QString::fromStdString(pdf));
  const ProgramResult run =
      RunToEnd(process, QString::fromStdString(ToolPath("scrivonel-cupsfilter")),
               {"1", "user", "title", "1", options, spool}, 60000);
  EXPECT_EQ(run.status, 0) << run.err;
  return pdf;
}

// Every page of the PDFs as pdftoppm draws it in greys at 300 dpi, a PGM file's bytes a page.
std::vector<std::string> Drawn(const std::vector<std::string>& pdfs) {
  std::vector<std::string> pages;
  for (const std::string& pdf : pdfs) {
    TempDir out;
    const ProgramResult drawn =
        RunProgram("pdftoppm", {"-r", "300", "-gray", pdf, out.File("page")});
    EXPECT_EQ(drawn.status, 0) << pdf << ": " << drawn.err;
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(out.path()))
      names.push_back(entry.path().string());
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) pages.push_back(ReadFileBytes(name));
  }
  return pages;
}

// The first page where two drawings differ, for the failure message; empty when alike.
std::string Difference(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  if (a.size() != b.size())
    return std::to_string(a.size()) + " pages against " + std::to_string(b.size());
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return "page " + std::to_string(i + 1) + " differs";
  return {};
}

// scrivonel-render's PDF of the spool file on the device of queue's printer surface, but in
// colour whatever the queue prints.
std::string ColourPdf(const TempDir& dir, const std::string& queue, const std::string& spool) {
  using platform::GetDeviceCaps;
  platform::HDC dc = platform::CreateDCA(nullptr, queue.c_str(), nullptr, nullptr);
  if (!dc) {
    ADD_FAILURE() << "no printer surface for " << queue;
    return {};
  }
  const std::string pdf = dir.File("colour.pdf");
  const std::vector<std::string> args = {
      "--dpi",
      std::to_string(GetDeviceCaps(dc, platform::LOGPIXELSX)),
      "--page",
      std::to_string(GetDeviceCaps(dc, platform::HORZRES)) + "x" +
          std::to_string(GetDeviceCaps(dc, platform::VERTRES)),
      "--offset",
      std::to_string(GetDeviceCaps(dc, platform::PHYSICALOFFSETX)) + "," +
          std::to_string(GetDeviceCaps(dc, platform::PHYSICALOFFSETY)),
      "--pdf",
      pdf,
      spool};
  platform::DeleteDC(dc);
  const ProgramResult rendered = RunProgram(ToolPath("scrivonel-render"), args);
  EXPECT_EQ(rendered.status, 0) << rendered.err;
  return pdf;
}

class CupsFilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    ASSERT_FALSE(cups_rig::Dir(&why).empty()) << why;
  }

  // The rig's scheduler as a print server on loopback: host:port for lp -h and ipptool.
  static std::string Server() {
    std::string why;
    std::ifstream port(cups_rig::Dir(&why) + "/cupsd.port");
    std::string number;
    port >> number;
    return "127.0.0.1:" + number;
  }

  TempDir dir_;
};

// lp types a spool file by either of the names HotSync gives it, or by its type and creator
// codes under any other name, and every page reaches the printer.
TEST_F(CupsFilterTest, LpPrintsEveryPageOfASpoolFileTypedByNameOrContent) {
  for (const char* name : {"Scrivonel Spool File.pdb", "Scrivonel_Spool_File.pdb", "job.pdb"}) {
    SCOPED_TRACE(name);
    const Printed printed = Lp(cups_rig::kColorQueue, dir_.Write(name, ThreePageJob()));
    EXPECT_EQ(printed.job.state, kCompleted);
    EXPECT_EQ(printed.pages.size(), 3u);
  }
}

// A spool file whose codes are another program's and whose name is not HotSync's prints when
// its sender says what it is. (Untyped, the scheduler would send it to the printer raw, which
// takes no such document.)
TEST_F(CupsFilterTest, AFileOfAnotherNameAndCodesPrintsWhenTypedExplicitly) {
  std::string job = ThreePageJob();
  job.replace(kDatabaseTypeOffset, 8, "dataZzzz");
  const std::string path = dir_.Write("other.pdb", job);
  const Printed printed =
      Lp(cups_rig::kColorQueue, path, {std::string("document-format=") + kSpoolType});
  EXPECT_EQ(printed.job.state, kCompleted);
  EXPECT_EQ(printed.pages.size(), 3u);
}

// A desktop without the filter sends the spool file to the print server as it is: lp -h, and a
// plain IPP client's Print-Job, typed by the server or by the client.
TEST_F(CupsFilterTest, APrintServerTakesSpoolFilesFromIppClients) {
  const std::string path = dir_.Write("Scrivonel Spool File.pdb", ThreePageJob());
  const std::string uri = "ipp://" + Server() + "/printers/" + cups_rig::kColorQueue;
  const std::string test = dir_.Write("print-job.test", R"({
  OPERATION Print-Job
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR name requesting-user-name $user
  ATTR name document-name "Scrivonel Spool File.pdb"
  ATTR mimeMediaType document-format $format
  FILE $filename
  STATUS successful-ok
}
)");
  struct Case {
    const char* what;
    std::string client;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"lp -h", "lp", {"-h", Server(), "-d", cups_rig::kColorQueue, path}},
      {"Print-Job typed by the server",
       "ipptool",
       {"-T", "30", "-d", "format=application/octet-stream", "-f", path, uri, test}},
      {"Print-Job typed by the client",
       "ipptool",
       {"-T", "30", "-d", std::string("format=") + kSpoolType, "-f", path, uri, test}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Printed printed = Send(cups_rig::kColorQueue, c.client, c.args);
    EXPECT_EQ(printed.job.state, kCompleted);
    EXPECT_EQ(printed.pages.size(), 3u);
  }
}

// Through the filter, a page equals the spooler's page on the same queue and paper: the same
// printer device (paper, resolution, printable area and its offset, colours) and the same
// drawing. On the grey-only queue the image is dithered as the spooler dithers it, which the
// image in colour would not match; every job also prints all its pages.
TEST_F(CupsFilterTest, PagesEqualTheSpoolersPagesOnTheSameQueueAndPaper) {
  struct Case {
    const char* queue;
    const char* user_option;
    bool grey;
  };
  const Case cases[] = {
      {cups_rig::kColorQueue, "", false},
      {cups_rig::kColorQueue, "media=iso_a4_210x297mm", false},
      {cups_rig::kGreyQueue, "", true},
      {cups_rig::kGreyQueue, "media=na_legal_8.5x14in", true},
  };
  const std::string spool = dir_.Write("Scrivonel Spool File.pdb", ThreePageJob());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.queue) + " " + c.user_option);
    ASSERT_EQ(cups_rig::IsGreyOnly(c.queue), c.grey);
    cups_rig::UserOptions user;
    if (*c.user_option) {
      ASSERT_TRUE(user.Set(c.queue, {c.user_option}));
    }
    const Printed printed = Lp(c.queue, spool);
    EXPECT_EQ(printed.pages.size(), 3u);
    const std::vector<std::string> filtered =
        Drawn({FilterPdf(dir_, c.queue, spool, c.user_option)});
    EXPECT_EQ(Difference(filtered, Drawn(SpoolersDocuments(c.queue, spool))), "");
    if (c.grey) {
      EXPECT_NE(Difference(filtered, Drawn({ColourPdf(dir_, c.queue, spool)})), "")
          << "the image in colour draws as the dithered one: the case proves nothing";
    }
  }
}

// The device line the filter logs when run by hand on the spool file, with env's variables.
std::string LoggedDevice(const std::string& spool, const std::string& options,
                         const std::map<QString, QString>& env) {
  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"PPD", "PRINTER"}) environment.remove(name);
  for (const auto& [name, value] : env) environment.insert(name, value);
  process.setProcessEnvironment(environment);
  process.setStandardOutputFile(QProcess::nullDevice());
  const ProgramResult run =
      RunToEnd(process, QString::fromStdString(ToolPath("scrivonel-cupsfilter")),
               {"1", "user", "title", "1", options, spool}, 60000);
  EXPECT_EQ(run.status, 0) << run.err;
  const std::size_t at = run.err.find("DEBUG: device ");
  return at == std::string::npos ? run.err : run.err.substr(at, run.err.find('\n', at) - at);
}

// Without a PPD the filter asks the scheduler about its queue (PRINTER) and finds the device
// that the queue's PPD gives: the same paper and margins, resolution and colours.
TEST_F(CupsFilterTest, WithoutAPpdTheSchedulersAnswerGivesTheDeviceThePpdGives) {
  const std::string spool = dir_.Write("job.pdb", ThreePageJob());
  std::string why;
  const std::string ppds = cups_rig::Dir(&why) + "/conf/ppd/";
  const struct {
    const char* queue;
    const char* options;
  } cases[] = {{cups_rig::kColorQueue, ""},
               {cups_rig::kColorQueue, "media=iso_a4_210x297mm"},
               {cups_rig::kGreyQueue, ""},
               {cups_rig::kGreyQueue, "media=na_legal_8.5x14in"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.queue) + " " + c.options);
    const std::string from_ppd =
        LoggedDevice(spool, c.options, {{"PPD", QString::fromStdString(ppds + c.queue + ".ppd")}});
    EXPECT_EQ(LoggedDevice(spool, c.options, {{"PRINTER", c.queue}}), from_ppd);
    EXPECT_NE(from_ppd.find(" at 600x600 dpi"), std::string::npos) << from_ppd;
  }
}

// The job's options choose the paper, resolution and colours, in every spelling CUPS passes
// them; what the options do not choose, or choose wrongly, comes from the queue, else from
// the fallbacks (Letter, 300 dpi, colour).
TEST(CupsFilterOptions, ChooseTheDeviceOverTheQueuesDefaults) {
  std::string why;
  ASSERT_FALSE(cups_rig::Dir(&why).empty()) << why;
  const std::string ppds = cups_rig::Dir(&why) + "/conf/ppd/";
  TempDir dir;
  const std::string spool = dir.Write("job.pdb", ThreePageJob());
  const struct {
    const char* queue;  // whose PPD the filter reads; none when null
    const char* options;
    const char* device;
  } cases[] = {
      {nullptr, "", "2550x3300 pixels at 300x300 dpi, offset 0,0, colour"},
      {nullptr, "media=A4,Tray1", "2480x3507 pixels at 300x300 dpi, offset 0,0, colour"},
      {nullptr, "PageSize=Legal Resolution=600x300dpi",
       "5100x4200 pixels at 600x300 dpi, offset 0,0, colour"},
      {nullptr, "printer-resolution=118dpcm",
       "2541x3289 pixels at 299x299 dpi, offset 0,0, colour"},
      {nullptr, "media=no-such-paper Resolution=0dpi",
       "2550x3300 pixels at 300x300 dpi, offset 0,0, colour"},
      {nullptr, "print-color-mode=monochrome",
       "2550x3300 pixels at 300x300 dpi, offset 0,0, two colours"},
      {nullptr, "ColorModel=Gray", "2550x3300 pixels at 300x300 dpi, offset 0,0, two colours"},
      {cups_rig::kColorQueue, "print-color-mode=monochrome", ", two colours"},
      {cups_rig::kColorQueue, "print-color-mode=color", ", colour"},
      {cups_rig::kGreyQueue, "print-color-mode=color ColorModel=RGB", ", two colours"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.queue ? c.queue : "no queue") + " " + c.options);
    std::map<QString, QString> env;
    if (c.queue) env["PPD"] = QString::fromStdString(ppds + c.queue + ".ppd");
    const std::string device = LoggedDevice(spool, c.options, env);
    EXPECT_EQ(device.substr(device.size() - std::min(device.size(), std::strlen(c.device))),
              c.device)
        << device;
  }
}

// A bitmap record whose header claims the largest image a header can hold, with a few bytes
// of pixels: over the image limits, so it is left out of its page.
SpoolRecord HugeImageRecord() {
  std::string header;
  for (int field : {65535, 65535, 0, 0, 72, 72}) header += BigEndianBytes(field, 2);
  return SpoolRecord{kRecord8Bit, 0, header + std::string(4, '\0') + std::string(64, '\x11')};
}

// A damaged spool file prints what can be drawn of it, exactly as the spooler draws it.
TEST_F(CupsFilterTest, DamagedAndCutFilesPrintWhatCanBeDrawnAsTheSpoolerDrawsIt) {
  const std::string whole = ThreePageJob();
  std::vector<SpoolRecord> huge = ThreePageRecords();
  huge[2] = HugeImageRecord();
  std::string beyond = whole;
  beyond.replace(RecordEntryOffset(3) + kEntryRecordOffset, 4, "\x7F\xFF\xFF\xF0");
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"cut inside the image", whole.substr(0, whole.size() - 2000)},
      {"the last record beyond the end", beyond},
      {"an image over the limits", BuildSpoolFile(huge)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string spool = dir_.Write("Scrivonel Spool File.pdb", c.bytes);
    const Printed filtered = Lp(cups_rig::kColorQueue, spool);
    EXPECT_EQ(filtered.job.state, kCompleted);
    EXPECT_FALSE(filtered.pages.empty());
    EXPECT_EQ(Difference(Drawn({FilterPdf(dir_, cups_rig::kColorQueue, spool, "")}),
                         Drawn(SpoolersDocuments(cups_rig::kColorQueue, spool))),
              "");
  }
}

// What is not a Palm database ends its job with the filter's error in the job's log, and
// leaves the queue printing the next job.
TEST_F(CupsFilterTest, AFileThatIsNoSpoolFileEndsItsJobAndTheNextJobPrints) {
  QImage image(16, 16, QImage::Format_RGB32);
  image.fill(Qt::red);
  const std::string png_path = dir_.File("image.png");
  ASSERT_TRUE(image.save(QString::fromStdString(png_path)));
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"text", "Dear printer,\nthis is no spool file.\n"},
      {"a database header cut short", ThreePageJob().substr(0, 70)},
      {"an image", ReadFileBytes(png_path)},
  };
  std::string why;
  const std::string log = cups_rig::Dir(&why) + "/log/error_log";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir_.Write("letter.txt", c.bytes);
    const Printed failed =
        Lp(cups_rig::kColorQueue, path, {std::string("document-format=") + kSpoolType});
    EXPECT_EQ(failed.job.state, kStopped);
    EXPECT_NE(ReadFileBytes(log).find("[Job " + std::to_string(failed.job.id) +
                                      "] the job is not a Scrivonel spool file"),
              std::string::npos);
    const Printed next = Lp(cups_rig::kColorQueue, dir_.Write("next.pdb", ThreePageJob()));
    EXPECT_EQ(next.job.state, kCompleted);
    EXPECT_EQ(next.pages.size(), 3u);
  }
}

}  // namespace
