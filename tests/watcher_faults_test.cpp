// The watcher while its files and folders change under it: spool files deleted, truncated or
// replaced at each step of a job, watched folders removed or renamed, the J-Pilot `backup`
// link moved, and a stale spool file still held by its writer at start. Real folders, real
// inotify, the real window (offscreen); jobs run on the screen only, and the test changes the
// world from inside the Sleep double (the 5000 ms wait, the 500 ms page pauses).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "monitor/spool_watcher.h"
#include "platform/gdi.h"
#include "platform/window.h"
#include "tests/support/installation.h"
#include "tests/support/spooler_session.h"
#include "tools/spoolwriter/spool_writer.h"

namespace {

using namespace platform;
namespace fs = std::filesystem;

constexpr const char kSpace[] = "Scrivonel Spool File.pdb";
constexpr const char kUnderscore[] = "Scrivonel_Spool_File.pdb";
constexpr const char kMissing[] = "The spooling queue file is empty or no longer exists.\n";
constexpr std::uint64_t kUnixEpochAsFiletime = 116444736000000000ull;

// A page of a few long lines, each beginning "page N", so that half a file ends inside a page.
SpoolRecord Page(const std::string& name) {
  std::string text;
  for (int line = 1; line <= 4; ++line)
    text += "page " + name + " line " + std::to_string(line) + std::string(60, '.') + "\n";
  return TextRecord(text);
}

std::string Job(const std::vector<std::string>& pages) {
  std::vector<SpoolRecord> records;
  for (const std::string& name : pages) records.push_back(Page(name));
  return BuildSpoolFile(records);
}

// Every write gets its own modification time, seconds apart and long past, as HotSync tools
// date a backup file: two writes never share a time, and a change the test makes later (at
// the present time) always gives the file a new one.
void WriteSpool(const std::string& path, const std::vector<std::string>& pages) {
  static std::int64_t seconds = 1500000000;
  std::ofstream(path, std::ios::binary | std::ios::trunc) << Job(pages);
  timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ++seconds;
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What the window showed of the spool text: a line's "page N" mark once for each run of lines
// of the same page, and "page N+FF" for a line that runs on past the end of the file (bytes
// there read as 0xFF).
class DrawnPages {
 public:
  void Watch(HWND window) {
    dc_ = GetDC(window);
    TraceSurface(dc_, &log_);
  }
  ~DrawnPages() {
    if (dc_) TraceSurface(dc_, nullptr);
  }
  std::vector<std::string> Marks() const {
    std::vector<std::string> marks;
    for (const std::string& line : log_) {
      if (line.rfind("TextOut", 0) != 0 || line.find("font=stock") != std::string::npos) continue;
      const std::size_t quote = line.find('"');
      const std::string text = line.substr(quote + 1);
      std::string mark = text.rfind("page ", 0) == 0 ? text.substr(0, text.find(' ', 5)) : text;
      if (text.find("\\xFF") != std::string::npos) mark += "+FF";
      if (marks.empty() || marks.back() != mark) marks.push_back(mark);
    }
    return marks;
  }

 private:
  HDC dc_ = nullptr;
  std::vector<std::string> log_;
};

class WatcherFaultTest : public ::testing::Test {
 protected:
  WatcherFaultTest() : installation_({"Ann"}) {}

  void SetUp() override { WriteSiblings(installation_.backup("Ann")); }

  void Start() {
    session_ = std::make_unique<SpoolerSession>(
        installation_, std::vector<std::string>{"\"print_to_screen\"=hex:01,00,00,00"});
    ASSERT_TRUE(session_->started());
    ASSERT_EQ(state().user_count, 1);
    drawn_.Watch(state().main_window);
    session_->during_sleep = [this](DWORD ms) {
      if (ms == 5000) ++waits_;
      if (ms == 500) ++page_pauses_;
      if (on_sleep_) on_sleep_(ms);
    };
  }
  SpoolerState& state() { return session_->state(); }
  std::string Backup() const { return installation_.backup("Ann"); }
  std::string Spool(const char* name) const { return (fs::path(Backup()) / name).string(); }

  // Other files of the user's backup folder, which no fault may take with it.
  static void WriteSiblings(const std::string& folder) {
    std::ofstream(fs::path(folder) / "AddressDB.pdb", std::ios::binary) << "addresses";
    std::ofstream(fs::path(folder) / "Saved_Preferences.PRC", std::ios::binary) << "prefs";
  }
  static void ExpectSiblingsKept(const std::string& folder) {
    EXPECT_EQ(Contents((fs::path(folder) / "AddressDB.pdb").string()), "addresses") << folder;
    EXPECT_EQ(Contents((fs::path(folder) / "Saved_Preferences.PRC").string()), "prefs") << folder;
  }

  void Ticks(int count) {
    for (int i = 0; i < count; ++i) WatchTick(state());
  }

  // A later spool file in the watched folder is printed, once.
  void ExpectWatcherGoesOn() {
    const std::vector<std::string> before = drawn_.Marks();
    const int waits = waits_;
    on_sleep_ = nullptr;
    WriteSpool(Spool(kUnderscore), {"later"});
    Ticks(3);
    EXPECT_EQ(waits_, waits + 1);
    std::vector<std::string> expected = before;
    expected.push_back("page later");
    EXPECT_EQ(drawn_.Marks(), expected);
  }

  Installation installation_;
  std::unique_ptr<SpoolerSession> session_;
  DrawnPages drawn_;
  std::function<void(DWORD)> on_sleep_;
  int waits_ = 0;
  int page_pauses_ = 0;
};

// ---------------------------------------------------------------------------------------
// The spool file changed between its notification and the tick, in the wait, or in a job.

enum class When { BeforeTheTick, DuringTheWait, BetweenPages };
enum class Change { Delete, TruncateToEmpty, TruncateToHalf, RenameOver };

struct SpoolChangeCase {
  const char* name;
  When when;
  Change change;
  bool missing_message;               // the driver's message that the file did not open
  std::vector<std::string> drawn;     // marks drawn, in order, until the folder is quiet
  int jobs;                           // driver runs whose file opened
  int pages;                          // pages the window drew
};

void PrintTo(const SpoolChangeCase& c, std::ostream* out) { *out << c.name; }

void ApplyChange(Change change, const std::string& path) {
  switch (change) {
    case Change::Delete:
      ASSERT_TRUE(fs::remove(path));
      break;
    case Change::TruncateToEmpty:
      ASSERT_EQ(truncate(path.c_str(), 0), 0);
      break;
    case Change::TruncateToHalf:
      ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(fs::file_size(path) / 2)), 0);
      break;
    case Change::RenameOver: {
      const std::string beside = path + ".new";
      std::ofstream(beside, std::ios::binary) << Job({"R"});
      ASSERT_EQ(rename(beside.c_str(), path.c_str()), 0);
      break;
    }
  }
}

