// The start's sweep of one watched folder on real files, and the notification that names the
// users whose jobs went to the Trash.
#include "monitor/stale_sweep.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kSpace = "Scrivonel Spool File.pdb";
constexpr const char* kUnderscore = "Scrivonel_Spool_File.pdb";

std::size_t EntriesIn(const fs::path& folder) {
  std::error_code error;
  std::size_t count = 0;
  for (auto it = fs::directory_iterator(folder, error); !error && it != fs::directory_iterator();
       ++it) {
    ++count;
  }
  return count;
}

// Only files that went to the Trash count; deleted ones, held ones and the command-line job's
// do not, and only the last two stay in the folder.
TEST(StaleSweep, CountsWhatWentToTheTrash) {
  struct Case {
    const char* what;
    bool trash_blocked;  // a plain file where the home trash would be
    bool space_held;     // its writer holds the spool file with the blank open
    bool space_pending;  // the command-line job names it
    int trashed;
  } cases[] = {
      {"both to the Trash", false, false, false, 2},
      {"one held by its writer", false, true, false, 1},
      {"one the command-line job's", false, false, true, 1},
      {"no trash takes them", true, false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    ScopedEnv data_home("XDG_DATA_HOME", (tmp.path() / "data").c_str());
    if (c.trash_blocked) tmp.Write("data/Trash", "x");
    const fs::path watched = tmp.path() / "backup";
    tmp.Write("backup/" + std::string(kSpace), "space");
    tmp.Write("backup/" + std::string(kUnderscore), "underscore");
    std::unique_ptr<std::ofstream> writer;
    if (c.space_held) writer = std::make_unique<std::ofstream>(watched / kSpace, std::ios::app);
    SpoolerState state;
    if (c.space_pending) {
      std::snprintf(state.pending_job_path, sizeof state.pending_job_path, "%s",
                    (watched / kSpace).c_str());
    }
    UserFolder folder;
    EXPECT_EQ(c.trashed, SweepStaleSpoolFiles(watched.c_str(), PendingJobOf(state), folder));
    EXPECT_FALSE(fs::exists(watched / kUnderscore));
    EXPECT_EQ(c.space_held || c.space_pending, fs::exists(watched / kSpace));
    EXPECT_EQ(static_cast<std::size_t>(c.trashed), EntriesIn(tmp.path() / "data/Trash/files"));
    EXPECT_EQ(c.space_pending, folder.last_write_space != -1);
    EXPECT_EQ(-1, folder.last_write_underscore);
  }
}

TEST(StaleSweep, TheNoticeNamesTheUsersAndHowToPrintAJob) {
  const std::string tail = " arrived while the spooler was not running. Print ";
  struct Case {
    TrashedJobs trashed;
    std::string summary, body;
  } cases[] = {
      {{1, {"Ann"}},
       "Old job moved to the Trash",
       "A job for Ann" + tail + "it with scrivonel-spooler -t PATH."},
      {{2, {"Ann"}},
       "Old jobs moved to the Trash",
       "Jobs for Ann" + tail + "one with scrivonel-spooler -t PATH."},
      {{2, {"Ann", "Bob"}},
       "Old jobs moved to the Trash",
       "Jobs for Ann and Bob" + tail + "one with scrivonel-spooler -t PATH."},
      {{4, {"Ann", "Bob", "Cy"}},
       "Old jobs moved to the Trash",
       "Jobs for Ann, Bob and Cy" + tail + "one with scrivonel-spooler -t PATH."},
  };
  for (const Case& c : cases) {
    const TrashNotice notice = NoticeOfTrashedJobs(c.trashed);
    EXPECT_EQ(c.summary, notice.summary);
    EXPECT_EQ(c.body, notice.body);
  }
}

}  // namespace
