// The watcher while its files and folders change under it: spool files deleted, truncated or
// replaced at each step of a job, watched folders removed or renamed, the J-Pilot `backup`
// link moved, a stale spool file still held by its writer at start, and a writer in another
// process opening the spool file over and over. Real folders, real inotify, the real window
// (offscreen); jobs run on the screen only, and the test changes the world from inside the
// Sleep double (the 5000 ms wait, the 500 ms page pauses).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

// Every case is instantiated under the suite's file name, so that ctest -R watcher_faults
// selects them all.

// ---------------------------------------------------------------------------------------
// The spool file changed between its notification and the tick, in the wait, or in a job.

enum class When { BeforeTheTick, DuringTheWait, BetweenPages };
enum class Change { Delete, TruncateToEmpty, TruncateToHalf, RenameOver, FifoOver };

struct SpoolChangeCase {
  const char* name;
  When when;
  Change change;
  bool missing_message;            // the driver's message that the file did not open
  std::vector<std::string> drawn;  // marks drawn, in order, until the folder is quiet
  int jobs;                        // driver runs whose file opened
  int pages;                       // pages the window drew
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
    case Change::FifoOver: {
      const std::string beside = path + ".fifo";
      ASSERT_EQ(mkfifo(beside.c_str(), 0600), 0);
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
    {"HalvedBeforeTheTick",
     When::BeforeTheTick,
     Change::TruncateToHalf,
     false,
     {"page 1", "page 2", "page 2+FF"},
     1,
     3},
    {"ReplacedBeforeTheTick", When::BeforeTheTick, Change::RenameOver, false, {"page R"}, 1, 1},
    {"DeletedDuringTheWait", When::DuringTheWait, Change::Delete, true, {}, 0, 0},
    {"EmptiedDuringTheWait", When::DuringTheWait, Change::TruncateToEmpty, false, {}, 1, 0},
    {"HalvedDuringTheWait",
     When::DuringTheWait,
     Change::TruncateToHalf,
     false,
     {"page 1", "page 2", "page 2+FF"},
     1,
     3},
    {"ReplacedDuringTheWait", When::DuringTheWait, Change::RenameOver, false, {"page R"}, 1, 1},
    // A FIFO is no spool file: opening it must not wait for a writer that never comes.
    {"FifoSwappedInDuringTheWait", When::DuringTheWait, Change::FifoOver, true, {}, 0, 0},
    {"DeletedBetweenPages",
     When::BetweenPages,
     Change::Delete,
     false,
     {"page 1", "page 2", "page 3"},
     1,
     3},
    {"EmptiedBetweenPages", When::BetweenPages, Change::TruncateToEmpty, false, {"page 1"}, 2, 1},
    {"HalvedBetweenPages",
     When::BetweenPages,
     Change::TruncateToHalf,
     false,
     {"page 1", "page 2", "page 2+FF", "page 1", "page 2", "page 2+FF"},
     2,
     6},
    {"ReplacedBetweenPages",
     When::BetweenPages,
     Change::RenameOver,
     false,
     {"page 1", "page 2", "page 3", "page R"},
     2,
     4},
};

INSTANTIATE_TEST_SUITE_P(watcher_faults, SpoolChangeTest, ::testing::ValuesIn(kSpoolChanges),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// ---------------------------------------------------------------------------------------
// The watched folder removed, or renamed away, and a folder of that name back in its place.

enum class FolderChange { RemoveWatched, RemoveUser, RenameAway };

struct FolderChangeCase {
  const char* name;
  FolderChange change;
  bool tick_while_missing;  // a tick runs while the path names no folder
};

void PrintTo(const FolderChangeCase& c, std::ostream* out) { *out << c.name; }

class FolderChangeTest : public WatcherFaultTest,
                         public ::testing::WithParamInterface<FolderChangeCase> {};

// The folder that comes back is watched and its job printed; a folder renamed away is watched
// no more.
TEST_P(FolderChangeTest, TheFolderNowAtThePathIsWatched) {
  const FolderChangeCase& c = GetParam();
  Start();
  const fs::path backup = Backup();
  const fs::path away = backup.parent_path() / "backup-old";
  switch (c.change) {
    case FolderChange::RemoveWatched:
      fs::remove_all(backup);
      break;
    case FolderChange::RemoveUser:
      fs::remove_all(backup.parent_path());
      break;
    case FolderChange::RenameAway:
      fs::rename(backup, away);
      break;
  }
  if (c.tick_while_missing) {
    Ticks(2);
    EXPECT_TRUE(drawn_.Marks().empty());
  }
  if (c.change == FolderChange::RenameAway) {
    // The new folder arrives with its job already in it.
    const fs::path incoming = backup.parent_path() / "incoming";
    fs::create_directory(incoming);
    WriteSiblings(incoming);
    WriteSpool((incoming / kSpace).string(), {"new"});
    fs::rename(incoming, backup);
  } else {
    fs::create_directories(backup);
    WriteSiblings(backup);
    WriteSpool(Spool(kSpace), {"new"});
  }
  Ticks(2);
  EXPECT_EQ(drawn_.Marks(), std::vector<std::string>{"page new"});

  if (c.change == FolderChange::RenameAway) {
    WriteSpool((away / kUnderscore).string(), {"old"});
    ExpectSiblingsKept(away.string());
  }
  ExpectSiblingsKept(Backup());
  ExpectWatcherGoesOn();
  EXPECT_TRUE(session_->messages.empty());
}

const FolderChangeCase kFolderChanges[] = {
    {"RemovedAndMadeAgain", FolderChange::RemoveWatched, false},
    {"RemovedATickThenMadeAgain", FolderChange::RemoveWatched, true},
    {"UserFolderRemovedAndMadeAgain", FolderChange::RemoveUser, false},
    {"UserFolderRemovedATickThenMadeAgain", FolderChange::RemoveUser, true},
    {"RenamedAwayAnotherRenamedIn", FolderChange::RenameAway, false},
    {"RenamedAwayATickThenAnotherRenamedIn", FolderChange::RenameAway, true},
};

INSTANTIATE_TEST_SUITE_P(watcher_faults, FolderChangeTest, ::testing::ValuesIn(kFolderChanges),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// ---------------------------------------------------------------------------------------
// J-Pilot's `backup` link, moved to a new dated folder at a full backup: the user's `backup`
// folder is that link, or (as the README sets it up) a link to that link.

struct LinkMoveCase {
  const char* name;
  bool job_before_move;  // the new folder holds its job before the link comes to name it
  bool through_jpilot;   // the user's `backup` links to J-Pilot's link, which is the one moved
};

void PrintTo(const LinkMoveCase& c, std::ostream* out) { *out << c.name; }

class LinkMoveTest : public WatcherFaultTest, public ::testing::WithParamInterface<LinkMoveCase> {
 protected:
  void SetUp() override {
    fs::remove_all(Backup());
    for (const fs::path& dated : {Dated("A"), Dated("B")}) {
      fs::create_directories(dated);
      WriteSiblings(dated.string());
    }
    fs::create_directory_symlink(Dated("A").filename(), MovedLink());
    if (GetParam().through_jpilot) fs::create_directory_symlink(MovedLink(), Backup());
  }
  fs::path Dated(const std::string& which) const {
    return MovedLink().parent_path() / ("backup-2024-" + which);
  }
  // The link that names the dated folder.
  fs::path MovedLink() const {
    return GetParam().through_jpilot ? installation_.dir().path() / ".jpilot" / "backup"
                                     : fs::path(Backup());
  }
  // A new link beside the old one, renamed over it: the path never names nothing.
  void MoveLink(const std::string& which) const {
    const fs::path beside = MovedLink().string() + ".new";
    fs::create_directory_symlink(Dated(which).filename(), beside);
    fs::rename(beside, MovedLink());
  }
};

TEST_P(LinkMoveTest, TheFolderTheLinkNamesNowIsWatched) {
  Start();
  WriteSpool((Dated("A") / kSpace).string(), {"A1"});
  Ticks(2);
  EXPECT_EQ(drawn_.Marks(), std::vector<std::string>{"page A1"});

  const std::string job_b = (Dated("B") / kSpace).string();
  if (GetParam().job_before_move) WriteSpool(job_b, {"B1"});
  MoveLink("B");
  if (!GetParam().job_before_move) WriteSpool(job_b, {"B1"});
  Ticks(2);
  EXPECT_EQ(drawn_.Marks(), (std::vector<std::string>{"page A1", "page B1"}));

  // The folder the link left is not watched, nor examined: its new jobs are not printed.
  WriteSpool((Dated("A") / kSpace).string(), {"A2"});
  WriteSpool((Dated("A") / kUnderscore).string(), {"A3"});
  Ticks(3);
  EXPECT_EQ(CheckUserFolder(state(), 0), -1);
  EXPECT_EQ(drawn_.Marks(), (std::vector<std::string>{"page A1", "page B1"}));

  EXPECT_TRUE(fs::is_symlink(Backup()));
  ExpectSiblingsKept(Dated("A").string());
  ExpectSiblingsKept(Dated("B").string());
  ExpectWatcherGoesOn();
  EXPECT_TRUE(fs::exists(Dated("B") / kUnderscore));
  EXPECT_TRUE(session_->messages.empty());
}

const LinkMoveCase kLinkMoves[] = {
    {"ThenTheJobWritten", false, false},
    {"ToAFolderHoldingItsJob", true, false},
    {"JPilotLinkThenTheJobWritten", false, true},
    {"JPilotLinkToAFolderHoldingItsJob", true, true},
};

INSTANTIATE_TEST_SUITE_P(watcher_faults, LinkMoveTest, ::testing::ValuesIn(kLinkMoves),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// ---------------------------------------------------------------------------------------
// A spool file lying in the folder at start, still held open by its writer.

struct HeldAtStartCase {
  const char* name;
  bool written_before_start;  // else held empty through the start and written afterwards
};

void PrintTo(const HeldAtStartCase& c, std::ostream* out) { *out << c.name; }

class HeldAtStartTest : public WatcherFaultTest,
                        public ::testing::WithParamInterface<HeldAtStartCase> {};

// The start leaves a file alone while its writer has it, and nothing has printed it yet: once
// the writer closes it, it is a new file like any other.
TEST_P(HeldAtStartTest, IsKeptAndPrintedOnceAfterTheWriterCloses) {
  const HeldAtStartCase& c = GetParam();
  const std::string path = Spool(kSpace);
  const std::string job = Job({"held"});
  const int writer = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(writer, 0);
  if (c.written_before_start) {
    ASSERT_EQ(write(writer, job.data(), job.size()), ssize_t(job.size()));
  }
  Start();
  EXPECT_EQ(Contents(path), c.written_before_start ? job : "");

  // While held, neither its folder's signals nor a scan start it.
  if (c.written_before_start) {
    std::ofstream(fs::path(Backup()) / "MemoDB.pdb") << "memo";
  } else {
    ASSERT_EQ(write(writer, job.data(), job.size()), ssize_t(job.size()));
  }
  Ticks(2);
  EXPECT_EQ(state().pending_index, 0);
  EXPECT_EQ(CheckUserFolder(state(), 0), -1);
  EXPECT_TRUE(drawn_.Marks().empty());

  close(writer);
  Ticks(3);
  EXPECT_EQ(drawn_.Marks(), std::vector<std::string>{"page held"});
  EXPECT_EQ(waits_, 1);
  EXPECT_EQ(Contents(path), job);
  ExpectSiblingsKept(Backup());
  ExpectWatcherGoesOn();
  EXPECT_TRUE(session_->messages.empty());
}

const HeldAtStartCase kHeldAtStart[] = {
    {"WrittenThenHeld", true},
    {"HeldEmptyThenWritten", false},
};

INSTANTIATE_TEST_SUITE_P(watcher_faults, HeldAtStartTest, ::testing::ValuesIn(kHeldAtStart),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace

// ---------------------------------------------------------------------------------------
// A writer in another process opening the spool file for writing over and over while the
// watcher examines it: each open breaks the read lease that an examination may hold just then,
// and the kernel tells the lease's holder with a signal.

// The writer, forked: it opens the file for writing in a tight loop until told to stop, then
// writes its last job and dates it, as a HotSync tool ends a transfer. The child makes only
// async-signal-safe calls, on bytes prepared before the fork.
class WriterLoop {
 public:
  WriterLoop(const std::string& path, const std::string& last_job, std::int64_t last_time)
      : path_(path), last_job_(last_job), last_time_(last_time) {
    int stop[2], ready[2];
    if (pipe2(stop, O_CLOEXEC) != 0) return;
    if (pipe2(ready, O_CLOEXEC) != 0) {
      close(stop[0]);
      close(stop[1]);
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      close(stop[1]);
      close(ready[0]);
      Run(stop[0], ready[1]);
    }
    close(stop[0]);
    close(ready[1]);
    stop_ = stop[1];
    ready_ = ready[0];
  }
  ~WriterLoop() { Stop(); }

  // Returns once the writer has opened the file for the first time.
  bool WaitUntilWriting() const {
    char byte = 0;
    return pid_ > 0 && read(ready_, &byte, 1) == 1;
  }
  // Tells the writer to stop and waits for it; true when it wrote its last job and ended.
  bool Stop() {
    if (pid_ <= 0) return false;
    close(stop_);
    close(ready_);
    int status = 0;
    const bool reaped = waitpid(pid_, &status, 0) == pid_;
    pid_ = -1;
    return reaped && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

 private:
  [[noreturn]] void Run(int stop, int ready) const {
    fcntl(stop, F_SETFL, O_NONBLOCK);
    for (bool told = false;;) {
      char byte = 0;
      if (read(stop, &byte, 1) == 0) break;  // the test closed its end
      const int fd = open(path_.c_str(), O_WRONLY | O_CLOEXEC);
      if (fd < 0) _exit(2);
      close(fd);
      if (!told) told = write(ready, "r", 1) == 1;
    }
    const int fd = open(path_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0 || write(fd, last_job_.data(), last_job_.size()) != ssize_t(last_job_.size()))
      _exit(3);
    close(fd);
    const timespec times[2] = {{last_time_, 0}, {last_time_, 0}};
    _exit(utimensat(AT_FDCWD, path_.c_str(), times, 0) == 0 ? 0 : 4);
  }

  std::string path_;
  std::string last_job_;
  std::int64_t last_time_;
  pid_t pid_ = -1;
  int stop_ = -1;
  int ready_ = -1;
};

// The watcher lives through thousands of examinations made while the writer is at work (none
// starts a job: the file keeps the time of the job already printed), and once the writer is
// done the file opens and its new job starts, once. (Named after the file, as the cases above.)
using watcher_faults = WatcherFaultTest;
TEST_F(watcher_faults, WriterOpeningTheFileOverAndOverNeitherEndsNorStopsTheWatcher) {
  Start();
  const std::string path = Spool(kSpace);
  WriteSpool(path, {"first"});
  Ticks(2);
  ASSERT_EQ(drawn_.Marks(), std::vector<std::string>{"page first"});

  WriterLoop writer(path, Job({"last"}), 1600000000);
  ASSERT_TRUE(writer.WaitUntilWriting());
  for (int examination = 0; examination < 5000; ++examination) {
    ASSERT_EQ(CheckUserFolder(state(), 0), -1) << "examination " << examination;
  }
  ASSERT_TRUE(writer.Stop());

  Ticks(3);
  EXPECT_EQ(drawn_.Marks(), (std::vector<std::string>{"page first", "page last"}));
  EXPECT_EQ(waits_, 2);
  ExpectSiblingsKept(Backup());
  EXPECT_TRUE(session_->messages.empty());
}
