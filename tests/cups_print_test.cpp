// The print path against the private CUPS: the job driver in Printer mode sends one job per
// page to the queue it selects, grey-only printers get dithered images, a scheduler that went
// away fails the document where the driver looks for it, and the real program prints a
// command-line job and saves its settings.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/printer.h"
#include "print/print_job_driver.h"
#include "settings/registry_values.h"
#include "settings/settings.h"
#include "tests/support/cups_rig.h"
#include "tests/support/cups_rig_queues.h"
#include "tests/support/installation.h"
#include "tests/support/spooler_session.h"
#include "tools/spoolwriter/spool_writer.h"

using namespace platform;

namespace {

constexpr const char kShowDialogOff[] = "\"show_dialog\"=hex:00,00,00,00";
constexpr const char kDocumentError[] =
    "Print Error: Windows returned an error when starting the print job.  Check your printer "
    "connection and driver settings.";

std::string TextJob(int pages) {
  std::vector<SpoolRecord> records;
  for (int i = 1; i <= pages; ++i) records.push_back(TextRecord("Page " + std::to_string(i)));
  return BuildSpoolFile(records);
}

// The palette entries of the six stripes and the colours they stand for.
constexpr std::uint8_t kStripes[] = {226, 227, 228, 229, 219, 220};
const std::set<std::uint32_t> kStripeColours = {0x880000, 0x880088, 0x008800,
                                                0x008888, 0x777777, 0x888888};

// One page holding an 8-bit image of six vertical stripes, 48 x 48 pixels at 72 dpi (400
// device pixels at 600 dpi), half an inch from the paper's corner so that it lies inside the
// printable area.
std::string StripedImageJob() {
  BitmapSpec params;
  params.type = 2;
  params.width = 48;
  params.height = 48;
  params.offset_x = 36;
  params.offset_y = 36;
  std::string pixels;
  for (int y = 0; y < params.height; ++y) {
    for (int x = 0; x < params.width; ++x) pixels.push_back(static_cast<char>(kStripes[x / 8]));
  }
  return BuildSpoolFile({BitmapRecord(params, pixels)});
}

// The colours inside the bounding box of everything not white on a page.
std::set<std::uint32_t> ColoursInInk(const cups_rig::RasterPage& page) {
  unsigned left = page.width, right = 0, top = page.height, bottom = 0;
  for (unsigned y = 0; y < page.height; ++y) {
    for (unsigned x = 0; x < page.width; ++x) {
      if (page.Rgb(x, y) == 0xFFFFFF) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  std::set<std::uint32_t> colours;
  for (unsigned y = top; y <= bottom && y < page.height; ++y) {
    for (unsigned x = left; x <= right; ++x) colours.insert(page.Rgb(x, y));
  }
  return colours;
}

class CupsPrintTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    ASSERT_FALSE(cups_rig::Dir(&why).empty()) << why;
    ASSERT_TRUE(session_.started());
    // No real print dialog may block a test; a test that wants one answers it itself.
    test::SetPrintDialogHook([this](PRINTDLGA*) {
      ++dialogs_;
      return FALSE;
    });
  }
  void TearDown() override {
    test::SetPrintDialogHook(nullptr);
    EXPECT_TRUE(cups_rig::StartScheduler());
  }

  std::int32_t Print(const std::string& path) {
    SpoolerState& state = session_.state();
    return PrintJobDriver(state, path.c_str(), OutputMode::Printer, state.normal_cursor,
                          state.busy_cursor, state.main_window, nullptr);
  }

  // Prints the spool file to queue, chosen in the print dialog, and returns the pages its
  // simulated printer received.
  std::vector<cups_rig::RasterPage> PrintThroughDialog(const std::string& path,
                                                       const char* queue) {
    session_.state().show_dialog = 1;
    test::SetPrintDialogHook([queue](PRINTDLGA* request) {
      request->hDC = CreateDCA(nullptr, queue, nullptr, nullptr);
      return TRUE;
    });
    const int last_job = cups_rig::LastJobId(queue);
    std::size_t files_before = cups_rig::JobFiles(queue).size();
    EXPECT_EQ(Print(path), 0);
    EXPECT_TRUE(cups_rig::WaitForCompletedAfter(queue, last_job, 1));
    std::vector<std::string> files = cups_rig::JobFiles(queue);
    if (files.size() != files_before + 1) {
      ADD_FAILURE() << queue << " kept " << files.size() - files_before << " new files";
      return {};
    }
    return cups_rig::ReadRaster(files.back());
  }

  Installation installation_;
  SpoolerSession session_{installation_, {kShowDialogOff}};
  TempDir dir_;
  int dialogs_ = 0;
};

TEST_F(CupsPrintTest, EveryPageIsAJobOfItsOwnWithAnEmptyNameOnTheDefaultPrinter) {
  std::string path = dir_.Write("three.pdb", TextJob(3));
  const int last_job = cups_rig::LastJobId(cups_rig::kColorQueue);

  ASSERT_EQ(Print(path), 0);
  EXPECT_EQ(dialogs_, 0);
  EXPECT_TRUE(session_.messages.empty());
  EXPECT_EQ(session_.state().page_count, 3);
  ASSERT_TRUE(cups_rig::WaitForCompletedAfter(cups_rig::kColorQueue, last_job, 3));

  const std::vector<cups_rig::Job> jobs = cups_rig::JobsAfter(cups_rig::kColorQueue, last_job);
  ASSERT_EQ(jobs.size(), 3u);
  for (const cups_rig::Job& job : jobs) {
    SCOPED_TRACE("job " + std::to_string(job.id));
    // The scheduler keeps the empty name as it came: present, and empty.
    EXPECT_EQ(job.name, std::optional<std::string>(""));
    EXPECT_EQ(job.pages, 1);
  }
}

TEST_F(CupsPrintTest, GreyOnlyPrinterGetsTheImageDitheredAndTheColourPrinterInColour) {
  std::string path = dir_.Write("image.pdb", StripedImageJob());

  std::vector<cups_rig::RasterPage> grey = PrintThroughDialog(path, cups_rig::kGreyQueue);
  ASSERT_EQ(grey.size(), 1u);
  EXPECT_EQ(ColoursInInk(grey[0]), (std::set<std::uint32_t>{0x000000, 0xFFFFFF}))
      << "a grey-only printer must receive only black and white in the image";

  std::vector<cups_rig::RasterPage> colour = PrintThroughDialog(path, cups_rig::kColorQueue);
  ASSERT_EQ(colour.size(), 1u);
  EXPECT_EQ(ColoursInInk(colour[0]), kStripeColours)
      << "the colour printer must receive the stripes in their own colours, undithered";
  EXPECT_EQ(session_.messages, std::vector<std::string>{});
}

TEST_F(CupsPrintTest, SchedulerGoneBeforeTheDocumentFailsStartDocAndLeavesTheFileAlone) {
  std::string bytes = TextJob(2);
  std::string path = dir_.Write("gone.pdb", bytes);
  auto written = std::filesystem::last_write_time(path);
  // The printer is chosen while the scheduler runs; it goes away during the pause that comes
  // before the first document.
  bool stopped = false;
  session_.during_sleep = [&stopped](DWORD) {
    if (!stopped) stopped = cups_rig::StopScheduler();
  };

  EXPECT_EQ(Print(path), -1);
  ASSERT_TRUE(stopped);
  EXPECT_EQ(session_.messages, std::vector<std::string>{kDocumentError});
  EXPECT_EQ(session_.state().page_count, 0);
  EXPECT_EQ(ReadFileBytes(path), bytes);
  EXPECT_EQ(std::filesystem::last_write_time(path), written);

  ASSERT_TRUE(cups_rig::StartScheduler());
  EXPECT_EQ(cups_rig::DefaultDestination(), cups_rig::kColorQueue);
}

// The real program: a command-line job printed on the default printer, then the exit path.
// It runs where it was built, and through a link in a folder whose name holds the option's
// letters, which are part of its own path and not of its arguments.
struct ProgramCase {
  const char* name;
  const char* folder;  // holds a link to the program; none: the program where it was built
};

void PrintTo(const ProgramCase& c, std::ostream* out) { *out << c.name; }

class CupsSpoolerProgramTest : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(CupsSpoolerProgramTest, PrintsACommandLineJobAndSavesItsSettings) {
  std::string why;
  ASSERT_FALSE(cups_rig::Dir(&why).empty()) << why;
  Installation installation;
  installation.WriteHive({kShowDialogOff});
  TempDir dir;
  std::string path = dir.Write("job.pdb", TextJob(2));
  std::string program = SCRIVONEL_SPOOLER;
  if (GetParam().folder) {
    const std::filesystem::path link = dir.path() / GetParam().folder / "scrivonel-spooler";
    std::filesystem::create_directories(link.parent_path());
    std::filesystem::create_symlink(SCRIVONEL_SPOOLER, link);
    program = link.string();
  }
  const int last_job = cups_rig::LastJobId(cups_rig::kColorQueue);

