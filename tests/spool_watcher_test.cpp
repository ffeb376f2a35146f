// The watcher on real folders with inotify and the real window (offscreen); jobs run on the
// screen only, so that each job is one driver run with a 500 ms pause (answered by the Sleep
// double) per page.
#include "monitor/spool_watcher.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QMainWindow>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/window.h"
#include "tests/support/installation.h"
#include "tests/support/platform_internals.h"
#include "tests/support/spool_delivery.h"
#include "tests/support/spooler_session.h"
#include "tools/spoolwriter/spool_writer.h"

namespace {

using namespace platform;

constexpr const char kSpace[] = "Scrivonel Spool File.pdb";
constexpr const char kUnderscore[] = "Scrivonel_Spool_File.pdb";
constexpr std::uint64_t kUnixEpochAsFiletime = 116444736000000000ull;

std::string OnePage(const std::string& text) { return BuildSpoolFile({TextRecord(text + "\n")}); }

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Sets the file's modification time to the given FILETIME.
void SetFiletime(const std::string& path, std::uint64_t filetime) {
  const std::uint64_t since_unix = (filetime - kUnixEpochAsFiletime) * 100;  // nanoseconds
  timespec times[2];
  times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(since_unix / 1000000000ull);
  times[0].tv_nsec = times[1].tv_nsec = static_cast<long>(since_unix % 1000000000ull);
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

std::uint64_t Filetime(const std::string& path) {
  struct stat info {};
  stat(path.c_str(), &info);
  return std::uint64_t(info.st_mtim.tv_sec) * 10000000ull + info.st_mtim.tv_nsec / 100 +
         kUnixEpochAsFiletime;
}

class SpoolWatcherTest : public ::testing::Test {
 protected:
  explicit SpoolWatcherTest(std::vector<std::string> users = {"Ann"}) : installation_(users) {}

  void Start(const std::vector<std::string>& settings = {"\"print_to_screen\"=hex:01,00,00,00"},
             const std::string& command_line_job = "") {
    session_ = std::make_unique<SpoolerSession>(installation_, settings, command_line_job);
    ASSERT_TRUE(session_->started());
  }
  SpoolerState& state() { return session_->state(); }
  std::string Spool(const std::string& user, const char* name) const {
    return (std::filesystem::path(installation_.backup(user)) / name).string();
  }
  // The paths of the jobs started so far, one per page pause.
  std::vector<std::string> JobPaths() const { return session_->PagePaths(); }

  Installation installation_;
  std::unique_ptr<SpoolerSession> session_;
};

TEST_F(SpoolWatcherTest, ANewSpoolFileIsShownOnceAfterTheWaitWithTheWindowRestored) {
  Start();
  ShowWindow(state().main_window, SW_MINIMIZE);
  const std::string path = Spool("Ann", kSpace);
  bool shown_during_wait = false;
  session_->during_sleep = [&](DWORD ms) {
    if (ms == 5000) shown_during_wait = !state().main_window->widget->isMinimized();
  };
  WriteFile(path, OnePage("hello"));
  WatchTick(state());

  ASSERT_EQ(session_->pauses.size(), 2u);
  EXPECT_EQ(session_->pauses[0].milliseconds, 5000u);
  EXPECT_EQ(JobPaths(), std::vector<std::string>{path});
  EXPECT_STREQ(state().last_print_path, path.c_str());
  EXPECT_TRUE(shown_during_wait);
  EXPECT_TRUE(state().main_window->widget->isMinimized());
  EXPECT_EQ(state().pending_index, -1);
  EXPECT_EQ(state().users[0].last_write_space,
            static_cast<std::int32_t>(Filetime(path) & 0xFFFFFFFFu));

  // Nothing new: the re-armed folder is quiet, and a scan starts nothing either.
  WatchTick(state());
  EXPECT_EQ(CheckUserFolder(state(), 0), -1);
  EXPECT_EQ(JobPaths().size(), 1u);
  // The same file with a new time is a new job.
  SetFiletime(path, Filetime(path) + 10000000);
  WatchTick(state());
  EXPECT_EQ(JobPaths().size(), 2u);
}

TEST_F(SpoolWatcherTest, OtherChangesKeepTheFolderPendingForTwentyFourQuietTicks) {
  Start();
  WriteFile(installation_.backup("Ann") + "/Address.pdb", "x");
  WatchTick(state());
  EXPECT_EQ(state().pending_index, 0);
  EXPECT_EQ(state().retry_budget, 24);
  for (int tick = 1; tick <= 30; ++tick) WatchTick(state());
  EXPECT_EQ(state().pending_index, 0);
  EXPECT_EQ(state().retry_budget, 0);
  EXPECT_TRUE(session_->pauses.empty());
}

// A writer that still holds the file open keeps it back; once the writer has closed it, the
// next examination starts the job, which ends the retries.
TEST_F(SpoolWatcherTest, AFileHeldOpenByItsWriterIsPrintedAfterItCloses) {
  Start();
  const std::string path = Spool("Ann", kUnderscore);
  {
    std::ofstream writer(path, std::ios::binary);
    writer << OnePage("late") << std::flush;
    WatchTick(state());
    EXPECT_TRUE(session_->pauses.empty());
    EXPECT_EQ(state().pending_index, 0);
    EXPECT_EQ(state().users[0].last_write_underscore, -1);
  }
  WatchTick(state());
  EXPECT_EQ(JobPaths(), std::vector<std::string>{path});
  EXPECT_EQ(state().pending_index, -1);
}

TEST_F(SpoolWatcherTest, BothNamesNewInOneExaminationSpaceFirstEachAfterItsWait) {
  Start();
  WriteFile(Spool("Ann", kUnderscore), OnePage("b"));
  WriteFile(Spool("Ann", kSpace), OnePage("a"));
  EXPECT_EQ(CheckUserFolder(state(), 0), 0);
  std::vector<DWORD> sleeps;
  for (const Pause& pause : session_->pauses) sleeps.push_back(pause.milliseconds);
  EXPECT_EQ(sleeps, (std::vector<DWORD>{5000, 500, 5000, 500}));
  EXPECT_EQ(JobPaths(),
            (std::vector<std::string>{Spool("Ann", kSpace), Spool("Ann", kUnderscore)}));
}

// The folder's two names for one file, one a link to the other, are one job, started through
// the name examined first; a new time is again one job.
class TwoNamesTest : public SpoolWatcherTest, public ::testing::WithParamInterface<bool> {};

TEST_P(TwoNamesTest, OfOneFileAreOneJob) {
  Start();
  const std::string space = Spool("Ann", kSpace);
  const std::string underscore = Spool("Ann", kUnderscore);
  WriteFile(space, OnePage("one file"));
  if (GetParam()) {
    std::filesystem::create_symlink(kSpace, underscore);
  } else {
    std::filesystem::create_hard_link(space, underscore);
  }
  EXPECT_EQ(CheckUserFolder(state(), 0), 0);
  EXPECT_EQ(JobPaths(), std::vector<std::string>{space});
  SetFiletime(space, Filetime(space) + 10000000);
  EXPECT_EQ(CheckUserFolder(state(), 0), 0);
  EXPECT_EQ(JobPaths().size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Links, TwoNamesTest, ::testing::Bool(), [](const auto& param_info) {
  return std::string(param_info.param ? "SymbolicLink" : "HardLink");
});

TEST_F(SpoolWatcherTest, LowTimeBitsAllOnesCountAsNewAtEveryExamination) {
  Start();
  const std::string path = Spool("Ann", kSpace);
  WriteFile(path, OnePage("again"));
  SetFiletime(path, (Filetime(path) & ~0xFFFFFFFFull) | 0xFFFFFFFFull);
  EXPECT_EQ(CheckUserFolder(state(), 0), 0);
  EXPECT_EQ(CheckUserFolder(state(), 0), 0);
  EXPECT_EQ(JobPaths().size(), 2u);
}

// HotSync tools unlink the old file, write a new one, close it and then set its time to the
// database's own date, which may fall within the wait before the job: the job prints the file
// as it stands then, and that time is the one remembered.
TEST_F(SpoolWatcherTest, AFileRewrittenAndThenDatedIsPrintedOnce) {
  Start();
  const std::string path = Spool("Ann", kSpace);
  const std::uint64_t database_date = Filetime(installation_.backup("Ann")) - 3600 * 10000000ull;
  session_->during_sleep = [&](DWORD ms) {
    if (ms == 5000) SetFiletime(path, database_date);
  };
  std::filesystem::remove(path);
  WriteFile(path, OnePage("rewritten"));
  for (int tick = 0; tick < 5; ++tick) WatchTick(state());
  EXPECT_EQ(JobPaths().size(), 1u);
  EXPECT_EQ(state().users[0].last_write_space,
            static_cast<std::int32_t>(database_date & 0xFFFFFFFFu));
}

TEST_F(SpoolWatcherTest, TheCommandLineJobRunsOnceAtTheFirstTickThenThePollGoesOn) {
  Installation& palm = installation_;
  WriteFile(palm.dir().File("job.pdb"), OnePage("from the command line"));
  Start({"\"print_to_screen\"=hex:01,00,00,00", "\"open_minimized\"=hex:01,00,00,00"});
  const std::filesystem::path here = std::filesystem::current_path();
  std::filesystem::current_path(palm.dir().path());
  std::snprintf(state().pending_job_path, sizeof state().pending_job_path, "./job.pdb");
  ShowWindow(state().main_window, SW_SHOWNORMAL);
  WriteFile(Spool("Ann", kSpace), OnePage("delivered"));
  WatchTick(state());
  std::filesystem::current_path(here);

  // No wait before the command-line job; the delivered file follows on the same tick.
  const std::string full = (palm.dir().path() / "job.pdb").string();
  EXPECT_EQ(JobPaths(), (std::vector<std::string>{full, Spool("Ann", kSpace)}));
  EXPECT_EQ(session_->pauses[0].milliseconds, 500u);
  EXPECT_EQ(state().pending_job_path[0], '\0');
  EXPECT_EQ(state().watch_busy, 0);
  EXPECT_TRUE(state().main_window->widget->isMinimized());
  WatchTick(state());
  EXPECT_EQ(JobPaths().size(), 2u);
}

// A command-line job for a spool file lying in a watched folder: the start keeps the file and
// the first tick shows it; the watcher then takes it for seen, and only a new time makes it a
// new job.
TEST_F(SpoolWatcherTest, ACommandLineJobInAWatchedFolderIsShownOnce) {
  const std::string path = Spool("Ann", kSpace);
  WriteFile(path, OnePage("named"));
  Start({"\"print_to_screen\"=hex:01,00,00,00"}, path);
  WatchTick(state());
  EXPECT_EQ(JobPaths(), std::vector<std::string>{path});
  EXPECT_TRUE(session_->messages.empty());

  WriteFile(installation_.backup("Ann") + "/Address.pdb", "x");
  WatchTick(state());
  EXPECT_EQ(CheckUserFolder(state(), 0), -1);
  EXPECT_EQ(JobPaths().size(), 1u);
  SetFiletime(path, Filetime(path) + 10000000);
  WatchTick(state());
  EXPECT_EQ(JobPaths(), (std::vector<std::string>{path, path}));
}

TEST_F(SpoolWatcherTest, ATickDuringTheCommandLineJobDoesNothing) {
  Start();
  state().watch_busy = 1;
  std::snprintf(state().pending_job_path, sizeof state().pending_job_path, "/nowhere.pdb");
  WriteFile(Spool("Ann", kSpace), OnePage("waits"));
  WatchTick(state());
  EXPECT_TRUE(session_->pauses.empty());
  EXPECT_TRUE(session_->messages.empty());
  EXPECT_STREQ(state().pending_job_path, "/nowhere.pdb");
}

class TwoFolderWatcherTest : public SpoolWatcherTest {
 protected:
  TwoFolderWatcherTest() : SpoolWatcherTest({"Ann", "Bob"}) {}
};

TEST_F(TwoFolderWatcherTest, TheLowerSignalledFolderGoesFirstTheOtherOnTheNextTick) {
  Start();
  ASSERT_EQ(state().user_count, 2);
  const int bob = std::string(state().users[0].user_name) == "Bob" ? 0 : 1;
  WriteFile(Spool("Ann", kSpace), OnePage("ann"));
  WriteFile(Spool("Bob", kSpace), OnePage("bob"));
  WatchTick(state());
  const std::string first = bob == 0 ? Spool("Bob", kSpace) : Spool("Ann", kSpace);
  const std::string second = bob == 0 ? Spool("Ann", kSpace) : Spool("Bob", kSpace);
  EXPECT_EQ(JobPaths(), std::vector<std::string>{first});
  WatchTick(state());
  EXPECT_EQ(JobPaths(), (std::vector<std::string>{first, second}));
}

// Two users whose backups are one folder, as links make them (the README's setup links each
// user's backup to the HotSync tool's folder): a file there is one job, whichever entry finds it
// first. Carol's folder is her own.
struct SharedFolderCase {
  const char* name;
  std::function<void(const Installation&)> share;  // makes Bob's backup Ann's, before the start
};

void PrintTo(const SharedFolderCase& c, std::ostream* os) { *os << c.name; }

namespace fs = std::filesystem;

const SharedFolderCase kSharedFolders[] = {
    {"BackupLinksToAnothersBackup",
     [](const Installation& palm) {
       fs::remove_all(palm.backup("Bob"));
       fs::create_directory_symlink("../Ann/backup", palm.backup("Bob"));
     }},
    {"UserFolderLinksToAnother",
     [](const Installation& palm) {
       fs::remove_all(fs::path(palm.palm_path()) / "Bob");
       fs::create_directory_symlink("Ann", fs::path(palm.palm_path()) / "Bob");
     }},
    {"BothBackupsLinkToOneFolder",
     [](const Installation& palm) {
       const fs::path tool = palm.dir().path() / "jpilot" / "backup";
       fs::create_directories(tool);
       for (const char* user : {"Ann", "Bob"}) {
         fs::remove_all(palm.backup(user));
         fs::create_directory_symlink(tool, palm.backup(user));
       }
     }},
};

class SharedFolderTest : public SpoolWatcherTest,
                         public ::testing::WithParamInterface<SharedFolderCase> {
 protected:
  SharedFolderTest() : SpoolWatcherTest({"Ann", "Bob", "Carol"}) {}
  void SetUp() override {
    GetParam().share(installation_);
    Start();
    ASSERT_EQ(state().user_count, 3);
  }
  void Ticks(int count) {
    for (int i = 0; i < count; ++i) WatchTick(state());
  }
  bool Deliver(const std::string& user, const std::string& text, std::int64_t seconds) {
    return DeliverSpoolFile(installation_.dir().File("staging.pdb"), Spool(user, kSpace),
                            OnePage(text), seconds);
  }
  // What every folder's examination starts now, as a scan would find it.
  std::vector<std::int32_t> Examinations() {
    std::vector<std::int32_t> results;
    for (std::int32_t i = 0; i < state().user_count; ++i)
      results.push_back(CheckUserFolder(state(), i));
    return results;
  }
  const std::vector<std::int32_t> kNothingStarted{-1, -1, -1};
};

TEST_P(SharedFolderTest, AFileReachedThroughTwoFoldersIsOneJob) {
  ASSERT_TRUE(Deliver("Ann", "one", 1500000000));
  Ticks(4);
  EXPECT_EQ(JobPaths().size(), 1u);
  EXPECT_EQ(Examinations(), kNothingStarted);

  // The same file with a new time is one new job.
  ASSERT_TRUE(Deliver("Bob", "two", 1500000100));
  Ticks(4);
  EXPECT_EQ(JobPaths().size(), 2u);
  EXPECT_EQ(Examinations(), kNothingStarted);

  // Another folder's file of that same time is a file of its own.
  ASSERT_TRUE(Deliver("Carol", "carol", 1500000100));
  Ticks(4);
  EXPECT_EQ(JobPaths().size(), 3u);
  EXPECT_EQ(JobPaths().back(), Spool("Carol", kSpace));
  EXPECT_TRUE(session_->messages.empty());
}

// A file replaced during the wait is the one the job prints and remembers: neither an
// examination inside the job (as a tick in one of its message boxes makes) nor a later one
// starts it again through the other folder.
TEST_P(SharedFolderTest, AFileReplacedDuringTheWaitIsOneJob) {
  std::vector<std::vector<std::int32_t>> inside_the_job;
  session_->during_sleep = [&](DWORD ms) {
    if (ms == 5000) {
      ASSERT_TRUE(Deliver("Ann", "replacement", 1500000200));
    }
    if (ms == 500 && inside_the_job.empty()) inside_the_job.push_back(Examinations());
  };
  ASSERT_TRUE(Deliver("Ann", "first", 1500000100));
  Ticks(4);
  EXPECT_EQ(inside_the_job, std::vector<std::vector<std::int32_t>>{kNothingStarted});
  session_->during_sleep = nullptr;
  Ticks(2);
  EXPECT_EQ(JobPaths().size(), 1u);
  EXPECT_EQ(Examinations(), kNothingStarted);
}

// A file that has left the folder that printed it is no longer taken for it: the file system
// gives a freed inode to new files, so a new file elsewhere may match it in device, inode and
// time. A hard link stands in for that here: Carol's new file has the inode and time of the
// file Ann's job printed, after Ann's folder has been given a new file.
TEST_P(SharedFolderTest, AFileGoneFromTheFolderThatPrintedItIsNotTakenForIt) {
  ASSERT_TRUE(Deliver("Ann", "ann", 1500000000));
  Ticks(4);
  ASSERT_EQ(JobPaths().size(), 1u);
  const std::string kept = installation_.dir().File("kept.pdb");
  fs::create_hard_link(Spool("Ann", kSpace), kept);
  ASSERT_TRUE(Deliver("Ann", "ann again", 1500000300));
  fs::rename(kept, Spool("Carol", kSpace));

  std::int32_t carol = 0;
  while (std::string(state().users[carol].user_name) != "Carol") ++carol;
  EXPECT_EQ(CheckUserFolder(state(), carol), 0);
  Ticks(4);
  EXPECT_EQ(JobPaths().size(), 3u);
  EXPECT_EQ(Examinations(), kNothingStarted);
}

INSTANTIATE_TEST_SUITE_P(SharedFolders, SharedFolderTest, ::testing::ValuesIn(kSharedFolders),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
