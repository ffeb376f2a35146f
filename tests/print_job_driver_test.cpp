// The job driver on the real window (offscreen), real spool files and a printer surface that
// writes PDF; the print dialog, a refusing printer, message boxes and Sleep are doubles.
#include "print/print_job_driver.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QMainWindow>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/gdi.h"
#include "platform/printer.h"
#include "platform/test_hooks.h"
#include "platform/window.h"
#include "tests/support/address_limit.h"
#include "tests/support/installation.h"
#include "tests/support/platform_internals.h"
#include "tests/support/scoped_env.h"
#include "tests/support/spooler_session.h"
#include "tests/support/text_job.h"
#include "tools/spoolwriter/spool_writer.h"

namespace {

using namespace platform;

constexpr const char kDocumentError[] =
    "Print Error: Windows returned an error when starting the print job.  Check your printer "
    "connection and driver settings.";
constexpr const char kPageError[] =
    "Print Error: The Windows printer driver returned an error.  Check your printer connection "
    "and driver settings.";
constexpr const char kMemoryError[] = "Print Error: There is not enough memory to draw this page.";

class PrintJobDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::SetPrintDialogHook([this](PRINTDLGA* request) {
      dialog_requests_.push_back(*request);
      if (cancel_dialog_) return FALSE;
      if (!dialog_gives_printer_) return TRUE;
      SurfaceParams params;
      params.width = printer_width_;
      params.height = printer_height_;
      params.dpi_x = printer_dpi_x_;
      params.dpi_y = printer_dpi_y_;
      params.offset_x = 30;
      params.offset_y = 40;
      request->hDC = CreatePdfPrinterSurface(params, installation_.dir().File("out.pdf").c_str());
      TraceSurface(request->hDC, &printer_log_);
      return TRUE;
    });
    test::SetPrinterRefusalHook([this](const char* operation) {
      const int call = ++printer_calls_[operation];
      return refuse_.count(operation) == 0 || refuse_[operation] != call;
    });
  }
  void TearDown() override {
    test::SetPrintDialogHook(nullptr);
    test::SetPrinterRefusalHook(nullptr);
  }

  void Start(const std::vector<std::string>& settings = {}) {
    session_ = std::make_unique<SpoolerSession>(installation_, settings);
    ASSERT_TRUE(session_->started());
    jobs_before_ = state().job_count;
    pages_before_ = state().page_count;
  }
  SpoolerState& state() { return session_->state(); }

  std::int32_t Run(const std::string& path, OutputMode mode) {
    return PrintJobDriver(state(), path.c_str(), mode, state().normal_cursor, state().busy_cursor,
                          state().main_window, nullptr);
  }
  std::string Job(const std::string& bytes) { return installation_.dir().Write("job.pdb", bytes); }

  // The printer's document calls and texts, in order.
  std::vector<std::string> PrinterCalls(bool with_text = true) const {
    std::vector<std::string> calls;
    for (const std::string& line : printer_log_) {
      const bool document = line.rfind("Start", 0) == 0 || line.rfind("End", 0) == 0;
      const bool text = line.rfind("TextOut", 0) == 0;
      if (document || (with_text && text)) calls.push_back(line);
    }
    return calls;
  }
  std::vector<DWORD> Sleeps() const {
    std::vector<DWORD> sleeps;
    for (const Pause& pause : session_->pauses) sleeps.push_back(pause.milliseconds);
    return sleeps;
  }
  int Jobs() { return state().job_count - jobs_before_; }
  int Pages() { return state().page_count - pages_before_; }

  Installation installation_;
  std::unique_ptr<SpoolerSession> session_;
  std::vector<PRINTDLGA> dialog_requests_;
  bool cancel_dialog_ = false;
  bool dialog_gives_printer_ = true;
  int printer_width_ = 2400;
  int printer_height_ = 3200;
  int printer_dpi_x_ = 300;
  int printer_dpi_y_ = 300;
  std::vector<std::string> printer_log_;
  std::map<std::string, int> printer_calls_;
  std::map<std::string, int> refuse_;  // operation -> the call (from 1) that the printer refuses
  int jobs_before_ = 0;
  int pages_before_ = 0;
};

