// scrivonel-setup run as a program on real folder trees: J-Pilot's layout, pilot-xfer folders,
// hives that hold other keys, and things in its way. What it sets up is then found by the
// spooler's own discovery code.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QProcess>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "monitor/user_discovery.h"
#include "platform/kernel.h"
#include "platform/registry.h"
#include "platform/test_hooks.h"
#include "tests/support/program_run.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using Result = ProgramResult;

// A user as the spooler finds it: its name, its watched folder, and whether a change
// notification could be armed there (a folder) or not (a plain file, a link to nothing).
struct User {
  std::string name;
  std::string watched;
  bool folder = true;
  bool operator==(const User&) const = default;
};

std::ostream& operator<<(std::ostream& out, const User& user) {
  return out << user.name << ": " << user.watched << (user.folder ? "" : " (not a folder)");
}

bool StripSuffix(std::string& text, const std::string& suffix) {
  if (text.size() < suffix.size() ||
      text.compare(text.size() - suffix.size(), suffix.size(), suffix) != 0)
    return false;
  text.resize(text.size() - suffix.size());
  return true;
}

std::string LoginName() { return ::getpwuid(::geteuid())->pw_name; }

bool IsOneLine(const std::string& text) {
  return !text.empty() && text.find('\n') == text.size() - 1;
}

// The users a --list prints, in its order.
std::vector<User> ListedUsers(const std::string& out) {
  std::vector<User> users;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t colon = line.find(": ");
    if (line.rfind("  ", 0) != 0 || colon == std::string::npos) continue;
    User user{line.substr(2, colon - 2), line.substr(colon + 2)};
    user.folder = !StripSuffix(user.watched, " (not a folder)");
    users.push_back(user);
  }
  return users;
}

// Every entry under root as lstat sees it: inode, size and the change and modification times.
std::map<std::string, std::string> Stamps(const fs::path& root) {
  std::map<std::string, std::string> stamps;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    struct stat info {};
    ::lstat(entry.path().c_str(), &info);
    char text[160];
    std::snprintf(text, sizeof text, "%lu %ld %ld.%09ld %ld.%09ld",
                  static_cast<unsigned long>(info.st_ino), static_cast<long>(info.st_size),
                  static_cast<long>(info.st_mtim.tv_sec), info.st_mtim.tv_nsec,
                  static_cast<long>(info.st_ctim.tv_sec), info.st_ctim.tv_nsec);
    stamps[entry.path().string()] = text;
  }
  return stamps;
}

class SetupTest : public ::testing::Test {
 protected:
  SetupTest()
      : home_(dir_.path() / "home"),
        hive_(dir_.path() / "config" / "registry.reg"),
        registry_("SCRIVONEL_REGISTRY", hive_.c_str()) {
    fs::create_directories(home_);
    platform::test::SetMessageBoxHook(
        [this](const char* text, const char*) { messages_.emplace_back(text); });
  }
  ~SetupTest() override {
    CloseNotifications();
    platform::test::SetMessageBoxHook(nullptr);
  }

  fs::path Palm() const { return home_ / ".local" / "share" / "scrivonel" / "Palm"; }

  // J-Pilot's layout after a full backup: ~/.jpilot/backup links to a dated folder.
  fs::path MakeJPilotBackup(const std::string& dated = "backup_2024-05-01") {
    const fs::path jpilot = home_ / ".jpilot";
    fs::create_directories(jpilot / dated);
    TempDirWrite(jpilot / dated / "Saved_Preferences.PRC");
    fs::create_directory_symlink(dated, jpilot / "backup");
    return jpilot / "backup";
  }

  fs::path MakeFolder(const std::string& name) {
    fs::create_directories(dir_.path() / name);
    TempDirWrite(dir_.path() / name / "AddressDB.pdb");
    return dir_.path() / name;
  }

  static void TempDirWrite(const fs::path& file) {
    std::FILE* out = std::fopen(file.c_str(), "w");
    std::fputs("x", out);
    std::fclose(out);
  }

