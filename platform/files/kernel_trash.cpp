// Moving a file to the desktop's Trash as freedesktop.org's Trash layout has it:
// the home trash for a file on its file system, else the trash folder at the top of the file's
// own file system. The file is only ever renamed, never copied.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/files.h"
#include "platform/files/file_descriptor.h"

namespace platform {

namespace {

namespace fs = std::filesystem;

// How many names (NAME, NAME.2, ...) are tried before a trash counts as full.
constexpr int kMaxNamesTried = 100000;

bool IsFolder(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Makes a folder and its missing parents, each with mode 0700; true when it is a folder now.
bool MakeFolders(const fs::path& folder) {
  if (::mkdir(folder.c_str(), 0700) == 0) return true;
  if (errno == EEXIST) return IsFolder(folder);
  if (errno != ENOENT || folder == folder.parent_path()) return false;
  return MakeFolders(folder.parent_path()) &&
         (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) && IsFolder(folder);
}

// The file system a folder is on, or would be on once made: that of its nearest existing folder.
std::optional<dev_t> DeviceWhereMade(fs::path folder) {
  struct stat info {};
  while (::stat(folder.c_str(), &info) != 0) {
    if (errno != ENOENT || folder == folder.parent_path()) return std::nullopt;
    folder = folder.parent_path();
  }
  return info.st_dev;
}

// $XDG_DATA_HOME/Trash, or ~/.local/share/Trash when that is unset or relative; empty without
// an absolute HOME.
fs::path HomeTrash() {
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data != nullptr && data[0] == '/') return fs::path(data) / "Trash";
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') return {};
  return fs::path(home) / ".local/share/Trash";
}

// A trash folder of the user's own at the top of a file system: made with mode 0700 when
// absent; one already there counts only as a folder of theirs, not a link.
bool OwnTrashFolder(const fs::path& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat info {};
  return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid();
}

// $topdir/.Trash/UID when an administrator made $topdir/.Trash (a folder, no link, sticky),
// else $topdir/.Trash-UID.
std::optional<fs::path> TopTrash(const fs::path& top) {
  const std::string uid = std::to_string(::getuid());
  const fs::path shared = top / ".Trash";
  struct stat info {};
  if (::lstat(shared.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX) &&
      OwnTrashFolder(shared / uid)) {
    return shared / uid;
  }
  if (OwnTrashFolder(top / (".Trash-" + uid))) return top / (".Trash-" + uid);
  return std::nullopt;
}

// The top folder of the file system that holds a real folder: the highest one on the way up
// that is on the same device.
fs::path TopFolder(fs::path folder, dev_t device) {
  while (folder != folder.parent_path()) {
    struct stat info {};
    if (::stat(folder.parent_path().c_str(), &info) != 0 || info.st_dev != device) break;
    folder = folder.parent_path();
  }
  return folder;
}

// Every byte but the unreserved ones and '/' as %XX, as URIs escape a path.
std::string PercentEncoded(const std::string& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : path) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_' || c == '.' || c == '~' || c == '/';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

std::string TrashInfo(const std::string& original) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  char date[32] = "";
  if (::localtime_r(&now, &local) != nullptr) {
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
  }
  return "[Trash Info]\nPath=" + PercentEncoded(original) + "\nDeletionDate=" + date + "\n";
}

// A rename that never replaces an entry already at the target (a file in files/ whose
// .trashinfo is gone); where the file system cannot tell, a look first stands in for it.
bool RenameNoReplace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL) return false;
  struct stat info {};
  if (::lstat(to.c_str(), &info) == 0) {
    errno = EEXIST;
    return false;
  }
  return ::rename(from.c_str(), to.c_str()) == 0;
}

// Writes the .trashinfo of the first free name with O_EXCL, so that two programs trashing
// files of one name take different ones, then renames the file into files/ under that name.
bool MoveInto(const fs::path& trash, const fs::path& file, const std::string& original) {
  const fs::path files = trash / "files", infos = trash / "info";
  if (!MakeFolders(files) || !MakeFolders(infos)) return false;
  const std::string record = TrashInfo(original);
  const std::string name = file.filename().string();
  for (int n = 1; n <= kMaxNamesTried; ++n) {
    const std::string entry = n == 1 ? name : name + "." + std::to_string(n);
    const fs::path info = infos / (entry + ".trashinfo");
    Fd out(::open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (out.get() < 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    const bool written =
        ::write(out.get(), record.data(), record.size()) == static_cast<ssize_t>(record.size()) &&
        out.Close();
    if (written && RenameNoReplace(file, files / entry)) return true;
    // A file of that name already in files/ (its .trashinfo lost): try the next name.
    const bool taken = written && errno == EEXIST;
    ::unlink(info.c_str());
    if (!taken) return false;
  }
  return false;
}

// The trash at the top of the file's own file system, whose entries name their files from there.
bool MoveToTopTrash(const fs::path& file, dev_t device) {
  std::error_code error;
  const fs::path folder = fs::canonical(file.parent_path(), error);
  if (error) return false;
  const fs::path top = TopFolder(folder, device);
  const std::optional<fs::path> trash = TopTrash(top);
  return trash && MoveInto(*trash, file, (folder / file.filename()).lexically_relative(top));
}

}  // namespace

BOOL MoveFileToTrashA(const char* path) {
  if (path == nullptr || path[0] == '\0') return FALSE;
  // Made absolute as the kernel reads it: ".." stays, since a link on the way may be followed.
  std::error_code error;
  const fs::path file = fs::absolute(path, error);
  struct stat info {};
  if (error || !file.has_filename() || file.filename() == ".." || file.filename() == "." ||
      ::lstat(file.c_str(), &info) != 0) {
    return FALSE;
  }
  const fs::path home = HomeTrash();
  if (!home.empty() && DeviceWhereMade(home) == info.st_dev) {
    return MoveInto(home, file, file.string()) ? TRUE : FALSE;
  }
  return MoveToTopTrash(file, info.st_dev) ? TRUE : FALSE;
}

}  // namespace platform
