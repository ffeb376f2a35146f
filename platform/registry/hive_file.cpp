#include "platform/registry/hive_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "platform/files.h"
#include "platform/files/file_descriptor.h"

namespace platform {

namespace {

std::string EnvOrEmpty(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Reads fd to its end in pieces, handing each to take, which stops the read by returning
// false. False on a read error or a stop.
template <typename Take>
bool ReadPieces(int fd, Take take) {
  char piece[65536];
  for (;;) {
    ssize_t n = ::read(fd, piece, sizeof piece);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    if (!take(std::string_view(piece, static_cast<std::size_t>(n)))) return false;
  }
}

// Opens path for reading without blocking on a special file; -1 with errno set on failure.
int OpenForReading(const std::string& path) {
  return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

bool IsLoadable(int fd, std::size_t& size) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<unsigned long long>(info.st_size) > kMaxHiveBytes) {
    return false;
  }
  size = static_cast<std::size_t>(info.st_size);
  return true;
}

// File times move in steps: a clock tick on most file systems, 2 s on FAT. Two changes within
// one step may carry the same times.
constexpr long long kFileClockStepNs = 2'000'000'000;

long long Nanoseconds(const timespec& time) {
  return static_cast<long long>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

bool SameFile(const HiveStamp& a, const HiveStamp& b) {
  return a.error == b.error && a.device == b.device && a.inode == b.inode && a.size == b.size &&
         a.mode == b.mode && a.modified_ns == b.modified_ns && a.changed_ns == b.changed_ns;
}

}  // namespace

std::string HiveFilePath() {
  std::string explicit_path = EnvOrEmpty("SCRIVONEL_REGISTRY");
  if (!explicit_path.empty()) return explicit_path;
  std::string config = EnvOrEmpty("XDG_CONFIG_HOME");
  // The base-directory rules ignore a relative value, which would name a folder under
  // whatever folder the program was started in.
  if (config.empty() || config[0] != '/') {
    std::string home = EnvOrEmpty("HOME");
    if (home.empty()) return "";
    config = home + "/.config";
  }
  return config + "/scrivonel/registry.reg";
}

HiveStamp StampHiveFile(const std::string& path) {
  HiveStamp stamp;
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  stamp.taken_ns = Nanoseconds(now);
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    stamp.error = errno;
    return stamp;
  }
  stamp.device = info.st_dev;
  stamp.inode = info.st_ino;
  stamp.size = static_cast<unsigned long long>(info.st_size);
  stamp.mode = info.st_mode;
  stamp.modified_ns = Nanoseconds(info.st_mtim);
  stamp.changed_ns = Nanoseconds(info.st_ctim);
  return stamp;
}

bool StampStillHolds(const std::string& path, const HiveStamp& stamp) {
  return stamp.changed_ns + kFileClockStepNs < stamp.taken_ns &&
         SameFile(StampHiveFile(path), stamp);
}

// The stamp comes first: a change while the file is read makes it differ from the next one.
HiveFile LoadHiveFile(const std::string& path) {
  HiveFile file;
  file.stamp = StampHiveFile(path);
  Fd fd(OpenForReading(path));
  if (fd.get() < 0) {
    file.state = (errno == ENOENT || errno == ENOTDIR) ? HiveFile::State::Missing
                                                       : HiveFile::State::Unusable;
    return file;
  }
  std::size_t size = 0;
  const auto append = [&file](std::string_view piece) {
    file.text.append(piece);
    return file.text.size() <= kMaxHiveBytes;
  };
  if (!IsLoadable(fd.get(), size) || !ReadPieces(fd.get(), append)) {
    file.text.clear();
    file.state = HiveFile::State::Unusable;
    return file;
  }
  file.state = HiveFile::State::Loaded;
  return file;
}

bool HiveFileStillHolds(const std::string& path, HiveFile& file) {
  const HiveStamp stamp = StampHiveFile(path);
  Fd fd(OpenForReading(path));
  std::size_t size = 0;
  if (fd.get() < 0 || !IsLoadable(fd.get(), size) || size != file.text.size()) return false;
  const std::string_view text = file.text;
  std::size_t at = 0;
  const auto compare = [&](std::string_view piece) {
    if (piece != text.substr(at, piece.size())) return false;
    at += piece.size();
    return true;
  };
  if (!ReadPieces(fd.get(), compare) || at != text.size()) return false;
  file.stamp = stamp;
  return true;
}

bool SaveHiveFile(const std::string& path, const std::string& text) {
  if (path.empty() || text.size() > kMaxHiveBytes) return false;
  const std::string target = LinkChainEnd(path);
  if (target.empty()) return false;
  const std::filesystem::path folder = std::filesystem::path(target).parent_path();
  std::error_code error;
  if (!folder.empty()) std::filesystem::create_directories(folder, error);
  // A new hive is the user's own: others may not read it.
  return !error && ReplaceFile(target, text, 0600);
}

}  // namespace platform