  QProcess spooler;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  spooler.setProcessEnvironment(environment);
  spooler.setWorkingDirectory(QString::fromStdString(dir.path().string()));
  spooler.setProcessChannelMode(QProcess::ForwardedChannels);
  // A path relative to the working folder; the program keeps its full path.
  spooler.start(QString::fromStdString(program), {"-t", "job.pdb"});
  ASSERT_TRUE(spooler.waitForStarted());
  ASSERT_TRUE(spooler.waitForFinished(30000)) << "the spooler did not end";
  EXPECT_EQ(spooler.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(spooler.exitCode(), 0);

  ASSERT_TRUE(cups_rig::WaitForCompletedAfter(cups_rig::kColorQueue, last_job, 2));
  EXPECT_EQ(cups_rig::JobsAfter(cups_rig::kColorQueue, last_job).size(), 2u);

  char saved_path[512] = {};
  ASSERT_EQ(ReadRegistryValue(kSettingsKey1, kSettingsKey2, kSettingsKey3, kSettingsKey4,
                              kLastPrintPath, saved_path, sizeof saved_path),
            0);
  EXPECT_EQ(std::string(saved_path), (dir.path() / "job.pdb").string());
  std::int32_t show_dialog = -1;
  ASSERT_EQ(ReadRegistryValue(kSettingsKey1, kSettingsKey2, kSettingsKey3, kSettingsKey4,
                              kShowDialog, &show_dialog, sizeof show_dialog),
            0);
  EXPECT_EQ(show_dialog, 0);
}

const ProgramCase kPrograms[] = {
    {"WhereItWasBuilt", nullptr},
    {"FromAFolderWhosePathHoldsTheOption", "my-t x"},
};

INSTANTIATE_TEST_SUITE_P(Program, CupsSpoolerProgramTest, ::testing::ValuesIn(kPrograms),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