  // The program with a home of its own and no XDG folders set, from the test's folder.
  Result Setup(const std::vector<std::string>& args) const {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "XDG_DATA_HOME",
                             "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"})
      env.remove(name);
    env.insert("HOME", QString::fromStdString(home_.string()));
    env.insert("SCRIVONEL_REGISTRY", QString::fromStdString(hive_.string()));
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(QString::fromStdString(dir_.path().string()));
    return RunToEnd(process, QCoreApplication::applicationDirPath() + "/../scrivonel-setup", args,
                    60000);
  }

  // What the spooler's discovery finds with the hive as it is now.
  std::vector<User> Discovered() {
    CloseNotifications();
    state_ = std::make_unique<SpoolerState>();
    messages_.clear();
    if (DiscoverUserFolders(*state_) != 0) return {};
    std::vector<User> users;
    const std::string fail = "Monitor Fail: ";
    for (int i = 0; i < state_->user_count; ++i) {
      User user{state_->users[i].user_name, state_->users[i].display_text};
      user.folder = user.watched.rfind(fail, 0) != 0;
      if (!user.folder) user.watched.erase(0, fail.size());
      users.push_back(user);
    }
    return users;
  }

  void CloseNotifications() {
    if (!state_) return;
    for (int i = 0; i < state_->user_count; ++i)
      if (state_->notify_handles[i] != platform::INVALID_HANDLE_VALUE)
        platform::FindCloseChangeNotification(state_->notify_handles[i]);
    state_->user_count = 0;
  }

  void WriteHive(const std::string& text) const {
    fs::create_directories(hive_.parent_path());
    std::FILE* out = std::fopen(hive_.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), out);
    std::fclose(out);
  }

  std::string UserBackup(const std::string& user) const { return (Palm() / user / "backup"); }

  TempDir dir_;
  fs::path home_;
  fs::path hive_;
  ScopedEnv registry_;
  std::unique_ptr<SpoolerState> state_;
  std::vector<std::string> messages_;
};

// The link names ~/.jpilot/backup itself, so J-Pilot re-pointing it at the next full backup
// moves the spooler's watched folder along.
TEST_F(SetupTest, JPilotsBackupIsLinkedAsItselfForTheLoginName) {
  const fs::path jpilot_backup = MakeJPilotBackup();
  const Result result = Setup({});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  const fs::path link = UserBackup(LoginName());
  ASSERT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::read_symlink(link), jpilot_backup);

  EXPECT_EQ(Discovered(), (std::vector<User>{{LoginName(), link.string()}}));
  EXPECT_TRUE(messages_.empty());
  EXPECT_EQ(ListedUsers(result.out), (std::vector<User>{{LoginName(), link.string()}}));

  fs::create_directories(home_ / ".jpilot" / "backup_2024-06-01");
  fs::create_directory_symlink("backup_2024-06-01", home_ / ".jpilot" / "next");
  fs::rename(home_ / ".jpilot" / "next", jpilot_backup);
  EXPECT_TRUE(fs::equivalent(link, home_ / ".jpilot" / "backup_2024-06-01"));

  ASSERT_EQ(Setup({"--jpilot-user", "Ann Smith"}).status, 0);
  EXPECT_EQ(fs::read_symlink(UserBackup("Ann Smith")), jpilot_backup);
}

