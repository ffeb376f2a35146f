// The print path against the private CUPS: the job driver in Printer mode sends one job per
// page to the queue it selects, grey-only printers get dithered images, options the printer
// does not support still print, a scheduler that went away fails the document where the driver
// looks for it, and the real program prints a command-line job, on the user's own default
// instance with its options too, and saves its settings, or hands it to the spooler that runs.
#include <gtest/gtest.h>
#include <signal.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/printer.h"
#include "platform/test_hooks.h"
#include "print/print_job_driver.h"
#include "settings/registry_values.h"
#include "settings/settings.h"
#include "tests/support/cups_rig.h"
#include "tests/support/cups_rig_options.h"
#include "tests/support/cups_rig_queues.h"
#include "tests/support/installation.h"
#include "tests/support/platform_internals.h"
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
  BitmapParams params;
  params.type = kRecord8Bit;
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

// The bounding box of everything not white on a page: left, top, right, bottom (inclusive).
struct Ink {
  unsigned left, top, right, bottom;
};
Ink InkOf(const cups_rig::RasterPage& page) {
  Ink ink = {page.width, page.height, 0, 0};
  for (unsigned y = 0; y < page.height; ++y) {
    for (unsigned x = 0; x < page.width; ++x) {
      if (page.Rgb(x, y) == 0xFFFFFF) continue;
      ink.left = std::min(ink.left, x);
      ink.right = std::max(ink.right, x);
      ink.top = std::min(ink.top, y);
      ink.bottom = std::max(ink.bottom, y);
    }
  }
  return ink;
}

// The colours inside the bounding box of everything not white on a page.
std::set<std::uint32_t> ColoursInInk(const cups_rig::RasterPage& page) {
  const Ink ink = InkOf(page);
  std::set<std::uint32_t> colours;
  for (unsigned y = ink.top; y <= ink.bottom && y < page.height; ++y) {
    for (unsigned x = ink.left; x <= ink.right; ++x) colours.insert(page.Rgb(x, y));
  }
  return colours;
}

// The printer received the paper the job asks for, whole pixels at its resolution.
void ExpectThePaperTheJobAsksFor(const std::map<std::string, std::string>& job,
                                 const cups_rig::RasterPage& page) {
  const auto media = job.find("media");
  ASSERT_TRUE(media != job.end()) << "the job asks for no paper; the printer received "
                                  << page.width << " x " << page.height;
  const cups_rig::Paper paper = cups_rig::MediaPixels(media->second, page.resolution);
  EXPECT_NEAR(page.width, paper.width, 1) << media->second;
  EXPECT_NEAR(page.height, paper.height, 1) << media->second;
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
  std::vector<cups_rig::RasterPage> PrintThroughDialog(const std::string& path, const char* queue) {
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

// The user's options for the grey printer ask for what it cannot do; each job prints all the
// same, with no message, on the paper it asks for, the image where the job placed it (half an
// inch from the paper's corner). CUPS gives a colour mode the printer lacks to the printer's
// own choice; paper or sides it lacks would make the printer cancel the job, so the job asks
// for the printer's default paper or sides instead.
TEST_F(CupsPrintTest, OptionsThePrinterDoesNotSupportStillPrintWithoutAMessage) {
  struct Case {
    const char* option;
    const char* name;
    const char* value;
    bool sent;  // the job carries the option as it is
  };
  const Case cases[] = {
      {"print-color-mode=color", "print-color-mode", "color", true},
      {"sides=two-sided-long-edge", "sides", "two-sided-long-edge", false},
      {"media=iso_a3_297x420mm", "media", "iso_a3_297x420mm", false},
  };
  std::string path = dir_.Write("image.pdb", StripedImageJob());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    cups_rig::UserOptions user;
    ASSERT_TRUE(user.Set(cups_rig::kGreyQueue, {c.option}));
    ASSERT_TRUE(user.SetDefault(cups_rig::kGreyQueue));
    const int last_job = cups_rig::LastJobId(cups_rig::kGreyQueue);
    const std::size_t files = cups_rig::JobFiles(cups_rig::kGreyQueue).size();

    EXPECT_EQ(Print(path), 0);
    EXPECT_EQ(session_.messages, std::vector<std::string>{});
    ASSERT_TRUE(cups_rig::WaitForCompletedAfter(cups_rig::kGreyQueue, last_job, 1));
    const std::vector<cups_rig::Job> jobs = cups_rig::JobsAfter(cups_rig::kGreyQueue, last_job);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].pages, 1);
    const std::map<std::string, std::string> job = cups_rig::JobAttributes(jobs[0].id);
    const auto found = job.find(c.name);
    EXPECT_EQ(found != job.end() && found->second == c.value, c.sent);

    const std::vector<std::string> kept = cups_rig::JobFiles(cups_rig::kGreyQueue);
    ASSERT_EQ(kept.size(), files + 1);
    const std::vector<cups_rig::RasterPage> pages = cups_rig::ReadRaster(kept.back());
    ASSERT_EQ(pages.size(), 1u);
    ExpectThePaperTheJobAsksFor(job, pages[0]);
    const Ink ink = InkOf(pages[0]);
    EXPECT_NEAR(ink.left, 300, 4);
    EXPECT_NEAR(ink.top, 300, 4);
    EXPECT_NEAR(ink.right, 699, 4);
    EXPECT_NEAR(ink.bottom, 699, 4);
  }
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

