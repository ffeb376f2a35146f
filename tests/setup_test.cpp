// scrivonel-setup run as a program on real folder trees: J-Pilot's layout, pilot-xfer folders,
// hives that hold other keys, and things in its way. What it sets up is then found by the
// spooler's own discovery code.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QProcess>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "monitor/user_discovery.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/test_hooks.h"
#include "tests/support/program_run.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using Result = ProgramResult;

// Changes to the program's environment: a value, or none to unset the variable.
using EnvChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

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

// An entry as lstat sees it: inode, size and the change and modification times.
std::string Stamp(const fs::path& path) {
  struct stat info {};
  ::lstat(path.c_str(), &info);
  char text[160];
  std::snprintf(text, sizeof text, "%lu %ld %ld.%09ld %ld.%09ld",
                static_cast<unsigned long>(info.st_ino), static_cast<long>(info.st_size),
                static_cast<long>(info.st_mtim.tv_sec), info.st_mtim.tv_nsec,
                static_cast<long>(info.st_ctim.tv_sec), info.st_ctim.tv_nsec);
  return text;
}

// Every entry under root with its stamp.
std::map<std::string, std::string> Stamps(const fs::path& root) {
  std::map<std::string, std::string> stamps;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    stamps[entry.path().string()] = Stamp(entry.path());
  return stamps;
}

