// Directory searches, opening files with the writer test, file times, full path names, change
// notifications and the poll, on real folders in a temporary tree.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/test_hooks.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using namespace platform;

namespace {

// One entry of a search, copied out because the single WIN32_FIND_DATAA is filled again for each
// entry.
struct Found {
  std::string name;
  bool folder;
};

// Runs a whole search and returns its entries in the order reported. A pattern that finds nothing
// gives an empty vector, and then there is no handle to close.
std::vector<Found> Search(const std::string& pattern) {
  std::vector<Found> found;
  WIN32_FIND_DATAA data;
  HANDLE search = FindFirstFileA(pattern.c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) return found;
  // FindFirstFileA has already filled data with the first entry, so it is stored before the next
  // one is asked for.
  do {
    found.push_back({data.cFileName, (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
  } while (FindNextFileA(search, &data));
  EXPECT_TRUE(FindClose(search));
  return found;
}

// Creates the file, or empties an existing one, and writes bytes. The stream is a temporary, so
// the file is closed again when the statement ends and a poll right after sees the finished
// change.
void Touch(const std::string& path, const std::string& bytes = "x") {
  std::ofstream(path, std::ios::binary) << bytes;
}

// OPEN_EXISTING means a missing file is an error and is not created. A share of 0 or
// FILE_SHARE_READ does not admit writers, which is what brings in the writer test.
HANDLE OpenForReading(const std::string& path, DWORD share) {
  return CreateFileA(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

TEST(DirectorySearch, ListsInReaddirOrderWithDotsAndLinkedFolders) {
  TempDir tmp;
  fs::path root = tmp.path();
  fs::create_directory(root / "folder");
  Touch((root / "file").string());
  fs::create_directory_symlink("folder", root / "link-to-folder");
  fs::create_symlink("file", root / "link-to-file");
  fs::create_symlink("nowhere", root / "broken-link");

  // directory_iterator reads in readdir order too, but leaves out the dot entries.
  std::vector<std::string> listed;
  for (const auto& entry : fs::directory_iterator(root)) {
    listed.push_back(entry.path().filename().string());
  }
  std::vector<std::string> found_without_dots;
  std::map<std::string, bool> folder_bit;
  // The dot entries stay out of the order comparison but go into the map, so their folder bit is
  // still checked.
  for (const Found& f : Search((root / "*").string())) {
    if (f.name != "." && f.name != "..") found_without_dots.push_back(f.name);
    folder_bit[f.name] = f.folder;
  }
  EXPECT_EQ(listed, found_without_dots);
  // The map is compared whole, so a missing or extra name fails too. A link has the folder bit of
  // what it leads to, and one that leads nowhere is still listed, without the bit.
  std::map<std::string, bool> expected_bits = {{".", true},
                                               {"..", true},
                                               {"folder", true},
                                               {"file", false},
                                               {"link-to-folder", true},
                                               {"link-to-file", false},
                                               {"broken-link", false}};
  EXPECT_EQ(expected_bits, folder_bit);
}

// Without a wildcard the search yields at most one entry, under the name asked for: "linked" is
// reported as "linked", not as its target "backup", and a trailing slash is not part of the name.
TEST(DirectorySearch, ExactPathFindsOneEntry) {
  TempDir tmp;
  fs::path root = tmp.path();
  fs::create_directory(root / "backup");
  Touch((root / "plain").string());
  fs::create_directory_symlink("backup", root / "linked");
  fs::create_symlink("missing", root / "dangling");

  struct Case {
    std::string path;
    bool found;
    std::string name;
    bool folder;
  } cases[] = {
      {(root / "backup").string(), true, "backup", true},
      {(root / "backup").string() + "/", true, "backup", true},
      {(root / "plain").string(), true, "plain", false},
      {(root / "linked").string(), true, "linked", true},
      {(root / "dangling").string(), true, "dangling", false},
      {(root / "Backup").string(), false, "", false},  // names match as the file system does
      {(root / "absent").string(), false, "", false},
      {(root / "plain" / "*").string(), false, "", false},  // a file cannot be listed
      {(root / "absent" / "*").string(), false, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::vector<Found> found = Search(c.path);
    ASSERT_EQ(c.found ? 1u : 0u, found.size());
    if (!c.found) continue;
    EXPECT_EQ(c.name, found[0].name);
    EXPECT_EQ(c.folder, found[0].folder);
  }
}

TEST(DirectorySearch, HandlesOfOtherKindsAreRefused) {
  WIN32_FIND_DATAA data;
  EXPECT_FALSE(FindNextFileA(INVALID_HANDLE_VALUE, &data));
  EXPECT_FALSE(FindClose(INVALID_HANDLE_VALUE));
  EXPECT_FALSE(FindClose(nullptr));
  TempDir tmp;
  std::string file = tmp.Write("f", "x");
  // A valid handle of the wrong kind. The refused FindClose must leave it open, which the
  // CloseHandle at the end confirms.
  HANDLE open = OpenForReading(file, 0);
  ASSERT_NE(INVALID_HANDLE_VALUE, open);
  EXPECT_FALSE(FindNextFileA(open, &data));
  EXPECT_FALSE(FindClose(open));
  EXPECT_TRUE(CloseHandle(open));
}

// Both share values refuse a writer that is already there, and both let the file open once that
// writer has closed.
TEST(OpenFile, WriterHoldingTheFileKeepsItClosedUntilItCloses) {
  TempDir tmp;
  std::string path = tmp.Write("Scrivonel Spool File.pdb", "data");
  for (DWORD share : {DWORD{0}, FILE_SHARE_READ}) {
    SCOPED_TRACE(share);
    {
      // Append mode opens for writing without emptying the file. The inner block ends the writer's
      // life, so the next open finds the file free.
      std::ofstream writer(path, std::ios::binary | std::ios::app);
      ASSERT_TRUE(writer.is_open());
      EXPECT_EQ(INVALID_HANDLE_VALUE, OpenForReading(path, share));
    }
    HANDLE file = OpenForReading(path, share);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    // The lease was only a test: a writer opens at once while we hold the file.
    std::ofstream second(path, std::ios::binary | std::ios::app);
    EXPECT_TRUE(second.is_open());
    second.close();
    EXPECT_TRUE(CloseHandle(file));
  }
  // A reader elsewhere is no writer.
  std::ifstream reader(path, std::ios::binary);
  HANDLE file = OpenForReading(path, 0);
  EXPECT_NE(INVALID_HANDLE_VALUE, file);
  CloseHandle(file);
}

TEST(OpenFile, OnlyExistingPlainFilesOpen) {
  TempDir tmp;
  fs::create_directory(tmp.path() / "folder");
  std::string fifo = tmp.File("fifo");
  // A blocking open of a fifo for reading waits for a writer, and none ever comes here, so the
  // refusal must be made without such a wait.
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  for (const std::string& path :
       {(tmp.path() / "folder").string(), (tmp.path() / "absent").string(), fifo}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(INVALID_HANDLE_VALUE, OpenForReading(path, FILE_SHARE_READ));
  }
  EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));
  EXPECT_FALSE(CloseHandle(nullptr));
}

TEST(OpenFile, LastWriteTimeIsTheModificationTimeAsFiletime) {
  TempDir tmp;
  std::string path = tmp.Write("f", "x");
  // A FILETIME counts units of 100 ns from 1601, and 1970 is 116444736000000000 of them later. So
  // 1000000000 s and 123456789 ns add 10000000000000000 and 1234567, giving 126444736001234567.
  // The last row's 99 ns is less than one unit and disappears, and times before 1970 subtract.
  struct Case {
    timespec mtime;
    unsigned long long filetime;
  } cases[] = {
      {{0, 0}, 116444736000000000ull},  // 1970-01-01
      {{1000000000, 123456789}, 126444736001234567ull},
      {{-86400, 0}, 116443872000000000ull},  // a day before 1970
      {{1700000000, 99}, 133444736000000000ull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filetime);
    // utimensat takes the access time first and the modification time second.
    timespec times[2] = {c.mtime, c.mtime};
    ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), times, 0));
    HANDLE file = OpenForReading(path, 0);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    FILETIME written;
    ASSERT_TRUE(GetFileTime(file, nullptr, nullptr, &written));
    // The cast keeps the low 32 bits, and the shift below brings down the high ones.
    EXPECT_EQ(static_cast<DWORD>(c.filetime), written.dwLowDateTime);
    EXPECT_EQ(static_cast<DWORD>(c.filetime >> 32), written.dwHighDateTime);
    CloseHandle(file);
  }
  FILETIME unused;
  EXPECT_FALSE(GetFileTime(INVALID_HANDLE_VALUE, nullptr, nullptr, &unused));
}

// An open file and every path that reaches it name one file; a copy of it is another, and so is
// the file that a rename puts at its path while it is open.
TEST(FileIdentity, OneForEveryPathToAFileAndTheOpenHandle) {
  TempDir tmp;
  const std::string file = tmp.Write("d/f", "x");
  fs::create_directory_symlink("d", tmp.path() / "linked");
  fs::create_symlink("d/f", tmp.path() / "link");
  fs::create_hard_link(file, tmp.path() / "hard");
  HANDLE open = OpenForReading(file, 0);
  ASSERT_NE(INVALID_HANDLE_VALUE, open);
  FileIdentity of_handle;
  ASSERT_TRUE(GetFileIdentity(open, &of_handle));
  for (const std::string& path :
       {file, tmp.File("linked/f"), tmp.File("link"), tmp.File("hard"), tmp.File("d/../d/./f")}) {
    SCOPED_TRACE(path);
    FileIdentity of_path;
    ASSERT_TRUE(GetPathIdentity(path.c_str(), &of_path));
    EXPECT_EQ(of_path, of_handle);
  }
  const std::string copy = tmp.Write("copy", "x");
  // The rename puts the copy at the path, while the open handle still refers to the old file. The
  // path's identity must therefore change and the handle's must not.
  fs::rename(copy, file);
  FileIdentity replaced;
  ASSERT_TRUE(GetPathIdentity(file.c_str(), &replaced));
  EXPECT_FALSE(replaced == of_handle);
  FileIdentity still;
  ASSERT_TRUE(GetFileIdentity(open, &still));
  EXPECT_EQ(still, of_handle);
  CloseHandle(open);

  FileIdentity none;
  EXPECT_FALSE(GetPathIdentity(tmp.File("absent").c_str(), &none));
  // Links are followed to the file they name, so a dangling one has no identity to give.
  fs::create_symlink("absent", tmp.path() / "dangling");
  EXPECT_FALSE(GetPathIdentity(tmp.File("dangling").c_str(), &none));
  EXPECT_FALSE(GetFileIdentity(INVALID_HANDLE_VALUE, &none));
}

TEST(DeleteFile, UnlinksFilesButNotFolders) {
  TempDir tmp;
  std::string file = tmp.Write("f", "x");
  fs::create_directory(tmp.path() / "d");
  EXPECT_TRUE(DeleteFileA(file.c_str()));
  EXPECT_FALSE(fs::exists(file));
  // The file is already gone, so a second delete of the same path reports failure.
  EXPECT_FALSE(DeleteFileA(file.c_str()));
  EXPECT_FALSE(DeleteFileA((tmp.path() / "d").c_str()));
}

TEST(FullPathName, AbsoluteAndNormalisedByTextAlone) {
  TempDir tmp;
  // The temporary folder may itself be reached through a link, while the current directory is
  // reported with links resolved. The expected strings are built from the resolved form so that
  // both agree.
  fs::path cwd = fs::canonical(tmp.path());
  fs::create_directories(cwd / "real" / "inner");
  // Followed on disk, link/.. would be the folder "real". Worked out by text, "link" and ".."
  // cancel and leave the current directory.
  fs::create_directory_symlink(cwd / "real" / "inner", cwd / "link");
  CurrentDirectory in(cwd);
  std::string here = cwd.string();
  // In "/x/y/../../../z" two of the ".." use up y and x, and the third has nothing left to remove
  // and stays at the root, giving "/z". A trailing slash is kept and means no file part, whereas a
  // trailing "/." goes together with its slash and leaves "y" as the file part.
  struct Case {
    std::string name;
    std::string full;
    std::string file_part;  // empty: none
  } cases[] = {
      {"job.pdb", here + "/job.pdb", "job.pdb"},
      {"./a//b/./job.pdb", here + "/a/b/job.pdb", "job.pdb"},
      {"a/../job.pdb", here + "/job.pdb", "job.pdb"},
      {"link/../job.pdb", here + "/job.pdb", "job.pdb"},  // not real/job.pdb
      {"/x/y/../../../z", "/z", "z"},
      {"/", "/", ""},
      {"/x/y/", "/x/y/", ""},
      {"/x/y/.", "/x/y", "y"},
      {"..", cwd.parent_path().string(), cwd.parent_path().filename().string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char buffer[512];
    // Starts non-null, so a null afterwards can only have been stored by the call.
    char* file_part = buffer;
    DWORD length = GetFullPathNameA(c.name.c_str(), sizeof buffer, buffer, &file_part);
    EXPECT_EQ(c.full.size(), length);
    EXPECT_EQ(c.full, buffer);
    if (c.file_part.empty()) {
      EXPECT_EQ(nullptr, file_part);
    } else {
      ASSERT_NE(nullptr, file_part);
      EXPECT_EQ(c.file_part, file_part);
    }
  }
}

TEST(FullPathName, TooSmallBufferReportsTheSizeNeededAndIsLeftAlone) {
  const std::string full = "/spool/job.pdb";
  char buffer[32] = "untouched";
  // The path has 14 characters and needs 15 bytes with its terminator. A size of 14 is one too
  // few, so the result is 15 and the buffer is not written.
  EXPECT_EQ(full.size() + 1, GetFullPathNameA(full.c_str(), full.size(), buffer, nullptr));
  EXPECT_STREQ("untouched", buffer);
  EXPECT_EQ(full.size() + 1, GetFullPathNameA(full.c_str(), 0, nullptr, nullptr));
  // With 15 bytes it fits, and the result is now 14, without the terminator. A caller tells the
  // two outcomes apart by comparing the result with the size it passed.
  EXPECT_EQ(full.size(), GetFullPathNameA(full.c_str(), full.size() + 1, buffer, nullptr));
  // An empty name is an error, reported as 0.
  EXPECT_EQ(0u, GetFullPathNameA("", sizeof buffer, buffer, nullptr));
}

TEST(SleepHook, StandsInForTheWait) {
  std::vector<DWORD> slept;
  // The hook records the waits in place of 5.5 seconds of real sleeping.
  test::SetSleepHook([&](DWORD ms) { slept.push_back(ms); });
  Sleep(5000);
  Sleep(500);
  // The hook refers to the local vector, so it has to be removed before the test returns, or a
  // later Sleep would write to a vector that no longer exists.
  test::SetSleepHook(nullptr);
  EXPECT_EQ((std::vector<DWORD>{5000, 500}), slept);
}

// Change notifications ------------------------------------------------------------------------

class Notifications : public ::testing::Test {
 protected:
  // Closes what the test left armed, before tmp_ is destroyed. A test that closes a handle itself
  // must also erase it from armed_, or it would be closed twice.
  ~Notifications() override {
    for (HANDLE h : armed_) FindCloseChangeNotification(h);
  }

  // Arms a notification for the folder alone, not its subfolders' contents, and remembers it for
  // the destructor. A failed arming is returned to the test but not remembered.
  HANDLE Arm(const fs::path& path) {
    HANDLE h = FindFirstChangeNotificationA(
        path.c_str(), FALSE, FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE);
    if (h != INVALID_HANDLE_VALUE) armed_.push_back(h);
    return h;
  }

  // A timeout of 0 makes this a pure question about the current state. FALSE asks for any one
  // handle, and since WAIT_OBJECT_0 is 0, the result for a signalled handle is its index. It does
  // not re-arm, so asking twice gives the same answer.
  static DWORD Poll(std::vector<HANDLE> handles) {
    return WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, 0);
  }
  // Poll, and re-arm whatever signalled, as the watcher does.
  static DWORD PollAndRearm(std::vector<HANDLE> handles) {
    DWORD r = Poll(handles);
    // WAIT_TIMEOUT and WAIT_FAILED are both larger than any handle count used here, so a result
    // below the count is an index.
    if (r < handles.size()) {
      EXPECT_TRUE(FindNextChangeNotification(handles[r]));
    }
    return r;
  }

  TempDir tmp_;
  // In the order of arming, which the tests that erase the first element rely on.
  std::vector<HANDLE> armed_;
};

TEST_F(Notifications, EveryKindOfChangeSignalsUntilRearmed) {
  fs::path folder = tmp_.path() / "backup";
  fs::create_directory(folder);
  std::string file = (folder / "Scrivonel Spool File.pdb").string();
  Touch(file);
  // Armed only after the file was made, so that its creation is not reported as a change.
  HANDLE h = Arm(folder);
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
  EXPECT_EQ(WAIT_TIMEOUT, Poll({h}));

  struct Change {
    const char* what;
    std::function<void()> make;
  } changes[] = {
      {"write", [&] { std::ofstream(file, std::ios::app) << "more"; }},
      {"time",
       [&] {
         // Sets the file's times without writing any data, which must count as a change too.
         timespec t[2] = {{1000, 0}, {1000, 0}};
         utimensat(AT_FDCWD, file.c_str(), t, 0);
       }},
      {"rename", [&] { fs::rename(file, folder / "other"); }},
      {"rename back", [&] { fs::rename(folder / "other", file); }},
      {"delete", [&] { fs::remove(file); }},
      {"create", [&] { Touch(file); }},
      {"subfolder", [&] { fs::create_directory(folder / "sub"); }},
  };
  // The order matters, as each step starts from what the last one left: the file is renamed back
  // before it is deleted, and deleted before it is created anew.
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    c.make();
    EXPECT_EQ(WAIT_OBJECT_0, Poll({h}));
    EXPECT_EQ(WAIT_OBJECT_0, Poll({h}));  // stays signalled until re-armed
    EXPECT_TRUE(FindNextChangeNotification(h));
    // A single step can be several changes underneath, as when a file is created, written and
    // closed. One re-arm must clear them all.
    EXPECT_EQ(WAIT_TIMEOUT, Poll({h}));
  }
}

TEST_F(Notifications, ChangesAfterTheReportSurviveTheRearm) {
  fs::path folder = tmp_.path() / "backup";
  fs::create_directory(folder);
  HANDLE h = Arm(folder);
  Touch((folder / "first").string());
  ASSERT_EQ(WAIT_OBJECT_0, Poll({h}));
  // Written while the folder was being examined: the next tick must see it.
  Touch((folder / "second").string());
  // Re-arming may drop only what the poll already reported. If it dropped everything up to now,
  // "second" would go unnoticed until some other change came along.
  EXPECT_TRUE(FindNextChangeNotification(h));
  EXPECT_EQ(WAIT_OBJECT_0, Poll({h}));
  EXPECT_TRUE(FindNextChangeNotification(h));
  EXPECT_EQ(WAIT_TIMEOUT, Poll({h}));
}

TEST_F(Notifications, ReadingAndChangesBesideTheFolderDoNotSignal) {
  fs::path user = tmp_.path() / "user";
  fs::create_directories(user / "backup");
  std::string file = tmp_.Write("user/backup/f", "x");
  HANDLE h = Arm(user / "backup");
  std::ifstream(file).get();
  // These changes are in the parent folder, which matters to the notification only where the name
  // "backup" itself is concerned. A name that merely begins the same must not signal.
  Touch((user / "backup.txt").string());
  fs::create_directory(user / "other");
  fs::remove(user / "other");
  EXPECT_EQ(WAIT_TIMEOUT, Poll({h}));
}

TEST_F(Notifications, ArmingNeedsAnExistingFolder) {
  std::string file = tmp_.Write("plain", "x");
  EXPECT_EQ(INVALID_HANDLE_VALUE, Arm(file));
  EXPECT_EQ(INVALID_HANDLE_VALUE, Arm(tmp_.path() / "absent"));
  // TRUE asks for the whole subtree, which is refused even for a folder that exists.
  EXPECT_EQ(INVALID_HANDLE_VALUE,
            FindFirstChangeNotificationA(tmp_.path().c_str(), TRUE, FILE_NOTIFY_CHANGE_FILE_NAME));
}

TEST_F(Notifications, FolderThatGoesAwayAndComesBackIsFollowed) {
  fs::path folder = tmp_.path() / "user" / "backup";
  fs::create_directories(folder);
  HANDLE h = Arm(folder);
  fs::remove(folder);
  EXPECT_EQ(WAIT_TIMEOUT, Poll({h}));  // names nothing for now
  // The handle was never re-armed or replaced. It is tied to the path, so a new folder of that
  // name signals and is watched from then on.
  fs::create_directory(folder);
  EXPECT_EQ(WAIT_OBJECT_0, PollAndRearm({h}));
  EXPECT_EQ(WAIT_TIMEOUT, Poll({h}));
  Touch((folder / "new").string());  // the new folder is the one watched now
  EXPECT_EQ(WAIT_OBJECT_0, PollAndRearm({h}));

  // The same with the user folder above it: it leaves, and a new one takes its place.
  fs::rename(tmp_.path() / "user", tmp_.path() / "gone");
  EXPECT_EQ(WAIT_TIMEOUT, Poll({h}));
  // The folder first watched still exists under its new place, but the path no longer names it, so
  // a change inside it is no news.
  Touch((tmp_.path() / "gone" / "backup" / "late").string());
  EXPECT_EQ(WAIT_TIMEOUT, Poll({h}));
  fs::create_directories(folder);
  EXPECT_EQ(WAIT_OBJECT_0, PollAndRearm({h}));
  Touch((folder / "again").string());
  EXPECT_EQ(WAIT_OBJECT_0, PollAndRearm({h}));
}

TEST_F(Notifications, BackupLinkMovedToANewFolderIsFollowed) {
  fs::path home = tmp_.path() / "jpilot";
  fs::create_directories(home / "Backup_2024-01-01");
  fs::create_directories(home / "Backup_2024-02-01");
  fs::create_directory_symlink("Backup_2024-01-01", home / "backup");
  HANDLE h = Arm(home / "backup");
  ASSERT_NE(INVALID_HANDLE_VALUE, h);

  // Moved the way a backup tool does it: a new link renamed over the old one.
  fs::create_directory_symlink("Backup_2024-02-01", home / "backup.new");
  // The rename replaces the link in one step, so the path names a folder at every moment.
  fs::rename(home / "backup.new", home / "backup");
  EXPECT_EQ(WAIT_OBJECT_0, PollAndRearm({h}));
  // The old folder is still there, but the notification has moved on with the link.
  Touch((home / "Backup_2024-01-01" / "old").string());
  EXPECT_EQ(WAIT_TIMEOUT, Poll({h}));
  Touch((home / "Backup_2024-02-01" / "new").string());
  EXPECT_EQ(WAIT_OBJECT_0, PollAndRearm({h}));

  // Re-pointed to the folder it already names: nothing changed.
  fs::create_directory_symlink("Backup_2024-02-01", home / "backup.new");
  // The link is a new one but leads to the same folder. What counts is the folder the path ends
  // at, not the link itself.
  fs::rename(home / "backup.new", home / "backup");
  EXPECT_EQ(WAIT_TIMEOUT, Poll({h}));
}

// A link anywhere on the watched path re-pointed to another folder, the way J-Pilot moves its
// link (a new link renamed over the old one) or as `ln -sfn` does (removed, then made anew).
TEST_F(Notifications, EveryLinkOnThePathIsFollowed) {
  // RenameOver never leaves the path without a folder, while RemoveAndMake has a moment when it
  // names nothing.
  enum class Repoint { RenameOver, RemoveAndMake };
  struct Case {
    const char* what;
    // Targets are relative to the folder the link lies in, so "../../jpilot/backup" in palm/ann
    // leads to jpilot/backup under the round's root.
    std::vector<std::pair<std::string, std::string>> links;  // link, target
    std::string watched;
    std::string repointed;  // the link that changes, and where it points then
    std::string new_target;
    Repoint how;
    std::string old_folder, new_folder;  // what the path names before and after
  } cases[] = {
      {"J-Pilot's link, to which the user's backup links",
       {{"jpilot/backup", "Backup_A"}, {"palm/ann/backup", "../../jpilot/backup"}},
       "palm/ann/backup",
       "jpilot/backup",
       "Backup_B",
       Repoint::RenameOver,
       "jpilot/Backup_A",
       "jpilot/Backup_B"},
      {"a link in the middle of a longer chain",
       {{"l3", "jpilot/Backup_A"}, {"l2", "l3"}, {"l1", "l2"}, {"palm/ann/backup", "../../l1"}},
       "palm/ann/backup",
       "l2",
       "jpilot/Backup_B",
       Repoint::RemoveAndMake,
       "jpilot/Backup_A",
       "jpilot/Backup_B"},
      {"a linked folder above the watched one",
       {{"palm", "palm_A"}},
       "palm/ann/backup",
       "palm",
       "palm_B",
       Repoint::RenameOver,
       "palm_A/ann/backup",
       "palm_B/ann/backup"},
      {"a link that a link's target passes through",
       {{"jp", "jpilot"}, {"palm/ann/backup", "../../jp/Backup_A"}},
       "palm/ann/backup",
       "jp",
       "jpilot2",
       Repoint::RemoveAndMake,
       "jpilot/Backup_A",
       "jpilot2/Backup_A"},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case has a tree of its own, so its links cannot collide with those of an earlier case.
    const fs::path root = tmp_.path() / std::to_string(++round);
    for (const char* folder : {"jpilot/Backup_A", "jpilot/Backup_B", "jpilot2/Backup_A",
                               "palm_A/ann/backup", "palm_B/ann/backup"}) {
      fs::create_directories(root / folder);
    }
    for (const auto& [link, target] : c.links) {
      // Makes palm/ann as real folders where a case puts its link there. In the case where "palm"
      // is itself the link, only the root is needed.
      fs::create_directories((root / link).parent_path());
      fs::create_directory_symlink(target, root / link);
    }
    HANDLE h = Arm(root / c.watched);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    // Shows that the folder at the end of the links is being watched before anything is
    // re-pointed.
    Touch((root / c.old_folder / "before").string());
    EXPECT_EQ(WAIT_OBJECT_0, PollAndRearm({h}));

    // In the longer chain the path runs l1, l2, l3, jpilot/Backup_A. Re-pointing l2 takes l3 out
    // of it and leaves l1, l2, jpilot/Backup_B.
    const fs::path link = root / c.repointed;
    if (c.how == Repoint::RenameOver) {
      // The new link is made beside the old one, so its relative target means the same after the
      // rename.
      fs::create_directory_symlink(c.new_target, link.string() + ".new");
      fs::rename(link.string() + ".new", link);
    } else {
      fs::remove(link);
      fs::create_directory_symlink(c.new_target, link);
    }
    EXPECT_EQ(WAIT_OBJECT_0, PollAndRearm({h}));  // once, for the new folder
    // Removing a link and making it anew are two changes on disk, yet they must add up to one
    // signal.
    EXPECT_EQ(WAIT_TIMEOUT, Poll({h}));
    Touch((root / c.old_folder / "after").string());
    EXPECT_EQ(WAIT_TIMEOUT, Poll({h}));
    Touch((root / c.new_folder / "after").string());
    EXPECT_EQ(WAIT_OBJECT_0, PollAndRearm({h}));
  }
}

// A loop of links names no folder: arming on it fails at once, and a chain that comes to loop
// is quiet until the loop is broken, when it follows to the folder named then.
TEST_F(Notifications, ALoopOfLinksNamesNothingUntilItIsBroken) {
  const fs::path root = tmp_.path();
  fs::create_directories(root / "dated");
  // A link may be made before its target exists, so "a" can point to "b" first and "b" then closes
  // the loop.
  fs::create_directory_symlink("b", root / "a");
  fs::create_directory_symlink("a", root / "b");
  fs::create_directory_symlink("self", root / "self");
  EXPECT_EQ(INVALID_HANDLE_VALUE, Arm(root / "a"));
  // Here the loop lies in the middle of the path, not at its end.
  EXPECT_EQ(INVALID_HANDLE_VALUE, Arm(root / "self" / "x"));

  fs::create_directory_symlink("c", root / "watched");
  fs::create_directory_symlink("dated", root / "c");
  HANDLE h = Arm(root / "watched");
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
  fs::remove(root / "c");
  fs::create_directory_symlink("watched", root / "c");  // watched -> c -> watched
  EXPECT_EQ(WAIT_TIMEOUT, Poll({h}));
  // The folder still exists, but the looping path does not lead to it, so its changes stay
  // unreported.
  Touch((root / "dated" / "f").string());
  EXPECT_EQ(WAIT_TIMEOUT, Poll({h}));
  fs::remove(root / "c");
  fs::create_directory_symlink("dated", root / "c");
  // With the loop broken the path names a folder again. That alone signals, and the next change
  // shows the folder is watched.
  EXPECT_EQ(WAIT_OBJECT_0, PollAndRearm({h}));
  Touch((root / "dated" / "g").string());
  EXPECT_EQ(WAIT_OBJECT_0, PollAndRearm({h}));
}

// Notifications whose paths pass through the same link and folders share their watches: closing
// one leaves the others following the link and seeing their own folders only.
TEST_F(Notifications, NotificationsThroughOneLinkShareItsWatches) {
  const fs::path root = tmp_.path();
  fs::create_directories(root / "jpilot" / "Backup_A");
  fs::create_directories(root / "jpilot" / "Backup_B");
  fs::create_directory_symlink("Backup_A", root / "jpilot" / "backup");
  for (const char* user : {"ann", "bob"}) {
    fs::create_directories(root / "palm" / user);
    fs::create_directory_symlink(root / "jpilot" / "backup", root / "palm" / user / "backup");
  }
  HANDLE ann = Arm(root / "palm" / "ann" / "backup");
  HANDLE bob = Arm(root / "palm" / "bob" / "backup");
  HANDLE dated = Arm(root / "jpilot" / "Backup_A");
  ASSERT_NE(INVALID_HANDLE_VALUE, dated);
  EXPECT_TRUE(FindCloseChangeNotification(ann));
  // ann was armed first, so the first element is its handle, which is closed already.
  armed_.erase(armed_.begin());

  fs::create_directory_symlink("Backup_B", root / "jpilot" / "backup.new");
  fs::rename(root / "jpilot" / "backup.new", root / "jpilot" / "backup");
  // Slot 0 is bob, whose path now ends at Backup_B. Moving the link changes nothing inside
  // Backup_A, so dated in slot 1 is quiet, as the next poll confirms.
  EXPECT_EQ(0u, PollAndRearm({bob, dated}));
  EXPECT_EQ(WAIT_TIMEOUT, Poll({bob, dated}));
  Touch((root / "jpilot" / "Backup_B" / "f").string());
  EXPECT_EQ(0u, PollAndRearm({bob, dated}));
  EXPECT_EQ(WAIT_TIMEOUT, Poll({bob, dated}));
  // Only dated still watches Backup_A, so the answer is slot 1.
  Touch((root / "jpilot" / "Backup_A" / "f").string());
  EXPECT_EQ(1u, PollAndRearm({bob, dated}));
  EXPECT_EQ(WAIT_TIMEOUT, Poll({bob, dated}));
}

TEST_F(Notifications, PollReportsTheLowestSignalledValidSlot) {
  std::vector<HANDLE> slots;
  for (int i = 0; i < 3; ++i) {
    fs::path folder = tmp_.path() / ('u' + std::to_string(i));
    fs::create_directory(folder);
    slots.push_back(Arm(folder));
  }
  slots.insert(slots.begin(), INVALID_HANDLE_VALUE);  // a folder whose arming failed
  // The first insertion moved u0 to index 1, so index 2 puts the null between u0 and u1.
  slots.insert(slots.begin() + 2, nullptr);
  // slots: invalid, u0, null, u1, u2
  EXPECT_EQ(WAIT_TIMEOUT, Poll(slots));
  Touch((tmp_.path() / "u2" / "f").string());
  // u1 changes after u2 but stands in the lower slot. Slot 3 is reported first, and slot 4 keeps
  // its signal until its turn comes.
  Touch((tmp_.path() / "u1" / "f").string());
  EXPECT_EQ(3u, PollAndRearm(slots));
  EXPECT_EQ(4u, PollAndRearm(slots));
  EXPECT_EQ(WAIT_TIMEOUT, Poll(slots));
  EXPECT_EQ(WAIT_TIMEOUT, Poll({INVALID_HANDLE_VALUE}));

  EXPECT_EQ(WAIT_FAILED, WaitForMultipleObjects(0, slots.data(), FALSE, 0));
  // One more than the 64 objects that a Win32 wait accepts.
  std::vector<HANDLE> too_many(65, slots[1]);
  EXPECT_EQ(WAIT_FAILED, Poll(too_many));
  EXPECT_FALSE(FindNextChangeNotification(INVALID_HANDLE_VALUE));
}

TEST_F(Notifications, ClosingOneOfTwoOnTheSameFolderKeepsTheOther) {
  fs::path folder = tmp_.path() / "backup";
  fs::create_directory(folder);
  HANDLE first = Arm(folder);
  HANDLE second = Arm(folder);
  ASSERT_NE(INVALID_HANDLE_VALUE, second);
  // A notification can also be closed with the general CloseHandle. The second one on the same
  // folder must go on reporting, so closing the first may not end the watching for both.
  EXPECT_TRUE(CloseHandle(first));
  armed_.erase(armed_.begin());
  Touch((folder / "f").string());
  EXPECT_EQ(WAIT_OBJECT_0, Poll({second}));
}

}  // namespace
