// User-folder discovery over real folder trees, with Palm Desktop's path in a real hive file.
#include "monitor/user_discovery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/test_hooks.h"
#include "tests/support/spool_delivery.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using platform::INVALID_HANDLE_VALUE;

namespace {

// Builds real folder trees under a temporary directory, writes a registry hive naming the install
// folder, runs DiscoverUserFolders and checks the SpoolerState it fills and the message boxes it
// raises. The fixture points the registry at the hive file and captures messages through a hook.
// Tests reach discovery through RunWithHive, which closes the previous run's notifications before
// it replaces the state, so one test can run many cases in turn. Users are expected in the order
// the folder lists them, so tests read that order from disk instead of sorting names.
constexpr const char* kUsRoboticsKey = "Software\\U.S. Robotics\\Pilot Desktop\\Core";
constexpr const char* k3ComKey = "Software\\3Com\\Palm Desktop\\Core";
constexpr const char* kNoPathText =
    "Cannot locate a path to the Palm Desktop backup files.  Make sure Palm Desktop software "
    "is installed.";
constexpr const char* kNoUsersText = "Can't find any valid user folders";

using Message = std::pair<std::string, std::string>;  // text, caption

// Missing parent folders are made too, so one call can build a whole user folder. An existing file
// is cut and rewritten.
void Touch(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "x";
}

// Entries of a folder in the order readdir gives them (directory_iterator reads that way).
std::vector<std::string> Listing(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

class Discovery : public ::testing::Test {
 protected:
  Discovery() {
    hive_ = tmp_.File("registry.reg");
    setenv("SCRIVONEL_REGISTRY", hive_.c_str(), 1);
    trash_ = tmp_.path() / "data" / "Trash";
    setenv("XDG_DATA_HOME", trash_.parent_path().c_str(), 1);
    platform::test::SetMessageBoxHook(
        [this](const char* text, const char* caption) { messages_.emplace_back(text, caption); });
    palm_ = tmp_.path() / "palm";
    fs::create_directory(palm_);
  }
  ~Discovery() override {
    CloseNotifications();
    platform::test::SetMessageBoxHook(nullptr);
    unsetenv("SCRIVONEL_REGISTRY");
    unsetenv("XDG_DATA_HOME");
  }

  // Each key's Path value; an empty text leaves that key out.
  void WriteHive(const std::string& us_robotics, const std::string& three_com) {
    // Truncating drops the keys of an earlier case, so a key left out now is really absent. With
    // two empty texts only the header line remains.
    std::ofstream out(hive_, std::ios::trunc);
    out << "REGEDIT4\n\n";
    if (!us_robotics.empty()) {
      out << "[HKEY_CURRENT_USER\\" << kUsRoboticsKey << "]\n\"Path\"=\"" << us_robotics
          << "\"\n\n";
    }
    if (!three_com.empty()) {
      out << "[HKEY_CURRENT_USER\\" << k3ComKey << "]\n\"Path\"=\"" << three_com << "\"\n\n";
    }
  }

  // Discovery in a fresh state with the given install folder (and command-line job).
  int Run(const fs::path& palm, const std::string& pending_job = "") {
    // Only the first key is written, so the path can come from nowhere else.
    WriteHive(palm.string(), "");
    return RunWithHive(pending_job);
  }
  int RunWithHive(const std::string& pending_job = "") {
    // Once state_ is replaced below, the old handles could no longer be reached, so they are
    // closed first.
    CloseNotifications();
    state_ = std::make_unique<SpoolerState>();
    std::snprintf(state_->pending_job_path, sizeof state_->pending_job_path, "%s",
                  pending_job.c_str());
    // Cleared for each run, so a test can compare the whole list and so catch a message that is
    // told twice.
    messages_.clear();
    return DiscoverUserFolders(*state_);
  }

  std::vector<std::string> UserNames() const {
    std::vector<std::string> names;
    for (int i = 0; i < state_->user_count; ++i) names.push_back(state_->users[i].user_name);
    return names;
  }

  void CloseNotifications() {
    // There is no state until the first run, hence nothing to close.
    if (!state_) return;
    for (int i = 0; i < state_->user_count; ++i) {
      // A folder that could not be armed has no handle. Closed handles are not reset here, so the
      // state must be replaced or destroyed before this is called again.
      if (state_->notify_handles[i] != INVALID_HANDLE_VALUE) {
        platform::FindCloseChangeNotification(state_->notify_handles[i]);
      }
    }
  }

  TempDir tmp_;
  std::string hive_;
  fs::path trash_;  // the home trash
  fs::path palm_;
  std::unique_ptr<SpoolerState> state_;
  std::vector<Message> messages_;
};

// The first key wins when both give a path, and a first path too long for the field is passed over
// in favour of the second key, not cut.
TEST_F(Discovery, PalmDesktopPathFromTheFirstKeyThatGivesOne) {
  fs::path other = tmp_.path() / "other";
  Touch(palm_ / "ann" / "backup" / "x");
  Touch(other / "bob" / "backup" / "x");
  const std::string too_long(600, 'p');  // does not fit the 512-byte field
  struct Case {
    std::string us_robotics, three_com;
    fs::path expected;
  } cases[] = {
      {palm_.string(), "", palm_},
      {"", other.string(), other},
      {palm_.string(), other.string(), palm_},
      {too_long, other.string(), other},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    WriteHive(c.us_robotics, c.three_com);
    EXPECT_EQ(0, RunWithHive());
    EXPECT_EQ(c.expected.string(), state_->palm_path);
    // Each install folder holds a single user, so a count of one shows that the two trees were not
    // merged.
    EXPECT_EQ(1, state_->user_count);
    EXPECT_TRUE(messages_.empty());
  }
}

TEST_F(Discovery, NoPathIsARegistryError) {
  // The empty text leaves the hive without any key, while the 600-byte one gives a path that
  // cannot be used and no second key to fall back on. Both must end the same way.
  for (const std::string& too_long : {std::string(), std::string(600, 'p')}) {
    WriteHive(too_long, "");
    EXPECT_EQ(-1, RunWithHive());
    EXPECT_EQ((std::vector<Message>{{kNoPathText, "Registry Error"}}), messages_);
    EXPECT_EQ(0, state_->user_count);
  }
}

TEST_F(Discovery, NoQualifyingFolderIsToldOnceAndIsNoFailure) {
  // Three near misses: a plain file beside the users, a user whose subfolder holds nothing, and a
  // preferences file lying directly in the user folder instead of one level down.
  Touch(palm_ / "loose-file");
  fs::create_directories(palm_ / "empty-user" / "sub");
  Touch(palm_ / "prefs-too-high" / "Saved_Preferences.PRC");
  // An install folder that does not exist counts as one without users: the result is still 0, with
  // the same single message.
  for (const fs::path& palm : {palm_, tmp_.path() / "absent"}) {
    SCOPED_TRACE(palm);
    EXPECT_EQ(0, Run(palm));
    EXPECT_EQ(0, state_->user_count);
    EXPECT_EQ((std::vector<Message>{{kNoUsersText, "Scrivonel Spooler"}}), messages_);
  }
}

TEST_F(Discovery, ChoosesTheWatchedFolderOfEachUser) {
  // A "backup" entry takes precedence over a subfolder that holds the preferences file.
  fs::create_directories(palm_ / "both" / "backup");
  Touch(palm_ / "both" / "prefs" / "Saved_Preferences.PRC");
  Touch(palm_ / "two-prefs" / "a" / "Saved_Preferences.PRC");
  Touch(palm_ / "two-prefs" / "b" / "Saved_Preferences.PRC");
  // A plain file named "backup" still makes its folder a user, but a file cannot be watched, so
  // this row expects an unarmed entry.
  Touch(palm_ / "file-backup" / "backup");
  fs::create_directories(palm_ / ".dotted" / "backup");
  fs::create_directories(tmp_.path() / "elsewhere" / "backup");
  fs::create_directory_symlink(tmp_.path() / "elsewhere", palm_ / "linked");
  fs::create_directories(palm_ / "nothing" / "sub");
  Touch(palm_ / "loose-file");
  // Were "." or ".." taken as users, each would qualify: palm holds a subfolder with the
  // preferences file, and the folder above palm holds a "backup".
  Touch(palm_ / "prefs-too-high" / "Saved_Preferences.PRC");
  fs::create_directories(tmp_.path() / "backup");

  // Both subfolders qualify and the first one listed is taken. Which one that is depends on the
  // file system, not on the order they were made in, so it is read from disk.
  std::string first_prefs;
  for (const std::string& name : Listing(palm_ / "two-prefs")) {
    if (first_prefs.empty()) first_prefs = name;
  }
  struct Expected {
    std::string backup_dir;
    bool armed;
  };
  const std::vector<std::pair<std::string, Expected>> table = {
      {"both", {"backup", true}},         {"two-prefs", {first_prefs, true}},
      {"file-backup", {"backup", false}}, {".dotted", {"backup", true}},
      {"linked", {"backup", true}},
  };
  // Filtering the real listing through the table gives the expected order and drops the folders
  // that must not become users.
  std::vector<std::string> expected_order;
  for (const std::string& name : Listing(palm_)) {
    for (const auto& row : table) {
      if (row.first == name) expected_order.push_back(name);
    }
  }

  ASSERT_EQ(0, Run(palm_));
  EXPECT_TRUE(messages_.empty());
  // The loop below looks each user up by name, so it makes sense only once the names are known to
  // match.
  ASSERT_EQ(expected_order, UserNames());
  for (int i = 0; i < state_->user_count; ++i) {
    const UserFolder& user = state_->users[i];
    SCOPED_TRACE(user.user_name);
    const Expected* expected = nullptr;
    for (const auto& row : table) {
      if (row.first == user.user_name) expected = &row.second;
    }
    ASSERT_NE(nullptr, expected);
    std::string watched = (palm_ / user.user_name / expected->backup_dir).string();
    EXPECT_STREQ(expected->backup_dir.c_str(), user.backup_dir);
    EXPECT_EQ(expected->armed, state_->notify_handles[i] != INVALID_HANDLE_VALUE);
    // The status line is the watched path itself, or that path behind a failure prefix when arming
    // failed.
    EXPECT_EQ(expected->armed ? watched : "Monitor Fail: " + watched, user.display_text);
    // No spool file lies in these folders, so neither time has been recorded and both stay at -1.
    EXPECT_EQ(-1, user.last_write_space);
    EXPECT_EQ(-1, user.last_write_underscore);
  }
}

TEST_F(Discovery, ArmedNotificationSignalsForItsFolder) {
  fs::create_directories(palm_ / "ann" / "backup");
  fs::create_directories(palm_ / "bob" / "backup");
  ASSERT_EQ(0, Run(palm_));
  ASSERT_EQ(2, state_->user_count);
  // A zero timeout makes this a poll: it reports what is signalled now and does not block.
  auto poll = [&] {
    return platform::WaitForMultipleObjects(2, state_->notify_handles, platform::FALSE, 0);
  };
  // Checked before the change, so that the later signal can only come from the file written below.
  EXPECT_EQ(platform::WAIT_TIMEOUT, poll());
  // Users are stored in listing order, so bob may be at either index. The wait must return the
  // index of his handle.
  int bob = std::string(state_->users[0].user_name) == "bob" ? 0 : 1;
  Touch(palm_ / "bob" / "backup" / "Scrivonel Spool File.pdb");
  EXPECT_EQ(static_cast<platform::DWORD>(bob), poll());
}

TEST_F(Discovery, KeepsTheFirstFiftyQualifyingFolders) {
  for (int i = 0; i < 60; ++i) {
    fs::create_directories(palm_ / ("user" + std::to_string(i)) / "backup");
  }
  // 60 folders qualify and 50 are kept, so the first 50 names of this listing are expected. The
  // rest are dropped without a message.
  std::vector<std::string> listed = Listing(palm_);
  ASSERT_EQ(0, Run(palm_));
  EXPECT_EQ(std::vector<std::string>(listed.begin(), listed.begin() + 50), UserNames());
  EXPECT_TRUE(messages_.empty());
  for (int i = 0; i < 50; ++i) EXPECT_NE(INVALID_HANDLE_VALUE, state_->notify_handles[i]);
}

// The original path of every file in the trash, by its bytes, as its .trashinfo names it.
std::map<std::string, std::string> TrashedPaths(const fs::path& trash) {
  std::map<std::string, std::string> paths;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(trash / "files", error)) {
    const std::string info = ReadFileBytes(
        (trash / "info" / (entry.path().filename().string() + ".trashinfo")).string());
    const std::size_t path = info.find("\nPath=") + 6, end = info.find('\n', path);
    paths[ReadFileBytes(entry.path().string())] = info.substr(path, end - path);
  }
  return paths;
}

std::string PercentEncodedBlanks(std::string path) {
  for (std::size_t at; (at = path.find(' ')) != std::string::npos;) path.replace(at, 1, "%20");
  return path;
}

TEST_F(Discovery, MovesStaleSpoolFilesToTheTrashUnlessAWriterHoldsThem) {
  const char* names[] = {"Scrivonel Spool File.pdb", "Scrivonel_Spool_File.pdb"};
  for (const char* user : {"ann", "bob"}) {
    for (const char* name : names) {
      fs::create_directories(palm_ / user / "backup");
      std::ofstream(palm_ / user / "backup" / name) << user << '/' << name;
    }
  }
  Touch(palm_ / "ann" / "backup" / "Other.pdb");
  fs::path held = palm_ / "bob" / "backup" / names[0];
  std::ofstream writer(held, std::ios::app);
  ASSERT_TRUE(writer.is_open());

  ASSERT_EQ(0, Run(palm_));
  EXPECT_EQ(2, state_->user_count);
  EXPECT_FALSE(fs::exists(palm_ / "ann" / "backup" / names[0]));
  EXPECT_FALSE(fs::exists(palm_ / "ann" / "backup" / names[1]));
  EXPECT_TRUE(fs::exists(palm_ / "ann" / "backup" / "Other.pdb"));
  EXPECT_TRUE(fs::exists(held));
  EXPECT_FALSE(fs::exists(palm_ / "bob" / "backup" / names[1]));
  std::map<std::string, std::string> expected;
  for (const std::string& job : {"ann/" + std::string(names[0]), "ann/" + std::string(names[1]),
                                 "bob/" + std::string(names[1])}) {
    const std::size_t slash = job.find('/');
    expected[job] = PercentEncodedBlanks(
        (palm_ / job.substr(0, slash) / "backup" / job.substr(slash + 1)).string());
  }
  EXPECT_EQ(expected, TrashedPaths(trash_));
}

TEST_F(Discovery, DeletesStaleSpoolFilesThatNoTrashTakes) {
  Touch(trash_);  // a plain file where the home trash would be
  for (const char* name : {"Scrivonel Spool File.pdb", "Scrivonel_Spool_File.pdb"}) {
    Touch(palm_ / "ann" / "backup" / name);
  }
  ASSERT_EQ(0, Run(palm_));
  EXPECT_EQ(1, state_->user_count);
  EXPECT_TRUE(fs::is_empty(palm_ / "ann" / "backup"));
}

// The spool file that a command-line job names is its job's file, not a stale one: discovery
// keeps it however the command line names it (through a link, relatively, or the real path of a
// folder watched through a link), records its time as seen, and deletes every other one.
TEST_F(Discovery, KeepsTheSpoolFileTheCommandLineJobNames) {
  const std::string space = "Scrivonel Spool File.pdb", underscore = "Scrivonel_Spool_File.pdb";
  const fs::path dated = tmp_.path() / "jpilot" / "Backup_2024-01-01";
  fs::create_directories(palm_ / "ann" / "backup");
  fs::create_directories(dated);
  fs::create_directories(palm_ / "bob");
  // Files in bob's folder can be reached by two paths, through this link and by their place in the
  // dated folder. Discovery has to see both as one file.
  fs::create_directory_symlink(dated, palm_ / "bob" / "backup");
  fs::create_directory_symlink(palm_ / "ann", tmp_.path() / "ann-link");
  const fs::path elsewhere = tmp_.path() / "job.pdb";
  struct Case {
    const char* what;
    std::string pending_job;
    fs::path current;  // the current folder while discovery runs
    fs::path kept;     // empty: none
  } cases[] = {
      {"its path", (palm_ / "ann" / "backup" / space).string(), tmp_.path(),
       palm_ / "ann" / "backup" / space},
      {"a linked path", (tmp_.path() / "ann-link" / "backup" / space).string(), tmp_.path(),
       palm_ / "ann" / "backup" / space},
      {"a relative path", "./backup/../backup/" + underscore, palm_ / "ann",
       palm_ / "ann" / "backup" / underscore},
      {"a relative path through a link", "ann-link/backup/" + space, tmp_.path(),
       palm_ / "ann" / "backup" / space},
      {"the real path of a linked folder", (dated / underscore).string(), tmp_.path(),
       palm_ / "bob" / "backup" / underscore},
      {"a file in no watched folder", elsewhere.string(), tmp_.path(), {}},
      {"a file that does not exist", (palm_ / "ann" / "job.pdb").string(), tmp_.path(), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each stale file dated a second apart, so that its recorded time tells which one it is.
    std::map<fs::path, std::int64_t> stale;
    for (const char* user : {"ann", "bob"}) {
      for (const std::string& name : {space, underscore}) {
        const fs::path file = palm_ / user / "backup" / name;
        // The right side is evaluated before the new entry is inserted, so the four files get
        // 1500000000 up to 1500000003.
        stale[file] = 1500000000 + static_cast<std::int64_t>(stale.size());
        // Delivered again for each case, since the run before deleted all but the file it kept.
        ASSERT_TRUE(DeliverSpoolFile(file.string() + ".new", file.string(), "x", stale[file]));
      }
    }
    Touch(elsewhere);
    {
      // A relative job path is resolved against the current folder, so discovery runs while this
      // object is alive.
      CurrentDirectory in(c.current);
      ASSERT_EQ(0, Run(palm_, c.pending_job));
    }
    ASSERT_EQ(2, state_->user_count);
    for (const auto& [file, seconds] : stale) {
      // Map keys and c.kept are built from palm_ in the same way, so comparing their text is
      // enough. An empty c.kept equals no key, which means that every stale file must be gone.
      EXPECT_EQ(file == c.kept, fs::exists(file)) << file;
    }
    EXPECT_TRUE(fs::exists(elsewhere));
    for (int i = 0; i < state_->user_count; ++i) {
      const UserFolder& user = state_->users[i];
      const fs::path backup = palm_ / user.user_name / "backup";
      // Only the kept file has its time recorded, under the spelling it bears. The map is read
      // only when c.kept is one of its keys, so no entry is added by accident.
      const auto recorded = [&](const std::string& name) -> std::int32_t {
        return backup / name == c.kept ? LowFiletime(stale[c.kept]) : -1;
      };
      EXPECT_EQ(recorded(space), user.last_write_space) << user.user_name;
      EXPECT_EQ(recorded(underscore), user.last_write_underscore) << user.user_name;
    }
    // The job's path stays as the command line gave it: a relative one is not rewritten.
    EXPECT_STREQ(c.pending_job.c_str(), state_->pending_job_path);
  }
}

// A palm folder whose path is exactly length bytes long (base must be shorter by two or more).
fs::path PalmOfLength(const fs::path& base, std::size_t length) {
  fs::path palm = base;
  while (palm.string().size() < length) {
    // One byte is set aside for the slash. From a base of 50 bytes to a length of 300, 249 remain,
    // so 100 are added and the path is 151 long; then 148 remain and complete it. Taking 100
    // whenever more than 200 remain keeps each name within the usual 255-byte limit and leaves at
    // least 100 for the next one.
    std::size_t remaining = length - palm.string().size() - 1;
    palm /= std::string(remaining > 200 ? 100 : remaining, 'd');
  }
  fs::create_directories(palm);
  EXPECT_EQ(length, palm.string().size());
  return palm;
}

TEST_F(Discovery, NamesAndPathsThatDoNotFitAreSkipped) {
  // The slash and the name make 25 bytes and "/u/backup" makes 9, so the install folder is 477
  // bytes long for a spool path of 511 and 478 for one of 512.
  const std::size_t spool_name = std::string("/Scrivonel_Spool_File.pdb").size();
  const std::size_t user_and_backup = std::string("/u/backup").size();
  // The cases come in pairs, one byte apart, on the two sides of a limit. Each has its own install
  // folder, so no user of an earlier case is counted.
  struct Case {
    const char* what;
    fs::path palm;
    std::string user;
    std::string subfolder;  // empty: a "backup" folder
    bool accepted;
  } cases[] = {
      {"user name of 49", palm_ / "a", std::string(49, 'u'), "", true},
      {"user name of 50", palm_ / "b", std::string(50, 'u'), "", false},
      {"fallback name of 199", palm_ / "c", "u", std::string(199, 's'), true},
      {"fallback name of 200", palm_ / "d", "u", std::string(200, 's'), false},
      {"spool path of 511", PalmOfLength(tmp_.path() / "e", 511 - spool_name - user_and_backup),
       "u", "", true},
      {"spool path of 512", PalmOfLength(tmp_.path() / "f", 512 - spool_name - user_and_backup),
       "u", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.subfolder.empty()) {
      fs::create_directories(c.palm / c.user / "backup");
    } else {
      Touch(c.palm / c.user / c.subfolder / "Saved_Preferences.PRC");
    }
    EXPECT_EQ(0, Run(c.palm));
    EXPECT_EQ(c.accepted ? 1 : 0, state_->user_count);
    // A rejected user was the only candidate, so discovery then tells that no user folder was
    // found.
    EXPECT_EQ(c.accepted ? 0u : 1u, messages_.size());
  }
}

TEST_F(Discovery, LongStatusLineIsCutToTheField) {
  fs::path palm = PalmOfLength(tmp_.path() / "long", 300);
  Touch(palm / "u" / "backup");  // a file: arming fails
  ASSERT_EQ(0, Run(palm));
  ASSERT_EQ(1, state_->user_count);
  std::string full = "Monitor Fail: " + (palm / "u" / "backup").string();
  // The prefix is 14 bytes and the path 309, so 323 bytes are cut to 199, which leaves 185 bytes
  // of the path.
  EXPECT_EQ(full.substr(0, 199), state_->users[0].display_text);
}

}  // namespace
