// A printer that fails a job delivered to the running spooler, on the private CUPS: the
// scheduler gone between pages, a queue that rejects jobs or is stopped, a page's job
// cancelled while it is drawn, no default destination to be had. The spooler is the real one,
// ticked by the test; "Print to screen only" is off; the wait before a job and the pauses
// between pages are answered by the Sleep double.
#include <cups/cups.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QMainWindow>
#include <QObject>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "monitor/spool_watcher.h"
#include "platform/printer.h"
#include "platform/test_hooks.h"
#include "tests/support/cups_rig.h"
#include "tests/support/cups_rig_queues.h"
#include "tests/support/installation.h"
#include "tests/support/platform_internals.h"
#include "tests/support/scoped_env.h"
#include "tests/support/spool_delivery.h"
#include "tests/support/spooler_session.h"
#include "tools/spoolwriter/spool_writer.h"

using namespace platform;

namespace {

constexpr const char kShowDialogOff[] = "\"show_dialog\"=hex:00,00,00,00";
constexpr const char kDocumentError[] =
    "Print Error: Windows returned an error when starting the print job.  Check your printer "
    "connection and driver settings.";
constexpr const char kPageError[] =
    "Print Error: The Windows printer driver returned an error.  Check your printer connection "
    "and driver settings.";
constexpr const char kWindowTitle[] = "Scrivonel PC Print Spooler";
constexpr std::int64_t kFirstDelivery = 1700000000;  // seconds since 1970

std::string TextJob(int pages, const std::string& name) {
  std::vector<SpoolRecord> records;
  for (int i = 1; i <= pages; ++i)
    records.push_back(TextRecord(name + ", page " + std::to_string(i) + "\n"));
  return BuildSpoolFile(records);
}

// A page of one bitmap record: 1-bit white pixels at 600 dpi, one device pixel each on the
// rig's printers, of the given size (its data run-length compressed to a few bytes).
SpoolRecord WhiteImage(int width, int height, bool continues = false) {
  BitmapParams params;
  params.type = kRecord1Bit;
  params.width = width;
  params.height = height;
  params.dpi_x = params.dpi_y = 600;
  params.compressed = true;
  params.continues = continues;
  return BitmapRecord(params, std::string(std::size_t((width + 7) / 8) * height, '\0'));
}

// The pauses before the pages are counted; before_page_ runs in each with the page's number.
class CupsFaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    ASSERT_FALSE(cups_rig::Dir(&why).empty()) << why;
    ASSERT_TRUE(session_.started());
    session_.during_sleep = [this](DWORD ms) {
      if (ms != 500) return;
      ++page_pauses_;
      if (before_page_) before_page_(page_pauses_);
    };
    test::SetPrintDialogHook([this](PRINTDLGA* request) {
      ++dialogs_;
      return dialog_ ? dialog_(request) : FALSE;
    });
  }
  // Whatever a test did to the scheduler or the queues, the next test finds them ready.
  void TearDown() override {
    test::SetPrintDialogHook(nullptr);
    if (!cups_rig::SetDefault(cups_rig::kColorQueue)) {
      cups_rig::SetAccepting(cups_rig::kColorQueue, true);
      EXPECT_TRUE(cups_rig::StartScheduler());
    }
    EXPECT_TRUE(cups_rig::SetAccepting(cups_rig::kColorQueue, true));
    EXPECT_TRUE(cups_rig::SetEnabled(cups_rig::kColorQueue, true));
    EXPECT_TRUE(cups_rig::SetDefault(cups_rig::kColorQueue));
  }

  // Delivers Ann's spool file, each delivery a minute after the one before, and ticks as the
  // timer would until the folder's examination has run.
  void DeliverAndTick(const std::string& bytes) {
    ASSERT_TRUE(DeliverSpoolFile(installation_.dir().File("staging.pdb"), spool_, bytes,
                                 kFirstDelivery + 60 * deliveries_++));
    for (int tick = 0; tick < 3; ++tick) WatchTick(session_.state());
  }
  bool WindowBack() {
    return session_.titles.back() == kWindowTitle &&
           session_.state().main_window->widget->isEnabled();
  }
  // The job ended at its second page with message: the first page's CUPS job printed, the
  // second's was cancelled, and the window is itself again.
  void ExpectTheSecondPageCancelled(int last_job, const char* message) {
    EXPECT_EQ(session_.messages, std::vector<std::string>{message});
    EXPECT_EQ(page_pauses_, 2);
    EXPECT_TRUE(WindowBack());
    ASSERT_TRUE(cups_rig::WaitForCompletedAfter(cups_rig::kColorQueue, last_job, 1));
    const std::vector<cups_rig::Job> jobs = cups_rig::JobsAfter(cups_rig::kColorQueue, last_job);
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[0].state, IPP_JSTATE_COMPLETED);
    EXPECT_EQ(jobs[1].state, IPP_JSTATE_CANCELED);
  }

  Installation installation_;
  SpoolerSession session_{installation_, {kShowDialogOff}};
  const std::string spool_ = installation_.backup("Ann") + "/Scrivonel Spool File.pdb";
  int deliveries_ = 0;
  int page_pauses_ = 0;
  std::function<void(int page)> before_page_;
  int dialogs_ = 0;
  std::function<BOOL(PRINTDLGA*)> dialog_;
};

