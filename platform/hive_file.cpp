/*
 * Finds the hive's path from the environment, loads the text whole and saves it back by
 * replacement. Loading reports its outcome as a state, with text filled only when that state is
 * Loaded. Saving applies the same size limit, so it never writes a hive that loading would reject
 * as too large.
 */
#include "platform/hive_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/file_descriptor.h"
#include "platform/file_replace.h"

namespace platform {

namespace {

// An unset variable and one set to nothing look alike to callers, so both fall through to the next
// choice.
std::string EnvOrEmpty(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// On false, text may hold part of the file; LoadHiveFile clears it.
bool ReadBounded(int fd, std::string& text) {
  char chunk[65536];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    text.append(chunk, static_cast<std::size_t>(n));
    // Still needed after the fstat size test, because the file can grow while it is being read.
    if (text.size() > kMaxHiveBytes) return false;
  }
}

}  // namespace

std::string HiveFilePath() {
  std::string explicit_path = EnvOrEmpty("SCRIVONEL_REGISTRY");
  if (!explicit_path.empty()) return explicit_path;
  std::string config = EnvOrEmpty("XDG_CONFIG_HOME");
  if (config.empty()) {
    std::string home = EnvOrEmpty("HOME");
    if (home.empty()) return "";
    config = home + "/.config";
  }
  return config + "/scrivonel/registry.reg";
}

HiveFile LoadHiveFile(const std::string& path) {
  HiveFile file;
  // O_NONBLOCK keeps the open from waiting for a writer on a FIFO. The fstat below then checks
  // this same descriptor, so the path cannot be switched between check and read.
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) {
    file.state = (errno == ENOENT || errno == ENOTDIR) ? HiveFile::State::Missing
                                                       : HiveFile::State::Unusable;
    return file;
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<unsigned long long>(info.st_size) > kMaxHiveBytes ||
      !ReadBounded(fd.get(), file.text)) {
    file.text.clear();
    file.state = HiveFile::State::Unusable;
    return file;
  }
  file.state = HiveFile::State::Loaded;
  return file;
}

bool SaveHiveFile(const std::string& path, const std::string& text) {
  // HiveFilePath returns an empty path when no variable is set, and saving then fails here.
  if (path.empty() || text.size() > kMaxHiveBytes) return false;
  const std::string target = LinkChainEnd(path);
  if (target.empty()) return false;
  // Taken from the end of the link chain, so the folder made is the one that will hold the real
  // file. A bare file name has no folder to make.
  const std::filesystem::path folder = std::filesystem::path(target).parent_path();
  std::error_code error;
  if (!folder.empty()) std::filesystem::create_directories(folder, error);
  // A new hive is the user's own: others may not read it.
  return !error && ReplaceFile(target, text, 0600);
}

}  // namespace platform
