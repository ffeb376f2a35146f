// Moving files to the desktop's Trash on real folders: the home trash on the file's own file
// system, the trash at the top of a second file system (a tmpfs mounted for the test where
// mounting is allowed), names taken twice, and the cases where no trash takes the file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using platform::MoveFileToTrashA;

namespace {

// The spaces tell the two forms of the name apart: the entry in files/ keeps them as they are,
// while the Path line of the record has %20 for each one.
constexpr const char* kName = "Scrivonel Spool File.pdb";
constexpr const char* kEncodedName = "Scrivonel%20Spool%20File.pdb";

// The stream is a temporary, so the bytes are written out and the file is closed before this
// returns; callers read the inode and move the file straight afterwards. A file already there is
// replaced.
void Write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// lstat looks at the path itself and not through a link, so a link left in place of a moved file
// would show its own inode. A path that cannot be read gives 0.
ino_t InodeOf(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// The mask drops the file type but keeps the sticky and set-id bits, so a comparison with 0700
// also fails when one of those is set. A missing path gives 0.
unsigned ModeOf(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// With the error code, a folder that is missing or is a plain file yields an empty list instead of
// an exception, which lets tests ask for info/ under a Trash that is no folder. The order of a
// directory listing is unspecified, hence the sort.
std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The lines of a .trashinfo file.
struct TrashInfo {
  std::string header, path, date;
  bool complete = false;  // exactly three lines, each ending in a line feed
};
TrashInfo ReadTrashInfo(const fs::path& file) {
  const std::string text = ReadFileBytes(file.string());
  TrashInfo info;
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Only text ended by a line feed counts as a line, and start stops just past the last one.
  // "a\nb\nc\n" gives three lines and start 6, the text's size; without the final line feed it
  // gives two lines and start 4, so the record is not complete.
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  info.complete = lines.size() == 3 && start == text.size();
  if (lines.size() < 3) return info;
  info.header = lines[0];
  // A search from the end limited to position 0 is a test for a prefix. The text in parentheses
  // can equal no expected path, so a missing key fails the comparison and shows why.
  info.path = lines[1].rfind("Path=", 0) == 0 ? lines[1].substr(5) : "(no Path= line)";
  // An empty date becomes -1 in LocalTimeOf, which is earlier than the time taken before the move,
  // so a missing key fails there.
  info.date = lines[2].rfind("DeletionDate=", 0) == 0 ? lines[2].substr(13) : "";
  return info;
}

// The local time a DeletionDate names; -1 when it is not YYYY-MM-DDThh:mm:ss.
std::time_t LocalTimeOf(const std::string& date) {
  std::tm parts{};
  const char* end = ::strptime(date.c_str(), "%Y-%m-%dT%H:%M:%S", &parts);
  // strptime also takes numbers without their leading zeros, such as "2024-1-5T03:04:05"; the
  // length check turns those away.
  if (end == nullptr || *end != '\0' || date.size() != 19) return -1;
  // A negative value has mktime work out from the zone in force whether summer time applies.
  parts.tm_isdst = -1;
  return std::mktime(&parts);
}

// A zone far from UTC for one scope, so that a date written in UTC is told from local time.
class FarZone {
 public:
  // In a TZ string the sign counts westward, so this zone is 5 hours 30 minutes ahead of UTC. Noon
  // UTC is 17:30 here; a date wrongly written in UTC would read as 19800 seconds too early and
  // fall before the move began. The variable is set by the member's initializer, so tzset already
  // sees it.
  FarZone() : tz_("TZ", "XST-5:30") { tzset(); }
  ~FarZone() { tzset(); }

 private:
  ScopedEnv tz_;
};

// Checks the trash holds the file (the same inode, renamed) under entry with its .trashinfo.
void ExpectTrashed(const fs::path& trash, const std::string& entry, ino_t inode,
                   const std::string& bytes, const std::string& path, std::time_t before) {
  // A rename keeps the inode and a copy gets a new one, so callers must take the inode before the
  // move.
  EXPECT_EQ(inode, InodeOf(trash / "files" / entry)) << "renamed, not copied";
  EXPECT_EQ(bytes, ReadFileBytes((trash / "files" / entry).string()));
  const TrashInfo info = ReadTrashInfo(trash / "info" / (entry + ".trashinfo"));
  EXPECT_TRUE(info.complete);
  EXPECT_EQ("[Trash Info]", info.header);
  EXPECT_EQ(path, info.path);
  // Both the record and std::time count whole seconds, so the two bounds hold even when the move
  // starts and ends within one second.
  const std::time_t when = LocalTimeOf(info.date);
  EXPECT_LE(before, when) << info.date;
  EXPECT_GE(std::time(nullptr), when) << info.date;
}

// Gives each test a fresh home inside its temporary folder, with XDG_DATA_HOME unset, so the
// default trash is home/.local/share/Trash and the real user's trash stays out of it. tmp_ has to
// be declared before home_, whose initializer uses its path.
class Trash : public ::testing::Test {
 protected:
  Trash() : home_("HOME", (tmp_.path() / "home").c_str()), data_("XDG_DATA_HOME", nullptr) {
    fs::create_directories(tmp_.path() / "home");
  }

  TempDir tmp_;
  ScopedEnv home_;
  ScopedEnv data_;
  FarZone zone_;
};

TEST_F(Trash, AFileOnTheHomeFileSystemGoesToTheHomeTrash) {
  const fs::path home_trash = tmp_.path() / "home" / ".local" / "share" / "Trash";
  // Only an absolute XDG_DATA_HOME moves the trash; a relative one is ignored and the home trash
  // is expected, as when it is unset.
  struct Case {
    const char* what;
    const char* data_home;  // XDG_DATA_HOME, relative to tmp_ when it does not start with '/'
    bool absolute_data_home;
    fs::path trash;
    bool relative_call;  // the file named relative to the current folder
  } cases[] = {
      {"XDG_DATA_HOME unset", nullptr, false, home_trash, false},
      {"XDG_DATA_HOME absolute", "data", true, tmp_.path() / "data" / "Trash", false},
      {"XDG_DATA_HOME relative", "data", false, home_trash, false},
      {"a relative file path", nullptr, false, home_trash, true},
  };
  // A space, a percent sign, a two-byte UTF-8 letter and a byte that is not valid UTF-8: the path
  // must be encoded byte by byte, giving %20, %25, %C3%A9 and %FF, with the slashes left as they
  // are.
  const fs::path folder = tmp_.path() / "a b%c" / "\xc3\xa9\xff";
  const std::string encoded_folder = tmp_.path().string() + "/a%20b%25c/%C3%A9%FF";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string data = c.data_home == nullptr ? ""
                             : c.absolute_data_home ? (tmp_.path() / c.data_home).string()
                                                    : c.data_home;
    ScopedEnv data_home("XDG_DATA_HOME", c.data_home == nullptr ? nullptr : data.c_str());
    // Three of the cases share the home trash. Clearing it frees the plain name for the next file
    // and makes the mode checks below look at folders created by this very call.
    fs::remove_all(c.trash);
    Write(folder / kName, c.what);
    const ino_t inode = InodeOf(folder / kName);
    const std::time_t before = std::time(nullptr);
    {
      // The current folder changes for the move alone. The relative name starts below it, yet the
      // record is still expected to hold the absolute path.
      CurrentDirectory in(tmp_.path() / "a b%c");
      const std::string path =
          c.relative_call ? "\xc3\xa9\xff/" + std::string(kName) : (folder / kName).string();
      ASSERT_TRUE(MoveFileToTrashA(path.c_str()));
    }
    EXPECT_FALSE(fs::exists(folder / kName));
    EXPECT_EQ(std::vector<std::string>{kName}, Names(c.trash / "files"));
    ExpectTrashed(c.trash, kName, inode, c.what, encoded_folder + "/" + kEncodedName, before);
    for (const fs::path& made : {c.trash, c.trash / "files", c.trash / "info"}) {
      EXPECT_EQ(0700u, ModeOf(made)) << made;
    }
  }
}

// A name already taken in files/ or info/, by an entry of the trash or by a stray file or
// record, is never overwritten: the next free name is taken, and no record is left unpaired.
TEST_F(Trash, FilesOfOneNameGetDistinctNames) {
  const fs::path trash = tmp_.path() / "home" / ".local" / "share" / "Trash";
  // The strays each block one half of a pair: .3 is taken only in files/ and .4 only in info/.
  Write(trash / "files" / (std::string(kName) + ".3"), "stray file");
  Write(trash / "info" / (std::string(kName) + ".4.trashinfo"), "stray record");
  const std::time_t before = std::time(nullptr);
  const struct {
    const char* user;
    std::string entry;
  } trashed[] = {
      {"ann", kName}, {"bob", std::string(kName) + ".2"}, {"cy", std::string(kName) + ".5"}};
  for (const auto& t : trashed) {
    const fs::path file = tmp_.path() / t.user / kName;
    Write(file, t.user);
    const ino_t inode = InodeOf(file);
    ASSERT_TRUE(MoveFileToTrashA(file.c_str())) << t.user;
    ExpectTrashed(trash, t.entry, inode, t.user,
                  tmp_.path().string() + "/" + t.user + "/" + kEncodedName, before);
  }
  EXPECT_EQ("stray file", ReadFileBytes((trash / "files" / (std::string(kName) + ".3")).string()));
  EXPECT_EQ("stray record",
            ReadFileBytes((trash / "info" / (std::string(kName) + ".4.trashinfo")).string()));
  // Passing over .3 must leave no record behind for a file that belongs to no trashed entry.
  EXPECT_FALSE(fs::exists(trash / "info" / (std::string(kName) + ".3.trashinfo")));
  // Three trashed files and one stray make four in each folder.
  EXPECT_EQ(4u, Names(trash / "files").size());
  EXPECT_EQ(4u, Names(trash / "info").size());
}

TEST_F(Trash, NoTrashOnTheHomeFileSystemLeavesTheFileWhereItWas) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& trash)> block;
  } cases[] = {
      {"the trash is a plain file", [](const fs::path& trash) { Write(trash, "x"); }},
      {"its files/ is a plain file", [](const fs::path& trash) { Write(trash / "files", "x"); }},
      {"its info/ is a plain file", [](const fs::path& trash) { Write(trash / "info", "x"); }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new data folder for each case keeps one case's obstacle out of the next.
    const fs::path data = tmp_.path() / ("data" + std::to_string(++n));
    ScopedEnv data_home("XDG_DATA_HOME", data.c_str());
    c.block(data / "Trash");
    const fs::path file = tmp_.path() / "ann" / kName;
    Write(file, "job");
    EXPECT_FALSE(MoveFileToTrashA(file.c_str()));
    EXPECT_EQ("job", ReadFileBytes(file.string()));
    // This tells most where files/ is the obstacle, since info/ can still be created there and a
    // record written before the failed move would remain. In the other two cases info/ is no
    // folder and the list is empty anyway.
    EXPECT_TRUE(Names(data / "Trash" / "info").empty()) << "a record left unpaired";
  }
  // A file that does not exist fails as well, and must not leave a record in the default home
  // trash, which is in force again once the loop's variable is gone.
  EXPECT_FALSE(MoveFileToTrashA((tmp_.path() / "absent.pdb").c_str()));
  EXPECT_TRUE(Names(tmp_.path() / "home" / ".local" / "share" / "Trash" / "info").empty());
}