TEST_F(PrintJobDriverTest, PrinterModeSendsEveryPageAsItsOwnDocumentAndDrawsItInTheWindow) {
  Start();
  const std::string path = Job(TextJob(3));
  EXPECT_EQ(Run(path, OutputMode::Printer), 0);

  std::vector<std::string> expected;
  for (int page = 1; page <= 3; ++page) {
    expected.insert(
        expected.end(),
        {"StartDoc \"\"", "StartPage",
         "TextOut -30 -40 font=30x50 \"page " + std::to_string(page) + "\"", "EndPage", "EndDoc"});
  }
  EXPECT_EQ(PrinterCalls(), expected);
  EXPECT_EQ(Sleeps(), (std::vector<DWORD>{500, 500, 500}));
  EXPECT_EQ(session_->titles,
            (std::vector<std::string>{"Printing...", "Printing image 1...", "Printing image 2...",
                                      "Printing image 3...", "Scrivonel PC Print Spooler"}));
  EXPECT_EQ(Jobs(), 1);
  EXPECT_EQ(Pages(), 3);
  EXPECT_TRUE(session_->messages.empty());
  // The dialog starts on the default printer, one copy, Collate checked, owned by the window.
  ASSERT_EQ(dialog_requests_.size(), 1u);
  EXPECT_EQ(dialog_requests_[0].Flags, PD_RETURNDC | PD_COLLATE);
  EXPECT_EQ(dialog_requests_[0].nCopies, 1);
  EXPECT_EQ(dialog_requests_[0].hwndOwner, state().main_window);
  EXPECT_EQ(dialog_requests_[0].hDevMode, nullptr);
  EXPECT_EQ(dialog_requests_[0].hDevNames, nullptr);
}

// The printer's refusals: which pages went out as documents, the message, the result.
struct Refusal {
  const char* name;
  const char* operation;
  int call;
  std::vector<std::string> documents;  // the printer's document calls
  int pages_drawn;
  const char* message;
};

class PrinterRefusalTest : public PrintJobDriverTest,
                           public ::testing::WithParamInterface<Refusal> {};

TEST_P(PrinterRefusalTest, EndsTheJobWithItsMessage) {
  const Refusal& refusal = GetParam();
  refuse_[refusal.operation] = refusal.call;
  Start();
  EXPECT_EQ(Run(Job(TextJob(4)), OutputMode::Printer), -1);
  EXPECT_EQ(PrinterCalls(false), refusal.documents);
  EXPECT_EQ(Pages(), refusal.pages_drawn);
  EXPECT_EQ(session_->messages, std::vector<std::string>{refusal.message});
  EXPECT_EQ(session_->titles.back(), "Scrivonel PC Print Spooler");
  EXPECT_TRUE(state().main_window->widget->isEnabled());
}

