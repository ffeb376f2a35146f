// Files written as an open for writing would write them, by an ordinary user: what a
// replacement beside the file cannot stand for is refused or written in place, and every other
// file is replaced whole.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/files.h"
#include "tests/support/temp_dir.h"
#include "tests/support/unprivileged.h"

namespace fs = std::filesystem;
using platform::FileReplacement;

namespace {

constexpr char kOld[] = "old bytes, longer than the new";
constexpr char kNew[] = "new";

// The file and folder belong to the user the writes run as.
void Own(const fs::path& path, mode_t mode) {
  if (geteuid() == 0) {
    ASSERT_EQ(::chown(path.c_str(), kUnprivilegedUid, kUnprivilegedUid), 0);
  }
  ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

mode_t ModeOf(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

int EntriesIn(const fs::path& folder) {
  return static_cast<int>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

}  // namespace

TEST(FileReplacement, WritesAsAnOpenForWritingWould) {
  struct Case {
    const char* name;
    mode_t folder_mode;
    mode_t file_mode;  // 0: no file there yet
    bool second_link;
    bool written;
    const char* bytes;  // what the file (and its second link) holds afterwards
  };
  const Case cases[] = {
      {"PlainFileIsReplaced", 0755, 0640, false, true, kNew},
      {"ReadOnlyFileIsRefused", 0755, 0444, false, false, kOld},
      {"FileInAReadOnlyFolderIsWrittenInPlace", 0555, 0644, false, true, kNew},
      {"FileWithASecondNameIsWrittenInPlace", 0755, 0600, true, true, kNew},
      {"NewFileIsMade", 0755, 0, false, true, kNew},
      {"NewFileInAReadOnlyFolderIsRefused", 0555, 0, false, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const fs::path folder = dir.path() / "out";
    fs::create_directory(folder);
    const fs::path file = folder / "screen.bmp";
    const fs::path link = dir.path() / "other-name.bmp";
    if (c.file_mode != 0) {
      dir.Write("out/screen.bmp", kOld);
      Own(file, c.file_mode);
      if (c.second_link) fs::create_hard_link(file, link);
    }
    Own(folder, c.folder_mode);

    const bool written = AsUnprivileged([&] {
      FileReplacement out(file.string(), 0640, true);
      return out.Write(kNew) && out.Commit();
    });
    EXPECT_EQ(written, c.written);
    if (c.bytes) {
      EXPECT_EQ(ReadFileBytes(file.string()), c.bytes);
      EXPECT_EQ(ModeOf(file), c.file_mode != 0 ? c.file_mode : 0640);
    } else {
      EXPECT_FALSE(fs::exists(file));
    }
    if (c.second_link) {
      EXPECT_EQ(ReadFileBytes(link.string()), c.bytes);
    }
    EXPECT_EQ(EntriesIn(folder), c.bytes ? 1 : 0) << "nothing is left beside the file";
    ::chmod(folder.c_str(), 0755);
  }
}

// A run that fails before it commits leaves a file written in place with its old bytes past
// what was written, and one replaced as it was.
TEST(FileReplacement, UncommittedWritesLeaveTheOldFile) {
  for (const mode_t folder_mode : {0755, 0555}) {
    SCOPED_TRACE(folder_mode);
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const std::string file = dir.Write("out/screen.bmp", kOld);
    Own(file, 0644);
    Own(dir.path() / "out", folder_mode);
    AsUnprivileged([&] {
      FileReplacement out(file, 0644, true);
      return out.fd() >= 0;
    });
    EXPECT_EQ(ReadFileBytes(file), kOld);
    ::chmod((dir.path() / "out").c_str(), 0755);
  }
}