// A tmpfs mounted over a folder for one scope: a second file system beside the home's.
class SecondFileSystem {
 public:
  explicit SecondFileSystem(const fs::path& at) : at_(at) {
    fs::create_directories(at);
    // Mounting needs privileges that a test run may lack, so a failure is kept as text for the
    // test to skip on instead of being thrown.
    if (::mount("trash-test", at.c_str(), "tmpfs", 0, "size=4m,mode=755") != 0) {
      error_ = std::strerror(errno);
    }
  }
  ~SecondFileSystem() {
    // Unmounts only what was mounted. MNT_DETACH takes the mount out of the tree at once even if
    // something still uses it. As a local of the test body this goes before the fixture's
    // temporary folder does.
    if (error_.empty()) ::umount2(at_.c_str(), MNT_DETACH);
  }
  // A copy would unmount the same folder a second time.
  SecondFileSystem(const SecondFileSystem&) = delete;
  SecondFileSystem& operator=(const SecondFileSystem&) = delete;
  // Empty when it is mounted.
  const std::string& error() const { return error_; }

 private:
  fs::path at_;
  std::string error_;
};

// A macro because GTEST_SKIP returns from the function it stands in: from a helper it would leave
// only the helper and the test would go on.
#define MOUNT_OR_SKIP(mount)                                                        \
  if (!(mount).error().empty()) {                                                   \
    GTEST_SKIP() << "no second file system: mounting a tmpfs is not allowed here (" \
                 << (mount).error() << ")";                                         \
  }