// Runs the real spooler (program, offscreen) in folder with the given arguments until it ends:
// its exit code, or -1 when it did not end normally within 30 s.
int RunSpooler(const std::filesystem::path& folder, const QStringList& arguments,
               const std::string& program = SCRIVONEL_SPOOLER) {
  QProcess spooler;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  spooler.setProcessEnvironment(environment);
  spooler.setWorkingDirectory(QString::fromStdString(folder.string()));
  spooler.setProcessChannelMode(QProcess::ForwardedChannels);
  spooler.start(QString::fromStdString(program), arguments);
  if (!spooler.waitForStarted() || !spooler.waitForFinished(30000)) {
    ADD_FAILURE() << "the spooler did not end";
    return -1;
  }
  return spooler.exitStatus() == QProcess::NormalExit ? spooler.exitCode() : -1;
}

std::string SavedLastPrintPath() {
  char saved_path[512] = {};
  EXPECT_EQ(ReadRegistryValue(kSettingsKey1, kSettingsKey2, kSettingsKey3, kSettingsKey4,
                              kLastPrintPath, saved_path, sizeof saved_path),
            0);
  return saved_path;
}

// The real program: a command-line job printed on the default printer, then the exit path.
// It runs where it was built, and through a link in a folder whose name holds the option's
// letters, which are part of its own path and not of its arguments.
struct ProgramCase {
  const char* name;
  const char* folder;  // holds a link to the program; none: the program where it was built
};

void PrintTo(const ProgramCase& c, std::ostream* out) { *out << c.name; }

class CupsSpoolerProgramPathTest : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(CupsSpoolerProgramPathTest, PrintsACommandLineJobAndSavesItsSettings) {
  std::string why;
  ASSERT_FALSE(cups_rig::Dir(&why).empty()) << why;
  Installation installation;
  installation.WriteHive({kShowDialogOff});
  TempDir dir;
  dir.Write("job.pdb", TextJob(2));
  std::string program = SCRIVONEL_SPOOLER;
  if (GetParam().folder) {
    const std::filesystem::path link = dir.path() / GetParam().folder / "scrivonel-spooler";
    std::filesystem::create_directories(link.parent_path());
    std::filesystem::create_symlink(SCRIVONEL_SPOOLER, link);
    program = link.string();
  }
  const int last_job = cups_rig::LastJobId(cups_rig::kColorQueue);

  // A path relative to the working folder; the program keeps its full path.
  ASSERT_EQ(RunSpooler(dir.path(), {"-t", "job.pdb"}, program), 0);