// Every entry under root with its kind and, for a link, its text: what a run made or removed,
// without the times that making and removing something inside a folder changes.
std::map<std::string, std::string> Entries(const fs::path& root) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string path = entry.path().string();
    if (entry.is_symlink()) {
      entries[path] = "link to " + fs::read_symlink(entry.path()).string();
    } else {
      entries[path] = entry.is_directory() ? "folder" : Stamp(entry.path());
    }
  }
  return entries;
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

  // The program with a home of its own and no XDG folders set, from the test's folder; then
  // the changes. A program given runs instead of the build's.
  Result Setup(const std::vector<std::string>& args, const EnvChanges& changes = {},
               const fs::path& program = {}) const {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "XDG_DATA_HOME",
                             "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS"})
      env.remove(name);
    env.insert("HOME", QString::fromStdString(home_.string()));
    env.insert("SCRIVONEL_REGISTRY", QString::fromStdString(hive_.string()));
    for (const auto& [name, value] : changes) {
      if (value) {
        env.insert(QString::fromStdString(name), QString::fromStdString(*value));
      } else {
        env.remove(QString::fromStdString(name));
      }
    }
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(QString::fromStdString(dir_.path().string()));
    return RunToEnd(process,
                    program.empty() ? QString::fromStdString(SetupProgram().string())
                                    : QString::fromStdString(program.string()),
                    args, 60000);
  }

  static fs::path SetupProgram() {
    return fs::canonical(QCoreApplication::applicationDirPath().toStdString() +
                         "/../scrivonel-setup");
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

  void WriteHive(const std::string& text) const { WriteBytes(hive_, text); }

  static void WriteBytes(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::FILE* out = std::fopen(file.c_str(), "wb");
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
      // Names that a list would show over two lines, that read as an option, or that show
      // nothing; a folder's own name is checked as a name given.
      {"--user", "Ann\nSmith", "xfer/ann"},
      {"--user", "Ann\r", "xfer/ann"},
      {"--user", "tab\there", "xfer/ann"},
      {"--user", "bell\x07", "xfer/ann"},
      {"--user", "del\x7f", "xfer/ann"},
      {"--user", "-Ann", "xfer/ann"},
      {"--user", "--", "xfer/ann"},
      {"--user", " ", "xfer/ann"},
      {"--user", "   ", "xfer/ann"},
      {"xfer/-dash"},
      {"xfer/two\nlines"},
      {"xfer/ "},
      {"--remove", "Ann\nSmith"},
      {"--remove", "-Ann"},
      {"--remove", "Ann"},  // no Palm Desktop folder in the hive
  };
  for (const char* odd : {"xfer/-dash", "xfer/two\nlines", "xfer/ "}) MakeFolder(odd);
  for (const auto& args : lines) {
    SCOPED_TRACE(args.empty() ? "(none)" : args.size() > 1 ? args[1] : args.back());
    const Result result = Setup(args);
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(IsOneLine(result.err)) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_FALSE(fs::exists(home_ / ".local"));
    EXPECT_FALSE(fs::exists(hive_));
  }
  EXPECT_FALSE(fs::exists(dir_.path() / "escape"));
  EXPECT_EQ(Setup({"--user", std::string(49, 'n'), "xfer/ann"}).status, 0);
  // Letters beyond ASCII are letters; a blank inside a name is a blank.
  for (const std::string name : {"Zoë Müller", " Ann Smith ", "Ann-"}) {
    const Result result = Setup({"--user", name, "xfer/ann"});
    EXPECT_EQ(result.status, 0) << name << ": " << result.err;
    EXPECT_TRUE(fs::is_symlink(UserBackup(name))) << name;
  }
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

// A name made by hand that holds a line feed or another control byte is listed on one line,
// its bytes written as escapes.
TEST_F(SetupTest, ListShowsEveryUserOnOneLine) {
  const fs::path palm = dir_.path() / "palm";
  fs::create_directories(palm / "Ann\nSmith" / "backup");
  fs::create_directories(palm / "Bob\x01" / "backup");
  WriteHive("REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\3Com\\Palm Desktop\\Core]\n\"Path\"=\"" +
            palm.string() + "\"\n");
  const Result list = Setup({"--list"});
  EXPECT_EQ(list.status, 0) << list.err;
  std::vector<std::string> names;
  for (const User& user : ListedUsers(list.out)) names.push_back(user.name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Ann\\nSmith", "Bob\\x01"})) << list.out;
  EXPECT_EQ(std::count(list.out.begin(), list.out.end(), '\n'), 3) << list.out;
}

// Relative XDG folders are ignored, as the XDG base-directory rules say: the Palm Desktop folder
// and the hive go below HOME, never below the current folder. Without an absolute HOME nothing
// is made anywhere.
TEST_F(SetupTest, XdgFoldersAndHomeFollowTheBaseDirectoryRules) {
  MakeFolder("xfer/ann");
  const std::string data = (dir_.path() / "data").string();
  const std::string config = (dir_.path() / "config-home").string();
  struct Case {
    const char* label;
    EnvChanges env;
    int status;
    std::string palm;  // empty: none anywhere
    std::string hive;
  };
  const std::string home_palm = Palm().string();
  const std::string home_hive = (home_ / ".config/scrivonel/registry.reg").string();
  const std::vector<Case> cases = {
      {"RelativeDataHome", {{"XDG_DATA_HOME", "rel/data"}}, 0, home_palm, hive_.string()},
      {"DataHome", {{"XDG_DATA_HOME", data}}, 0, data + "/scrivonel/Palm", hive_.string()},
      {"RelativeConfigHome",
       {{"XDG_CONFIG_HOME", "rel/config"}, {"SCRIVONEL_REGISTRY", std::nullopt}},
       0,
       home_palm,
       home_hive},
      {"ConfigHome",
       {{"XDG_CONFIG_HOME", config}, {"SCRIVONEL_REGISTRY", std::nullopt}},
       0,
       home_palm,
       config + "/scrivonel/registry.reg"},
      {"NoHome", {{"HOME", std::nullopt}}, 1, "", ""},
      {"EmptyHome", {{"HOME", ""}}, 1, "", ""},
      {"RelativeHome", {{"HOME", "home"}, {"XDG_DATA_HOME", data}}, 1, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Result result = Setup({"xfer/ann"}, c.env);
    EXPECT_EQ(result.status, c.status) << result.err;
    EXPECT_FALSE(fs::exists(dir_.path() / "rel"));
    if (c.palm.empty()) {
      EXPECT_TRUE(IsOneLine(result.err)) << result.err;
      EXPECT_NE(result.err.find("HOME"), std::string::npos) << result.err;
      EXPECT_FALSE(fs::exists(home_ / ".local"));
      EXPECT_FALSE(fs::exists(data));
      EXPECT_FALSE(fs::exists(hive_));
      continue;
    }
    EXPECT_TRUE(fs::is_symlink(fs::path(c.palm) / "ann/backup"));
    EXPECT_NE(ReadFileBytes(c.hive).find(c.palm), std::string::npos) << c.hive;
    for (const fs::path& made :
         {fs::path(data), fs::path(config), home_ / ".local", home_ / ".config", hive_})
      fs::remove_all(made);
  }
  for (const char* mode : {"--list", "--remove"}) {
    std::vector<std::string> args = {mode};
    if (args[0] == "--remove") args.push_back("Ann");
    const Result result =
        Setup(args, {{"HOME", std::nullopt}, {"SCRIVONEL_REGISTRY", std::nullopt}});
    EXPECT_EQ(result.status, 1) << mode;
    EXPECT_NE(result.err.find("HOME is not set"), std::string::npos) << result.err;
  }
}

// A home reached through a link and by its real path is one home; a link to the dated folder
// that J-Pilot's backup names today is not J-Pilot's backup, which moves on at the next backup.
TEST_F(SetupTest, LinksAreComparedByWhereTheyLead) {
  MakeJPilotBackup();
  MakeFolder("xfer/ann");
  fs::create_directory_symlink(home_, dir_.path() / "home-link");
  fs::create_directory_symlink(dir_.path() / "xfer", dir_.path() / "xfer-link");
  const Result first = Setup({"xfer-link/ann"}, {{"HOME", (dir_.path() / "home-link").string()}});
  ASSERT_EQ(first.status, 0) << first.err;
  const auto stamps = Stamps(dir_.path());
  const Result again = Setup({"xfer/ann"});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out.rfind("nothing to change\n", 0), 0u) << again.out;
  EXPECT_EQ(Stamps(dir_.path()), stamps);

  const fs::path palm = dir_.path() / "home-link/.local/share/scrivonel/Palm";
  const fs::path link = palm / LoginName() / "backup";
  fs::remove(link);
  fs::create_directory_symlink(home_ / ".jpilot/backup_2024-05-01", link);
  const Result dated = Setup({});
  EXPECT_EQ(dated.status, 1);
  EXPECT_NE(dated.err.find("already watches " + (home_ / ".jpilot/backup_2024-05-01").string()),
            std::string::npos)
      << dated.err;
  EXPECT_EQ(fs::read_symlink(link), home_ / ".jpilot/backup_2024-05-01");
  ASSERT_EQ(Setup({"--replace"}).status, 0);
  EXPECT_EQ(fs::read_symlink(link), home_ / ".jpilot/backup");
}

// A user whose backup link leads elsewhere keeps it unless --replace is given; what is not a
// link (a Palm Desktop user's own folder, a file) is never replaced.
TEST_F(SetupTest, AUserWhoPointsElsewhereIsRepointedOnlyWithReplace) {
  MakeFolder("xfer/a");
  MakeFolder("xfer/b");
  ASSERT_EQ(Setup({"--user", "Ann", "xfer/a"}).status, 0);
  fs::create_directories(Palm() / "Bob" / "backup");
  TempDirWrite(Palm() / "Bob" / "backup" / "mine");
  fs::create_directories(Palm() / "Cid");
  TempDirWrite(Palm() / "Cid" / "backup");
  struct Case {
    const char* user;
    bool replace;
    int status;
    const char* says;
  };
  for (const Case& c :
       {Case{"Ann", false, 1, "user 'Ann' already watches "},
        Case{"Bob", true, 1, "Bob/backup as it is"}, Case{"Cid", true, 1, "Cid/backup as it is"}}) {
    SCOPED_TRACE(c.user);
    const auto stamps = Stamps(dir_.path());
    std::vector<std::string> args = {"--user", c.user, "xfer/b"};
    if (c.replace) args.insert(args.begin(), "--replace");
    const Result result = Setup(args);
    EXPECT_EQ(result.status, c.status);
    EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
    EXPECT_EQ(Stamps(dir_.path()), stamps);
  }
  const Result replaced = Setup({"--replace", "--user", "Ann", "xfer/b"});
  EXPECT_EQ(replaced.status, 0) << replaced.err;
  EXPECT_EQ(fs::read_symlink(UserBackup("Ann")), dir_.path() / "xfer/b");
  EXPECT_TRUE(fs::exists(dir_.path() / "xfer/a/AddressDB.pdb"));
  const std::vector<User> found = Discovered();
  EXPECT_NE(std::find(found.begin(), found.end(), User{"Ann", UserBackup("Ann")}), found.end());
}

// --remove takes away the link and the folder that set-up makes and nothing else: never the
// backups the link names, never a folder holding anything more or a backup that is no link.
TEST_F(SetupTest, RemoveTakesOnlyWhatSetupMade) {
  MakeFolder("xfer/a");
  MakeFolder("xfer/b");
  ASSERT_EQ(Setup({"--user", "Ann", "xfer/a", "--user", "Bob", "xfer/b"}).status, 0);
  fs::create_directories(Palm() / "Cid");
  fs::create_directory_symlink(dir_.path() / "xfer/b", Palm() / "Cid" / "backup");
  TempDirWrite(Palm() / "Cid" / "notes");
  fs::create_directories(Palm() / "Dan" / "backup");
  TempDirWrite(Palm() / "Dan" / "backup" / "AddressDB.pdb");
  fs::create_directory_symlink(Palm() / "Bob", Palm() / "Eve");
  for (const char* user : {"Cid", "Dan", "Eve", "Nobody"}) {
    SCOPED_TRACE(user);
    const auto stamps = Stamps(dir_.path());
    const Result result = Setup({"--remove", user});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(IsOneLine(result.err)) << result.err;
    EXPECT_NE(result.err.find(user), std::string::npos) << result.err;
    EXPECT_EQ(Stamps(dir_.path()), stamps);
  }
  const Result removed = Setup({"--remove", "Ann"});
  EXPECT_EQ(removed.status, 0) << removed.err;
  EXPECT_FALSE(fs::exists(fs::symlink_status(Palm() / "Ann")));
  EXPECT_TRUE(fs::exists(dir_.path() / "xfer/a/AddressDB.pdb"));
  const std::vector<User> found = Discovered();
  EXPECT_EQ(std::count(found.begin(), found.end(), User{"Ann", UserBackup("Ann")}), 0);
  EXPECT_EQ(ListedUsers(removed.out), found);
  EXPECT_EQ(Setup({"--remove", "Ann"}).status, 1);
}

// A step that fails names its path and the system's reason, and takes back everything the run
// made, while what was there before stays as it was.
TEST_F(SetupTest, AFailedRunTakesBackWhatItMade) {
  MakeFolder("xfer/ann");
  TempDirWrite(dir_.path() / "plain");
  fs::create_directories(dir_.path() / "hive-folder");
  struct Case {
    const char* label;
    fs::path hive;
    bool palm_before;  // a Palm Desktop folder with a user of its own before the run
    std::string says;
  };
  const std::vector<Case> cases = {
      {"HiveIsAFolder", dir_.path() / "hive-folder", false,
       "cannot write Path into the settings hive " + (dir_.path() / "hive-folder").string() +
           ": Is a directory"},
      {"HiveFolderIsAFile", dir_.path() / "plain/registry.reg", false,
       "cannot write Path into the settings hive " + (dir_.path() / "plain/registry.reg").string() +
           ": cannot make " + (dir_.path() / "plain").string() + ": Not a directory"},
      {"PalmThere", dir_.path() / "hive-folder", true, ": Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.palm_before) fs::create_directories(Palm() / "Old" / "backup");
    const auto entries = Entries(dir_.path());
    const Result result = Setup({"xfer/ann"}, {{"SCRIVONEL_REGISTRY", c.hive.string()}});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
    EXPECT_NE(result.out.find("removed " + UserBackup("ann") + " again"), std::string::npos)
        << result.out;
    EXPECT_EQ(Entries(dir_.path()), entries);
    EXPECT_EQ(fs::exists(home_ / ".local"), c.palm_before);
  }
}

// The autostart entry: where the XDG rules put it, valid for desktop-file-validate, starting
// the spooler that sits beside set-up, and removed again only by the marker it carries.
class SetupAutostartTest : public SetupTest {
 protected:
  fs::path Entry() const { return home_ / ".config/autostart/scrivonel-spooler.desktop"; }

  static Result Validate(const fs::path& entry) {
    QProcess process;
    return RunToEnd(process, "desktop-file-validate", {entry.string()}, 30000);
  }

  // The line of text that begins with key and '='; empty when none.
  static std::string Line(const std::string& text, const std::string& key) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
      if (line.rfind(key + "=", 0) == 0) return line;
    return {};
  }
};

TEST_F(SetupAutostartTest, TheEntryStartsTheSpoolerBesideSetupUntilRemoved) {
  const Result made = Setup({"--autostart"});
  ASSERT_EQ(made.status, 0) << made.err;
  const std::string text = ReadFileBytes(Entry());
  const fs::path spooler = SetupProgram().parent_path() / "scrivonel-spooler";
  EXPECT_EQ(Line(text, "Exec"), "Exec=" + spooler.string());
  EXPECT_EQ(Line(text, "TryExec"), "TryExec=" + spooler.string());
  EXPECT_EQ(Line(text, "X-Scrivonel-Autostart"), "X-Scrivonel-Autostart=true");
  const Result valid = Validate(Entry());
  EXPECT_EQ(valid.status, 0) << valid.out << valid.err;
  EXPECT_EQ(valid.out + valid.err, "");

  const auto stamps = Stamps(home_);
  const Result again = Setup({"--autostart"});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out.rfind("nothing to change", 0), 0u) << again.out;
  EXPECT_EQ(Stamps(home_), stamps);

  EXPECT_EQ(Setup({"--no-autostart"}).status, 0);
  EXPECT_FALSE(fs::exists(Entry()));
  const Result none = Setup({"--no-autostart"});
  EXPECT_EQ(none.status, 0) << none.err;
  EXPECT_EQ(none.out.rfind("nothing to change", 0), 0u) << none.out;
}

TEST_F(SetupAutostartTest, TheEntryGoesWhereTheXdgRulesSay) {
  const fs::path config = dir_.path() / "config-home";
  const fs::path at_home = Entry();
  const fs::path at_config = config / "autostart/scrivonel-spooler.desktop";
  struct Case {
    const char* label;
    std::optional<std::string> config_home;
    fs::path entry;
  };
  for (const Case& c : {Case{"Unset", std::nullopt, at_home}, Case{"Relative", "rel", at_home},
                        Case{"Absolute", config.string(), at_config}}) {
    SCOPED_TRACE(c.label);
    const EnvChanges env = {{"XDG_CONFIG_HOME", c.config_home}};
    ASSERT_EQ(Setup({"--autostart"}, env).status, 0);
    EXPECT_TRUE(fs::is_regular_file(c.entry));
    EXPECT_FALSE(fs::exists(dir_.path() / "rel"));
    ASSERT_EQ(Setup({"--no-autostart"}, env).status, 0);
    EXPECT_FALSE(fs::exists(c.entry));
  }
  const Result no_home = Setup({"--autostart"}, {{"HOME", std::nullopt}});
  EXPECT_EQ(no_home.status, 1);
  EXPECT_TRUE(IsOneLine(no_home.err)) << no_home.err;
}

// What is at the entry's place without the marker (a copy of the menu's desktop entry, as an
// older recipe made, or a folder) is the user's: neither replaced nor removed.
TEST_F(SetupAutostartTest, AnEntrySetupDidNotWriteIsLeft) {
  const std::string copy =
      "[Desktop Entry]\nType=Application\nName=Scrivonel Spooler\nExec=scrivonel-spooler\n"
      "X-Scrivonel-Autostart=false\n\n[Desktop Action setup]\nX-Scrivonel-Autostart=true\n";
  fs::create_directories(Entry().parent_path());
  for (const bool folder : {false, true}) {
    SCOPED_TRACE(folder ? "folder" : "copy");
    if (folder) {
      fs::remove(Entry());
      fs::create_directories(Entry() / "inside");
    } else {
      WriteBytes(Entry(), copy);
    }
    const auto stamps = Stamps(home_);
    for (const char* mode : {"--autostart", "--no-autostart"}) {
      const Result result = Setup({mode});
      EXPECT_EQ(result.status, 1) << mode;
      EXPECT_TRUE(IsOneLine(result.err)) << result.err;
      EXPECT_NE(result.err.find(Entry().string() + " as it is"), std::string::npos) << result.err;
      EXPECT_EQ(Stamps(home_), stamps) << mode;
    }
  }
}

// A spooler installed where the path holds blanks and shell characters is quoted as the desktop
// entry rules ask (and '$' escaped twice, once for the quotes and once for the string); one
// that is not there is an error naming it.
TEST_F(SetupAutostartTest, TheSpoolersPathIsQuotedForExec) {
  const fs::path bin = fs::canonical(dir_.path()) / "My $Tools & more" / "bin";
  fs::create_directories(bin);
  fs::copy_file(SetupProgram(), bin / "scrivonel-setup");
  const Result missing = Setup({"--autostart"}, {}, bin / "scrivonel-setup");
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find((bin / "scrivonel-spooler").string() + ": No such file or directory"),
            std::string::npos)
      << missing.err;
  EXPECT_FALSE(fs::exists(home_ / ".config"));

  TempDirWrite(bin / "scrivonel-spooler");
  fs::permissions(bin / "scrivonel-spooler", fs::perms::owner_all);
  ASSERT_EQ(Setup({"--autostart"}, {}, bin / "scrivonel-setup").status, 0);
  const std::string text = ReadFileBytes(Entry());
  EXPECT_EQ(Line(text, "Exec"), "Exec=\"" + fs::canonical(dir_.path()).string() +
                                    "/My \\\\$Tools & more/bin/scrivonel-spooler\"");
  EXPECT_EQ(Line(text, "TryExec"), "TryExec=" + (bin / "scrivonel-spooler").string());
  const Result valid = Validate(Entry());
  EXPECT_EQ(valid.status, 0) << valid.out << valid.err;
}

}  // namespace