const std::vector<std::string> kPage = {"StartDoc \"\"", "StartPage", "EndPage", "EndDoc"};
std::vector<std::string> Pages(int n, std::vector<std::string> then) {
  std::vector<std::string> calls;
  for (int i = 0; i < n; ++i) calls.insert(calls.end(), kPage.begin(), kPage.end());
  calls.insert(calls.end(), then.begin(), then.end());
  return calls;
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, PrinterRefusalTest,
    ::testing::Values(Refusal{"DocumentOnThirdPage", "StartDoc", 3, Pages(2, {"StartDoc \"\""}), 2,
                              kDocumentError},
                      Refusal{"PageOnFirstPage",
                              "StartPage",
                              1,
                              {"StartDoc \"\"", "StartPage", "EndDoc"},
                              0,
                              kPageError},
                      // A document the print system refused after it began is not taken as printed.
                      Refusal{"DocumentAtItsEnd", "EndDoc", 2, Pages(2, {}), 2, kDocumentError}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(PrintJobDriverTest, NoPrinterChosenLeavesEverythingAsItWas) {
  const std::string path = Job(TextJob(2));
  for (bool cancel : {true, false}) {
    SCOPED_TRACE(cancel ? "cancelled" : "no device");
    cancel_dialog_ = cancel;
    dialog_gives_printer_ = false;
    Start();
    EXPECT_EQ(Run(path, OutputMode::Printer), -1);
    EXPECT_TRUE(session_->titles.empty());
    EXPECT_EQ(Jobs(), 0);
    EXPECT_TRUE(session_->pauses.empty());
    const std::vector<std::string> message = {
        "Print Error: Error setting printer from print dialog"};
    EXPECT_EQ(session_->messages, cancel ? std::vector<std::string>{} : message);
    session_.reset();
  }
}

// "Use default printer" with no default printer to be had (no scheduler answers): the dialog
// is shown all the same.
TEST_F(PrintJobDriverTest, NoDefaultPrinterShowsTheDialogAnyway) {
  ScopedEnv no_cups("CUPS_SERVER", installation_.dir().File("no-scheduler.sock").c_str());
  ScopedEnv no_printer("PRINTER", nullptr);
  ScopedEnv no_destination("LPDEST", nullptr);
  Start({"\"show_dialog\"=hex:00,00,00,00"});
  EXPECT_EQ(Run(Job(TextJob(1)), OutputMode::Printer), 0);
  EXPECT_EQ(dialog_requests_.size(), 1u);
  EXPECT_EQ(PrinterCalls(false), kPage);
}

TEST_F(PrintJobDriverTest, JobsWithoutPagesAndMissingFiles) {
  Start();
  const std::string empty = Job(BuildSpoolFile({}));
  const std::string missing = installation_.dir().File("gone.pdb");

  EXPECT_EQ(Run("", OutputMode::ScreenOnly), 0);
  EXPECT_EQ(Jobs(), 0);
  EXPECT_EQ(session_->titles,
            (std::vector<std::string>{"Printing...", "Scrivonel PC Print Spooler"}));

  EXPECT_EQ(Run(empty, OutputMode::Printer), 0);
  EXPECT_EQ(Jobs(), 1);
  EXPECT_TRUE(session_->pauses.empty());
  EXPECT_TRUE(PrinterCalls().empty());
  EXPECT_TRUE(session_->messages.empty());

  // Only a regular file is a job: a folder, a FIFO (whose open would wait for a writer) and a
  // link to an endless device are told as missing.
  const std::string fifo = installation_.dir().File("fifo.pdb");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string device = installation_.dir().File("random.pdb");
  std::filesystem::create_symlink("/dev/urandom", device);
  for (const std::string& path : {missing, installation_.dir().path().string(), fifo, device}) {
    session_->messages.clear();
    EXPECT_EQ(Run(path, OutputMode::ScreenOnly), -1) << path;
    EXPECT_EQ(session_->messages,
              std::vector<std::string>{
                  path + ": The spooling queue file is empty or no longer exists.\n"});
  }
  EXPECT_EQ(Jobs(), 1);
}

// The job is the file as it was at the open: bytes its writer appends meanwhile are not read,
// not even into the last record, which runs to the end of the file.
TEST_F(PrintJobDriverTest, AFileThatGrowsDuringTheJobIsReadToItsSizeAtTheOpen) {
  Start();
  const std::string path = Job(BuildSpoolFile({TextRecord("page 1")}));
  session_->during_sleep = [&](DWORD) {
    std::ofstream(path, std::ios::binary | std::ios::app) << " and more";
  };
  EXPECT_EQ(Run(path, OutputMode::Printer), 0);
  EXPECT_EQ(PrinterCalls(), (std::vector<std::string>{"StartDoc \"\"", "StartPage",
                                                      "TextOut -30 -40 font=30x50 \"page 1\"",
                                                      "EndPage", "EndDoc"}));
}

TEST_F(PrintJobDriverTest, PreviewDrawsTheFirstPageOnlyWithoutPauseOrPrinter) {
  Start();
  EXPECT_EQ(Run(Job(TextJob(5)), OutputMode::Preview), 0);
  EXPECT_EQ(Jobs(), 1);
  EXPECT_EQ(Pages(), 1);
  EXPECT_TRUE(session_->pauses.empty());
  EXPECT_TRUE(dialog_requests_.empty());
  EXPECT_EQ(session_->titles, (std::vector<std::string>{"Printing...", "Printing image 1...",
                                                        "Scrivonel PC Print Spooler"}));
}

// With pauses on, a box before every page, the first included, while the window is disabled
// and shows the wait cursor; the window is brought to the top around it.
TEST_F(PrintJobDriverTest, PausePagesAsksBeforeEveryPageWithTheWindowDisabled) {
  Start({"\"pause_pages\"=hex:01,00,00,00"});
  std::vector<bool> enabled;
  std::vector<bool> waiting;
  test::SetMessageBoxHook([&](const char* text, const char* caption) {
    session_->messages.push_back(std::string(caption) + ": " + text);
    enabled.push_back(state().main_window->widget->isEnabled());
    waiting.push_back(QApplication::overrideCursor() &&
                      QApplication::overrideCursor()->shape() == Qt::WaitCursor);
  });
  EXPECT_EQ(Run(Job(TextJob(2)), OutputMode::ScreenOnly), 0);
  const std::string ask = "Pausing between pages is On: Press OK to print page";
  EXPECT_EQ(session_->messages, (std::vector<std::string>{ask, ask}));
  EXPECT_EQ(enabled, (std::vector<bool>{false, false}));
  EXPECT_EQ(waiting, (std::vector<bool>{true, true}));
  EXPECT_TRUE(session_->pauses.empty());
  EXPECT_TRUE(state().main_window->widget->isEnabled());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(PrintJobDriverTest, ChainedRecordsMakeOnePage) {
  Start();
  const std::string path = Job(BuildSpoolFile(
      {TextRecord("a\n", true), TextRecord("b\n", true), TextRecord("c\n"), TextRecord("d\n")}));
  EXPECT_EQ(Run(path, OutputMode::Printer), 0);
  EXPECT_EQ(
      PrinterCalls(),
      (std::vector<std::string>{
          "StartDoc \"\"", "StartPage", "TextOut -30 -40 font=30x50 \"a\"",
          "TextOut -30 10 font=30x50 \"b\"", "TextOut -30 60 font=30x50 \"c\"", "EndPage", "EndDoc",
          "StartDoc \"\"", "StartPage", "TextOut -30 -40 font=30x50 \"d\"", "EndPage", "EndDoc"}));
  EXPECT_EQ(Pages(), 2);
  EXPECT_EQ(session_->titles[2], "Printing image 2...");
}

// A page the window drawing cannot draw (a damaged file whose first record lies before the
// file's start) is not counted: the next page carries the same image number.
TEST_F(PrintJobDriverTest, AFailedWindowDrawingKeepsTheImageNumber) {
  Start();
  std::string bytes = TextJob(3);
  bytes.replace(RecordEntryOffset(0), kEntryRecordOffsetSize, "\xFF\xFF\xFF\xF0");  // offset -16
  EXPECT_EQ(Run(Job(bytes), OutputMode::ScreenOnly), 0);
  // Three pages, three pauses; the second page's title repeats the first's, so the window's
  // title changes only twice.
  EXPECT_EQ(Sleeps(), (std::vector<DWORD>{500, 500, 500}));
  EXPECT_EQ(session_->titles,
            (std::vector<std::string>{"Printing...", "Printing image 1...", "Printing image 2...",
                                      "Scrivonel PC Print Spooler"}));
  EXPECT_EQ(Pages(), 2);
}

// A 100 x 100 image at 100 dpi is drawn as many pixels wide and high as the drawing's
// resolutions, so its copy shows the resolutions each drawing was given.
std::string ImageJob() {
  BitmapParams image;
  image.type = kRecord8Bit;
  image.width = 100;
  image.height = 100;
  image.dpi_x = 100;
  image.dpi_y = 100;
  return BuildSpoolFile({BitmapRecord(image, std::string(100 * 100, '\x05'))});
}

std::string CopySize(const std::vector<std::string>& log) {
  for (const std::string& line : log) {
    if (line.rfind("StretchBlt", 0) != 0) continue;
    std::istringstream fields(line.substr(11));
    int x = 0, y = 0, w = 0, h = 0;
    fields >> x >> y >> w >> h;
    return std::to_string(w) + "x" + std::to_string(h);
  }
  return "none";
}

// The printer drawing gets the printer's resolutions.
TEST_F(PrintJobDriverTest, ThePrinterDrawingGetsThePrintersResolutions) {
  const std::string path = Job(ImageJob());
  printer_dpi_x_ = 200;
  printer_dpi_y_ = 400;
  Start();
  Run(path, OutputMode::Printer);
  EXPECT_EQ(CopySize(printer_log_), "200x400");
}

// A printer that reports a resolution on one axis only has it on both; one that reports none
// is driven at 300.
TEST(PrinterResolution, OneAxisStandsInForTheOtherAndNoneIsThreeHundred) {
  struct PrinterCase {
    int dpi_x, dpi_y, expected_x, expected_y;
  };
  for (const PrinterCase& c : {PrinterCase{0, 0, 300, 300}, PrinterCase{0, 600, 600, 600},
                               PrinterCase{600, 0, 600, 600}, PrinterCase{200, 400, 200, 400}}) {
    SurfaceParams caps;
    caps.width = caps.height = 10;
    caps.dpi_x = c.dpi_x;
    caps.dpi_y = c.dpi_y;
    HDC printer = CreateRasterSurface(caps);
    std::int32_t x = 0, y = 0;
    PrinterResolution(printer, x, y);
    DeleteDC(printer);
    EXPECT_EQ(x, c.expected_x) << c.dpi_x << "x" << c.dpi_y;
    EXPECT_EQ(y, c.expected_y) << c.dpi_x << "x" << c.dpi_y;
  }
}

// The window drawing: (outer width + 1) / 8 dots per inch, at the edges of a step.
TEST_F(PrintJobDriverTest, TheWindowDrawingIsEightInchesAcrossTheWindow) {
  const std::string path = Job(ImageJob());
  struct WindowCase {
    int width;
    const char* size;
  };
  for (const WindowCase& c :
       {WindowCase{639, "80x80"}, WindowCase{646, "80x80"}, WindowCase{647, "81x81"}}) {
    Start();
    MoveWindow(state().main_window, 25, 25, c.width, 700, TRUE);
    std::vector<std::string> window_log;
    HDC window_dc = GetDC(state().main_window);
    TraceSurface(window_dc, &window_log);
    Run(path, OutputMode::ScreenOnly);
    TraceSurface(window_dc, nullptr);
    ReleaseDC(state().main_window, window_dc);
    EXPECT_EQ(CopySize(window_log), c.size) << c.width;
    session_.reset();
  }
}

}  // namespace

namespace {

// A limit on the process's address space a given number of MiB above what it has mapped, for
// one scope.
class AddressSpaceHeadroom {
 public:
  explicit AddressSpaceHeadroom(int megabytes) {
    getrlimit(RLIMIT_AS, &saved_);
    std::ifstream statm("/proc/self/statm");
    rlim_t pages = 0;
    statm >> pages;
    rlimit limited = saved_;
    limited.rlim_cur = pages * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t(megabytes) << 20);
    setrlimit(RLIMIT_AS, &limited);
  }
  ~AddressSpaceHeadroom() { setrlimit(RLIMIT_AS, &saved_); }
  AddressSpaceHeadroom(const AddressSpaceHeadroom&) = delete;
  AddressSpaceHeadroom& operator=(const AddressSpaceHeadroom&) = delete;

 private:
  rlimit saved_{};
};

struct MemoryCase {
  const char* name;
  OutputMode mode;
  const char* message;
};

void PrintTo(const MemoryCase& c, std::ostream* out) { *out << c.name; }

class MemoryRunningOutTest : public PrintJobDriverTest,
                             public ::testing::WithParamInterface<MemoryCase> {};

// A 16-bit 4096 x 4096 image with 40 MiB to spare: its 64 MiB working bitmap cannot be made.
// The page fails with a message that names what happened, the printer's own only where there is
// a printer, whose document is abandoned; the job is a failed one, and the next job draws.
TEST_P(MemoryRunningOutTest, FailsThePageWithItsMessage) {
  if (!kAddressLimitsWork)
    GTEST_SKIP() << "AddressSanitizer's shadow memory does not fit under "
                    "an address space limit";
  Start();
  BitmapParams image;
  image.type = kRecord16Bit;
  image.width = image.height = 4096;
  image.compressed = true;
  const std::string job =
      Job(BuildSpoolFile({BitmapRecord(image, std::string(std::size_t(2) * 4096 * 4096, '\0'))}));
  std::int32_t result = 0;
  {
    const AddressSpaceHeadroom headroom(40);
    result = Run(job, GetParam().mode);
  }
  EXPECT_EQ(result, -1);
  EXPECT_EQ(session_->messages, std::vector<std::string>{GetParam().message});
  EXPECT_EQ(Pages(), 0);
  EXPECT_NE(state().job_report.failure_text, nullptr);
  EXPECT_FALSE(std::filesystem::exists(installation_.dir().File("out.pdf")));
  EXPECT_TRUE(state().main_window->widget->isEnabled());

  EXPECT_EQ(Run(job, GetParam().mode), 0);
  EXPECT_EQ(Pages(), 1);
}

const MemoryCase kMemoryCases[] = {
    {"Preview", OutputMode::Preview, kMemoryError},
    {"ScreenOnly", OutputMode::ScreenOnly, kMemoryError},
    {"Printer", OutputMode::Printer, kPageError},
};

INSTANTIATE_TEST_SUITE_P(Mode, MemoryRunningOutTest, ::testing::ValuesIn(kMemoryCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