  ASSERT_TRUE(cups_rig::WaitForCompletedAfter(cups_rig::kColorQueue, last_job, 2));
  EXPECT_EQ(cups_rig::JobsAfter(cups_rig::kColorQueue, last_job).size(), 2u);
  EXPECT_EQ(SavedLastPrintPath(), (dir.path() / "job.pdb").string());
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

INSTANTIATE_TEST_SUITE_P(Program, CupsSpoolerProgramPathTest, ::testing::ValuesIn(kPrograms),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// The user's default destination is an instance of their own, for A4 paper printed on both
// sides: every page the program prints is a job that carries both, on A4 paper.
TEST(CupsSpoolerProgramTest, PrintsOnTheUsersDefaultInstanceWithItsOptions) {
  std::string why;
  ASSERT_FALSE(cups_rig::Dir(&why).empty()) << why;
  cups_rig::UserOptions user;
  const std::string instance = std::string(cups_rig::kColorQueue) + "/duplex-a4";
  ASSERT_TRUE(user.Set(instance, {"media=iso_a4_210x297mm", "sides=two-sided-long-edge"}));
  ASSERT_TRUE(user.SetDefault(instance));
  Installation installation;
  installation.WriteHive({kShowDialogOff});
  TempDir dir;
  dir.Write("job.pdb", TextJob(2));
  const int last_job = cups_rig::LastJobId(cups_rig::kColorQueue);
  const std::size_t files = cups_rig::JobFiles(cups_rig::kColorQueue).size();

  ASSERT_EQ(RunSpooler(dir.path(), {"-t", "job.pdb"}), 0);

  ASSERT_TRUE(cups_rig::WaitForCompletedAfter(cups_rig::kColorQueue, last_job, 2));
  const std::vector<cups_rig::Job> jobs = cups_rig::JobsAfter(cups_rig::kColorQueue, last_job);
  ASSERT_EQ(jobs.size(), 2u);
  const std::vector<std::string> kept = cups_rig::JobFiles(cups_rig::kColorQueue);
  ASSERT_EQ(kept.size(), files + 2);
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    SCOPED_TRACE("job " + std::to_string(jobs[i].id));
    const std::map<std::string, std::string> job = cups_rig::JobAttributes(jobs[i].id);
    EXPECT_EQ(job.count("media") ? job.at("media") : "absent", "iso_a4_210x297mm");
    EXPECT_EQ(job.count("sides") ? job.at("sides") : "absent", "two-sided-long-edge");
    // Each page is printed on a sheet of its own, the back blank.
    const std::vector<cups_rig::RasterPage> pages = cups_rig::ReadRaster(kept[files + i]);
    ASSERT_EQ(pages.size(), 2u);
    for (const cups_rig::RasterPage& page : pages) {
      const cups_rig::Paper a4 = cups_rig::MediaPixels("iso_a4_210x297mm", page.resolution);
      EXPECT_NEAR(page.width, a4.width, 1);
      EXPECT_NEAR(page.height, a4.height, 1);
    }
  }
}

// A job delivered while the spooler was not running, then named on its command line: the start
// keeps it (it is no stale file) and the job prints.
TEST(CupsSpoolerProgramTest, PrintsACommandLineJobLyingInAWatchedFolder) {
  std::string why;
  ASSERT_FALSE(cups_rig::Dir(&why).empty()) << why;
  Installation installation;
  installation.WriteHive({kShowDialogOff});
  const std::string bytes = TextJob(3);
  const std::string path = installation.backup("Ann") + "/Scrivonel Spool File.pdb";
  std::ofstream(path, std::ios::binary) << bytes;
  const int last_job = cups_rig::LastJobId(cups_rig::kColorQueue);

  ASSERT_EQ(RunSpooler(installation.dir().path(), {"-t", QString::fromStdString(path)}), 0);

  ASSERT_TRUE(cups_rig::WaitForCompletedAfter(cups_rig::kColorQueue, last_job, 3));
  EXPECT_EQ(cups_rig::JobsAfter(cups_rig::kColorQueue, last_job).size(), 3u);
  EXPECT_EQ(ReadFileBytes(path), bytes);
  EXPECT_EQ(SavedLastPrintPath(), path);
}

// A command-line job from a later start goes to the spooler that runs on the hive, which prints
// it once, on paper, and goes on running (its own command-line job would have ended it).
TEST(CupsSpoolerProgramTest, AJobHandedToTheSpoolerThatRunsPrintsOnceAndItGoesOnRunning) {
  std::string why;
  ASSERT_FALSE(cups_rig::Dir(&why).empty()) << why;
  Installation installation;
  installation.WriteHive({kShowDialogOff});
  TempDir dir;
  dir.Write("job.pdb", TextJob(2));
  QProcess running;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  running.setProcessEnvironment(environment);
  running.setProcessChannelMode(QProcess::ForwardedChannels);
  running.start(SCRIVONEL_SPOOLER, QStringList{});
  const std::string socket = InstancePathsOfHive().socket;
  for (int i = 0; i < 100 && !std::filesystem::exists(socket); ++i) QThread::msleep(100);
  ASSERT_TRUE(std::filesystem::exists(socket)) << "the spooler did not serve later starts";
  const int last_job = cups_rig::LastJobId(cups_rig::kColorQueue);

  EXPECT_EQ(RunSpooler(dir.path(), {"-t", "job.pdb"}), 0);

  ASSERT_TRUE(cups_rig::WaitForCompletedAfter(cups_rig::kColorQueue, last_job, 2));
  EXPECT_FALSE(running.waitForFinished(6000)) << "the spooler ended after the handed-over job";
  EXPECT_EQ(cups_rig::JobsAfter(cups_rig::kColorQueue, last_job).size(), 2u);
  running.kill();
  running.waitForFinished(5000);
}

// A scheduler that accepts connections and never answers (stopped, as a hung one) holds a
// command-line job for seconds, not for good: the default printer's look-up gives up, no print
// dialog is shown on it, and the job ends as one without a printer, the program with it. Once
// the scheduler goes on, it has taken no job.
TEST(CupsSpoolerProgramTest, AFrozenSchedulerHoldsTheSpoolerForSecondsOnly) {
  std::string why;
  const std::string rig = cups_rig::Dir(&why);
  ASSERT_FALSE(rig.empty()) << why;
  std::ifstream pid_file(rig + "/cupsd.pid");
  pid_t scheduler = 0;
  ASSERT_TRUE(pid_file >> scheduler) << "no scheduler's pid in " << rig;
  Installation installation;
  installation.WriteHive({kShowDialogOff});
  TempDir dir;
  dir.Write("job.pdb", TextJob(1));
  const int last_job = cups_rig::LastJobId(cups_rig::kColorQueue);

  ASSERT_EQ(::kill(scheduler, SIGSTOP), 0);
  const auto began = std::chrono::steady_clock::now();
  const int status = RunSpooler(dir.path(), {"-t", "job.pdb"});
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - began)
          .count();
  ASSERT_EQ(::kill(scheduler, SIGCONT), 0);

  EXPECT_EQ(status, 0);
  EXPECT_LT(seconds, 20) << "the job waited on the scheduler";
  EXPECT_TRUE(cups_rig::JobsAfter(cups_rig::kColorQueue, last_job).empty());
  EXPECT_EQ(cups_rig::DefaultDestination(), cups_rig::kColorQueue);
}

}  // namespace