TEST_F(Trash, AFileOnAnotherFileSystemGoesToTheTrashAtItsTop) {
  const std::string uid = std::to_string(::getuid());
  // The shared .Trash is used, with a folder named by user id inside it, only when it is a real
  // folder with the sticky bit; otherwise the user's own .Trash-UID at the top is expected.
  struct Case {
    const char* what;
    std::function<void(const fs::path& top)> prepare;
    std::string trash;  // relative to the top
    bool through_link;  // the file named through a link on the home's file system
  } cases[] = {
      {"no .Trash", [](const fs::path&) {}, ".Trash-" + uid, false},
      {"a sticky .Trash",
       [](const fs::path& top) {
         fs::create_directory(top / ".Trash");
         // Set separately because create_directory is subject to the umask, while this gives
         // exactly the mode named.
         fs::permissions(top / ".Trash", fs::perms::all | fs::perms::sticky_bit);
       },
       ".Trash/" + uid, false},
      {"a .Trash without the sticky bit",
       [](const fs::path& top) {
         fs::create_directory(top / ".Trash");
         fs::permissions(top / ".Trash", fs::perms::all);
       },
       ".Trash-" + uid, false},
      {"a .Trash that links to a sticky folder",
       [](const fs::path& top) {
         fs::create_directory(top / "shared");
         // The link's target would pass the sticky check, so this case fails unless the link
         // itself is examined.
         fs::permissions(top / "shared", fs::perms::all | fs::perms::sticky_bit);
         fs::create_directory_symlink("shared", top / ".Trash");
       },
       ".Trash-" + uid, false},
      {"the file named through a link", [](const fs::path&) {}, ".Trash-" + uid, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path top = tmp_.path() / ("mount" + std::to_string(++n));
    SecondFileSystem mounted(top);
    MOUNT_OR_SKIP(mounted);
    c.prepare(top);
    const fs::path file = top / "palm" / "Ann" / "backup" / kName;
    Write(file, c.what);
    const ino_t inode = InodeOf(file);
    fs::create_directory_symlink(top / "palm", tmp_.path() / ("link" + std::to_string(n)));
    const fs::path named =
        c.through_link ? tmp_.path() / ("link" + std::to_string(n)) / "Ann" / "backup" / kName
                       : file;
    const std::time_t before = std::time(nullptr);
    ASSERT_TRUE(MoveFileToTrashA(named.c_str()));
    EXPECT_FALSE(fs::exists(file));
    // At the top of a file system the recorded path is relative to that top, unlike the absolute
    // one in the home trash. It is the same when the file is named through the link, so the link
    // must be resolved first.
    ExpectTrashed(top / c.trash, kName, inode, c.what,
                  std::string("palm/Ann/backup/") + kEncodedName, before);
    EXPECT_EQ(0700u, ModeOf(top / c.trash));
    EXPECT_FALSE(fs::exists(tmp_.path() / "home" / ".local" / "share" / "Trash"));
  }
}

TEST_F(Trash, NoTrashOnAnotherFileSystemLeavesTheFileWhereItWas) {
  const std::string uid = std::to_string(::getuid());
  struct Case {
    const char* what;
    std::function<void(const fs::path& top)> prepare;
  } cases[] = {
      {"its .Trash-UID is a link to a folder",
       [&](const fs::path& top) {
         fs::create_directory(top / "elsewhere");
         fs::create_directory_symlink("elsewhere", top / (".Trash-" + uid));
       }},
      {"its .Trash-UID is a plain file",
       [&](const fs::path& top) { Write(top / (".Trash-" + uid), "x"); }},
      {"its .Trash-UID belongs to another user",
       [&](const fs::path& top) {
         fs::create_directory(top / (".Trash-" + uid));
         ASSERT_EQ(0, ::chown((top / (".Trash-" + uid)).c_str(), ::getuid() + 1, ::getgid()));
       }},
      // A trash whose files/ lies on yet another file system takes nothing: never a copy.
      {"its files/ links to the home's file system",
       [&](const fs::path& top) {
         fs::create_directories(top / (".Trash-" + uid));
         // Owner and mode are made right here, so the link at files/ is the only thing that can
         // turn the file away.
         fs::permissions(top / (".Trash-" + uid), fs::perms::owner_all);
         // The parent of the mount point is the test's temporary folder, which is on the home's
         // side. A rename from the tmpfs into it cannot work across file systems, and the check on
         // this folder below shows that no copy was made instead.
         fs::create_directories(top.parent_path() / "files-elsewhere");
         fs::create_directory_symlink(top.parent_path() / "files-elsewhere",
                                      top / (".Trash-" + uid) / "files");
       }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path top = tmp_.path() / ("mount" + std::to_string(++n));
    SecondFileSystem mounted(top);
    MOUNT_OR_SKIP(mounted);
    c.prepare(top);
    const fs::path file = top / "palm" / kName;
    Write(file, "job");
    EXPECT_FALSE(MoveFileToTrashA(file.c_str()));
    EXPECT_EQ("job", ReadFileBytes(file.string()));
    // Where .Trash-UID is a link, this path leads through it, so a record written into the linked
    // folder would be found too.
    EXPECT_TRUE(Names(top / (".Trash-" + uid) / "info").empty()) << "a record left unpaired";
    EXPECT_TRUE(Names(tmp_.path() / "files-elsewhere").empty());
    EXPECT_FALSE(fs::exists(tmp_.path() / "home" / ".local" / "share" / "Trash"));
  }
}

}  // namespace