// The page already sent stays sent and is printed once the scheduler is back; the job ends at
// the page that found it gone, and the file stays for a reprint.
TEST_F(CupsFaultsTest, SchedulerGoneBeforeThePageEndsTheJobAndTheNextJobPrints) {
  const std::string bytes = TextJob(3, "first");
  const int last_job = cups_rig::LastJobId(cups_rig::kColorQueue);
  bool stopped = false;
  before_page_ = [&stopped](int page) {
    if (page == 2) stopped = cups_rig::StopScheduler();
  };

  DeliverAndTick(bytes);
  const auto written = std::filesystem::last_write_time(spool_);
  ASSERT_TRUE(stopped);
  EXPECT_EQ(session_.messages, std::vector<std::string>{kDocumentError});
  EXPECT_EQ(page_pauses_, 2) << "no page may follow the one the scheduler refused";
  EXPECT_EQ(dialogs_, 0);
  EXPECT_TRUE(WindowBack());
  EXPECT_EQ(ReadFileBytes(spool_), bytes);
  EXPECT_EQ(std::filesystem::last_write_time(spool_), written);

  ASSERT_TRUE(cups_rig::StartScheduler());
  EXPECT_TRUE(cups_rig::WaitForCompletedAfter(cups_rig::kColorQueue, last_job, 1));
  const std::vector<cups_rig::Job> sent = cups_rig::JobsAfter(cups_rig::kColorQueue, last_job);
  ASSERT_EQ(sent.size(), 1u) << "the first page only";
  EXPECT_EQ(sent[0].pages, 1);

  session_.messages.clear();
  before_page_ = nullptr;
  const int restarted = cups_rig::LastJobId(cups_rig::kColorQueue);
  DeliverAndTick(TextJob(3, "second"));
  EXPECT_EQ(session_.messages, std::vector<std::string>{});
  EXPECT_TRUE(cups_rig::WaitForCompletedAfter(cups_rig::kColorQueue, restarted, 3));
  EXPECT_EQ(cups_rig::JobsAfter(cups_rig::kColorQueue, restarted).size(), 3u);
}

TEST_F(CupsFaultsTest, AQueueRejectingJobsRefusesTheFirstPageAndNothingIsSent) {
  const std::string bytes = TextJob(2, "rejected");
  const int last_job = cups_rig::LastJobId(cups_rig::kColorQueue);
  ASSERT_TRUE(cups_rig::SetAccepting(cups_rig::kColorQueue, false));

  DeliverAndTick(bytes);
  const auto written = std::filesystem::last_write_time(spool_);
  EXPECT_EQ(session_.messages, std::vector<std::string>{kDocumentError});
  EXPECT_EQ(page_pauses_, 1);
  EXPECT_TRUE(WindowBack());
  EXPECT_EQ(ReadFileBytes(spool_), bytes);
  EXPECT_EQ(std::filesystem::last_write_time(spool_), written);
  EXPECT_TRUE(cups_rig::JobsAfter(cups_rig::kColorQueue, last_job).empty());
}

// A stopped queue (cupsdisable) still takes jobs: CUPS holds them and prints them once the
// queue is started again, so the spooler has nothing to report.
TEST_F(CupsFaultsTest, AStoppedQueueHoldsThePagesUntilItIsStartedAgain) {
  const int last_job = cups_rig::LastJobId(cups_rig::kColorQueue);
  ASSERT_TRUE(cups_rig::SetEnabled(cups_rig::kColorQueue, false));

  DeliverAndTick(TextJob(2, "held"));
  EXPECT_EQ(session_.messages, std::vector<std::string>{});
  std::vector<cups_rig::Job> held = cups_rig::JobsAfter(cups_rig::kColorQueue, last_job);
  ASSERT_EQ(held.size(), 2u);
  for (const cups_rig::Job& job : held) EXPECT_EQ(job.state, IPP_JSTATE_PENDING) << job.id;

  ASSERT_TRUE(cups_rig::SetEnabled(cups_rig::kColorQueue, true));
  EXPECT_TRUE(cups_rig::WaitForCompletedAfter(cups_rig::kColorQueue, last_job, 2));
}

// Someone cancels the page's job (cancel, a desktop's printer applet) while the page is being
// drawn: the document counts as refused, the job ends there.
TEST_F(CupsFaultsTest, APageCancelledInTheQueueWhileDrawnEndsTheJob) {
  const int last_job = cups_rig::LastJobId(cups_rig::kColorQueue);
  bool cancelled = false;
  const QMetaObject::Connection connection =
      QObject::connect(session_.state().main_window->widget, &QWidget::windowTitleChanged,
                       [&](const QString& title) {
                         if (title != "Printing image 2..." || dialogs_ != 0 || cancelled) return;
                         const int job = cups_rig::LastJobId(cups_rig::kColorQueue);
                         cancelled = cupsCancelJob2(CUPS_HTTP_DEFAULT, cups_rig::kColorQueue, job,
                                                    0) == IPP_STATUS_OK;
                       });

  DeliverAndTick(TextJob(3, "cancelled"));
  QObject::disconnect(connection);
  ASSERT_TRUE(cancelled);
  ExpectTheSecondPageCancelled(last_job, kDocumentError);
}