TEST_F(SetupTest, PilotXferFoldersAreUsersNamedAfterThemOrAsGiven) {
  MakeFolder("xfer/ann-palm");
  MakeFolder("xfer/Bob's Palm");
  const Result result = Setup({"xfer/ann-palm", "--user", "Bob B", "xfer/Bob's Palm/"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(fs::read_symlink(UserBackup("ann-palm")), dir_.path() / "xfer/ann-palm");
  EXPECT_EQ(fs::read_symlink(UserBackup("Bob B")), dir_.path() / "xfer/Bob's Palm");
  EXPECT_FALSE(fs::exists(Palm() / LoginName()));  // no J-Pilot here

  const std::vector<User> found = Discovered();
  EXPECT_EQ(found.size(), 2u);
  EXPECT_EQ(ListedUsers(Setup({"--list"}).out), found);
  EXPECT_TRUE(fs::equivalent(UserBackup("Bob B"), dir_.path() / "xfer/Bob's Palm"));
}

// Path goes into a new section at the end; every byte before it stays, CRLF line ends and a
// line that parses as nothing included. A hive that names a Palm Desktop folder already, in
// either key, keeps it and gets the users there.
TEST_F(SetupTest, AnExistingHiveKeepsEveryOtherKeyAndItsBytes) {
  MakeFolder("xfer/ann");
  const std::string before =
      "REGEDIT4\r\n\r\n"
      "[HKEY_CURRENT_USER\\Software\\Orrinvale Software\\Scrivonel\\v2.0]\r\n"
      "\"print_to_screen\"=hex:01,00,00,00\r\n"
      "this line is not a value\r\n"
      "\"last_print_path\"=\"/tmp/job.pdb\"\r\n";
  WriteHive(before);
  ASSERT_EQ(Setup({"xfer/ann"}).status, 0);
  const std::string after = ReadFileBytes(hive_);
  EXPECT_EQ(after.substr(0, before.size()), before);
  EXPECT_NE(after.find("\r\n[HKEY_CURRENT_USER\\Software\\U.S. Robotics\\Pilot Desktop\\Core]\r\n",
                       before.size() - 2),
            std::string::npos)
      << after;
  EXPECT_EQ(Discovered(), (std::vector<User>{{"ann", UserBackup("ann")}}));

  const fs::path own_palm = dir_.path() / "Own Palm";
  for (const char* key : {"U.S. Robotics\\Pilot Desktop", "3Com\\Palm Desktop"}) {
    SCOPED_TRACE(key);
    const std::string named = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\" + std::string(key) +
                              "\\Core]\n\"Path\"=\"" + own_palm.string() + "\"\n";
    WriteHive(named);
    ASSERT_EQ(Setup({"xfer/ann"}).status, 0);
    EXPECT_EQ(ReadFileBytes(hive_), named);
    EXPECT_EQ(Discovered(), (std::vector<User>{{"ann", (own_palm / "ann/backup").string()}}));
    fs::remove_all(own_palm);
  }
}

TEST_F(SetupTest, ASecondRunChangesNoFile) {
  MakeJPilotBackup();
  MakeFolder("xfer/ann");
  WriteHive("REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Other]\n\"x\"=dword:00000001\n");
  ASSERT_EQ(Setup({"xfer/ann"}).status, 0);
  const auto stamps = Stamps(dir_.path());
  const Result again = Setup({"xfer/ann"});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out.rfind("nothing to change\n", 0), 0u) << again.out;
  EXPECT_EQ(Stamps(dir_.path()), stamps);
}

// Checked before anything is made: no Palm Desktop folder, no hive.
TEST_F(SetupTest, NamesAndFoldersThatCannotBeUsedAreRefusedBeforeAnyChange) {
  MakeFolder("xfer/ann");
  MakeFolder("other/ann");
  const std::vector<std::vector<std::string>> lines = {
      {"--user", "..", "xfer/ann"},
      {"--user", ".", "xfer/ann"},
      {"--user", "../../escape", "xfer/ann"},
      {"--user", "a/b", "xfer/ann"},
      {"--user", std::string(50, 'n'), "xfer/ann"},
      {"xfer/missing"},
      {"xfer/ann/AddressDB.pdb"},
      {"xfer/ann", "other/ann"},
      {"--jpilot-user", "Ann"},
      {},
  };
  for (const auto& args : lines) {
    SCOPED_TRACE(args.empty() ? "(none)" : args.back());
    const Result result = Setup(args);
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(IsOneLine(result.err)) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_FALSE(fs::exists(home_ / ".local"));
    EXPECT_FALSE(fs::exists(hive_));
  }
  EXPECT_FALSE(fs::exists(dir_.path() / "escape"));
  EXPECT_EQ(Setup({"--user", std::string(49, 'n'), "xfer/ann"}).status, 0);
}

TEST_F(SetupTest, BadCommandLinesExitTwoWithOneLine) {
  MakeFolder("xfer/ann");
  const std::vector<std::vector<std::string>> lines = {
      {"--frobnicate"},    {"--user"},         {"--user", "Ann"}, {"xfer/ann", "--user", "Ann"},
      {"--user", "", "x"}, {"--jpilot-user="}, {"--list=yes"},    {"--list", "xfer/ann"},
      {"--help=me"},
  };
  for (const auto& args : lines) {
    SCOPED_TRACE(args[0]);
    const Result result = Setup(args);
    EXPECT_EQ(result.status, 2);
    EXPECT_TRUE(IsOneLine(result.err)) << result.err;
    EXPECT_FALSE(fs::exists(home_ / ".local"));
  }
}

// A folder or link that setup would not have made is the user's: reported and left, while the
// other users are set up and Path is written.
TEST_F(SetupTest, WhatIsInTheWayIsReportedAndLeft) {
  for (const char* name : {"a", "b", "c", "d"}) MakeFolder(std::string("xfer/") + name);
  fs::create_directories(Palm() / "Ann" / "backup");
  TempDirWrite(Palm() / "Ann" / "backup" / "mine");
  fs::create_directories(Palm() / "Bob");
  fs::create_directory_symlink(dir_.path() / "elsewhere", Palm() / "Bob" / "backup");
  TempDirWrite(Palm() / "Cid");
  const auto stamps = Stamps(Palm());

  const Result result = Setup({"--user", "Ann", "xfer/a", "--user", "Bob", "xfer/b", "--user",
                               "Cid", "xfer/c", "--user", "Dan", "xfer/d"});
  EXPECT_EQ(result.status, 1);
  for (const char* in_the_way : {"Ann/backup as it is", "Bob/backup as it is", "Cid as it is"})
    EXPECT_NE(result.err.find(in_the_way), std::string::npos) << in_the_way << "\n" << result.err;
  for (const auto& [path, stamp] : stamps) EXPECT_EQ(Stamps(Palm()).at(path), stamp) << path;
  EXPECT_EQ(fs::read_symlink(Palm() / "Bob" / "backup"), dir_.path() / "elsewhere");
  EXPECT_EQ(fs::read_symlink(UserBackup("Dan")), dir_.path() / "xfer/d");
  EXPECT_NE(ListedUsers(result.out).size(), 0u);
  EXPECT_EQ(ListedUsers(Setup({"--list"}).out), Discovered());
}

// --list names what the spooler's discovery finds, in its order: a backup folder or link, the
// subfolder holding Saved_Preferences.PRC, a plain file named backup; not a folder with
// neither, nor a plain file.
TEST_F(SetupTest, ListShowsWhatTheSpoolerWatches) {
  const Result none = Setup({"--list"});
  EXPECT_EQ(none.status, 1);
  EXPECT_TRUE(IsOneLine(none.err)) << none.err;

  const fs::path palm = dir_.path() / "palm";
  fs::create_directories(palm / "Ann" / "backup");
  fs::create_directories(palm / "Bob" / "Old HotSync");
  TempDirWrite(palm / "Bob" / "Old HotSync" / "Saved_Preferences.PRC");
  fs::create_directories(palm / "Cid");
  TempDirWrite(palm / "Cid" / "backup");
  fs::create_directories(palm / "Dan" / "empty");
  TempDirWrite(palm / "Eve");
  fs::create_directory_symlink(palm / "Ann", palm / "Fay");
  WriteHive("REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\3Com\\Palm Desktop\\Core]\n\"Path\"=\"" +
            palm.string() + "/\"\n");

  const Result list = Setup({"--list"});
  EXPECT_EQ(list.status, 0) << list.err;
  const std::vector<User> found = Discovered();
  EXPECT_EQ(found.size(), 4u);
  EXPECT_EQ(ListedUsers(list.out), found) << list.out;
  EXPECT_NE(list.out.find(palm.string() + "/Cid/backup (not a folder)"), std::string::npos);
}

}  // namespace