class SpoolChangeTest : public WatcherFaultTest,
                        public ::testing::WithParamInterface<SpoolChangeCase> {};

TEST_P(SpoolChangeTest, ShowsWhatIsLeftAndTheWatcherGoesOn) {
  const SpoolChangeCase& c = GetParam();
  Start();
  const std::string path = Spool(kSpace);
  bool changed = false;
  auto change_once = [&] {
    if (changed) return;
    changed = true;
    ApplyChange(c.change, path);
  };
  on_sleep_ = [&](DWORD ms) {
    if ((c.when == When::DuringTheWait && ms == 5000) ||
        (c.when == When::BetweenPages && ms == 500 && page_pauses_ == 2))
      change_once();
  };
  WriteSpool(path, {"1", "2", "3"});
  if (c.when == When::BeforeTheTick) change_once();
  Ticks(4);

  EXPECT_TRUE(changed);
  const std::vector<std::string> expected_messages =
      c.missing_message ? std::vector<std::string>{path + ": " + kMissing}
                        : std::vector<std::string>{};
  EXPECT_EQ(session_->messages, expected_messages);
  EXPECT_EQ(drawn_.Marks(), c.drawn);
  EXPECT_EQ(state().job_count, c.jobs);
  EXPECT_EQ(state().page_count, c.pages);
  ExpectSiblingsKept(Backup());
  ExpectWatcherGoesOn();
}

// A file that is gone or empty when the job opens it draws nothing, and one gone is told;
// half a file draws what is left (page 2 runs on past the end, page 3 lies wholly beyond it
// and comes out blank). A job reads the file it opened, so a file deleted or replaced during
// the job is drawn whole; a change made during the job is a new file for the next examination,
// while one made during the wait is the file the job printed.
const SpoolChangeCase kSpoolChanges[] = {
    {"DeletedBeforeTheTick", When::BeforeTheTick, Change::Delete, false, {}, 0, 0},
    {"EmptiedBeforeTheTick", When::BeforeTheTick, Change::TruncateToEmpty, false, {}, 1, 0},
    {"HalvedBeforeTheTick", When::BeforeTheTick, Change::TruncateToHalf, false,
     {"page 1", "page 2", "page 2+FF"}, 1, 3},
    {"ReplacedBeforeTheTick", When::BeforeTheTick, Change::RenameOver, false, {"page R"}, 1, 1},
    {"DeletedDuringTheWait", When::DuringTheWait, Change::Delete, true, {}, 0, 0},
    {"EmptiedDuringTheWait", When::DuringTheWait, Change::TruncateToEmpty, false, {}, 1, 0},
    {"HalvedDuringTheWait", When::DuringTheWait, Change::TruncateToHalf, false,
     {"page 1", "page 2", "page 2+FF"}, 1, 3},
    {"ReplacedDuringTheWait", When::DuringTheWait, Change::RenameOver, false, {"page R"}, 1, 1},
    {"DeletedBetweenPages", When::BetweenPages, Change::Delete, false,
     {"page 1", "page 2", "page 3"}, 1, 3},
    {"EmptiedBetweenPages", When::BetweenPages, Change::TruncateToEmpty, false, {"page 1"}, 2, 1},
    {"HalvedBetweenPages", When::BetweenPages, Change::TruncateToHalf, false,
     {"page 1", "page 2", "page 2+FF", "page 1", "page 2", "page 2+FF"}, 2, 6},
    {"ReplacedBetweenPages", When::BetweenPages, Change::RenameOver, false,
     {"page 1", "page 2", "page 3", "page R"}, 2, 4},
};

INSTANTIATE_TEST_SUITE_P(Cases, SpoolChangeTest, ::testing::ValuesIn(kSpoolChanges),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