// An image whose header asks for 8192 x 8192 pixels is over the size limit: the page prints
// blank and the spooler stays small.
TEST_F(CupsFaultsTest, AnImageAskingForGigabytesPrintsABlankPageInBoundedMemory) {
  const int last_job = cups_rig::LastJobId(cups_rig::kColorQueue);
  BitmapParams huge;
  huge.type = kRecord16Bit;
  huge.width = huge.height = 8192;
  DeliverAndTick(BuildSpoolFile({BitmapRecord(huge, "")}));
  EXPECT_EQ(session_.messages, std::vector<std::string>{});
  EXPECT_TRUE(WindowBack());
  ASSERT_TRUE(cups_rig::WaitForCompletedAfter(cups_rig::kColorQueue, last_job, 1));
  EXPECT_EQ(cups_rig::JobsAfter(cups_rig::kColorQueue, last_job).size(), 1u);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  EXPECT_LE(usage.ru_maxrss / 1024, 400);
}

// The address space the process has mapped, in bytes.
rlim_t MappedBytes() {
  std::ifstream statm("/proc/self/statm");
  rlim_t pages = 0;
  statm >> pages;
  return pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
}

// Memory runs out on the second page of three, under a limit on the address space 128 MiB
// above what the spooler has mapped: that holds the 66 MiB a 1-bit 4096 x 4096 image takes to
// decode and convert, not the 160 MiB the PDF engine needs for it at 600 dpi. The page fails
// with the printer's page message, its CUPS job is cancelled and the job ends; the first page
// is printed, and the next job too.
TEST_F(CupsFaultsTest, MemoryRunningOutOnAPageFailsItAndTheWatcherGoesOn) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's allocator does not return null under an address space limit";
#endif
  const int last_job = cups_rig::LastJobId(cups_rig::kColorQueue);
  rlimit unlimited{};
  getrlimit(RLIMIT_AS, &unlimited);
  before_page_ = [&](int page) {
    if (page != 2) return;
    rlimit limited = unlimited;
    limited.rlim_cur = MappedBytes() + (rlim_t{128} << 20);
    ASSERT_EQ(setrlimit(RLIMIT_AS, &limited), 0);
  };
  DeliverAndTick(
      BuildSpoolFile({TextRecord("before"), WhiteImage(4096, 4096), TextRecord("never printed")}));
  ASSERT_EQ(setrlimit(RLIMIT_AS, &unlimited), 0);
  ExpectTheSecondPageCancelled(last_job, kPageError);

  session_.messages.clear();
  before_page_ = nullptr;
  const int next = cups_rig::LastJobId(cups_rig::kColorQueue);
  DeliverAndTick(BuildSpoolFile({WhiteImage(4096, 4096)}));
  EXPECT_EQ(session_.messages, std::vector<std::string>{});
  EXPECT_TRUE(cups_rig::WaitForCompletedAfter(cups_rig::kColorQueue, next, 1));
}

// "Use default printer" on, and no default to be had from a scheduler that runs: the print
// dialog is shown, and the job goes where the user chooses.
TEST_F(CupsFaultsTest, NoDefaultDestinationShowsTheDialogAndPrintsOnTheChosenQueue) {
  struct Case {
    const char* name;
    const char* printer_variable;  // PRINTER, or nullptr for none
    bool clear_default;
  };
  const Case cases[] = {{"the scheduler has no default", nullptr, true},
                        {"PRINTER names a queue that does not exist", "no-such-queue", false}};
  dialog_ = [](PRINTDLGA* request) {
    request->hDC = CreateDCA(nullptr, cups_rig::kGreyQueue, nullptr, nullptr);
    return TRUE;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dialogs_ = 0;
    const int last_colour = cups_rig::LastJobId(cups_rig::kColorQueue);
    const int last_grey = cups_rig::LastJobId(cups_rig::kGreyQueue);
    ScopedEnv printer("PRINTER", c.printer_variable);
    if (c.clear_default) {
      ASSERT_TRUE(cups_rig::ClearDefault());
    }
    ASSERT_EQ(cups_rig::DefaultDestination(), "");

    DeliverAndTick(TextJob(1, c.name));
    EXPECT_EQ(dialogs_, 1);
    EXPECT_EQ(session_.messages, std::vector<std::string>{});
    EXPECT_TRUE(cups_rig::WaitForCompletedAfter(cups_rig::kGreyQueue, last_grey, 1));
    EXPECT_TRUE(cups_rig::JobsAfter(cups_rig::kColorQueue, last_colour).empty());
    ASSERT_TRUE(cups_rig::SetDefault(cups_rig::kColorQueue));
  }
}

}  // namespace
