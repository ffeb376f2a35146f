#include "platform/hive_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace platform {

namespace {

std::string EnvOrEmpty(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Closes a descriptor at the end of its scope.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now, reporting whether the close (and so the last write) succeeded.
  bool Close() {
    int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

bool ReadBounded(int fd, std::string& text) {
  char chunk[65536];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    text.append(chunk, static_cast<std::size_t>(n));
    if (text.size() > kMaxHiveBytes) return false;
  }
}

bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Longer chains fail to open anyway (the kernel's own bound), so the hive reads as unusable.
constexpr int kMaxLinkHops = 40;

// The file a write replaces: the end of path's chain of symbolic links, each relative target
// taken from its link's folder, so that the links stay links. Empty for a chain too long.
std::filesystem::path WriteTarget(const std::filesystem::path& path) {
  std::filesystem::path target = path;
  std::error_code error;
  for (int hops = 0; std::filesystem::is_symlink(target, error); ++hops) {
    if (hops == kMaxLinkHops) return {};
    const std::filesystem::path next = std::filesystem::read_symlink(target, error);
    if (error) return {};
    target = next.is_absolute() ? next : target.parent_path() / next;
  }
  return target;
}

// A rename is durable only once the folder that holds the name is on disk too.
void SyncFolder(const std::filesystem::path& folder) {
  Fd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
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
  if (path.empty() || text.size() > kMaxHiveBytes) return false;
  const std::filesystem::path target = WriteTarget(path);
  if (target.empty()) return false;
  std::filesystem::path folder = target.parent_path();
  std::error_code error;
  if (!folder.empty()) std::filesystem::create_directories(folder, error);
  if (error) return false;

  std::string temp = target.string() + ".XXXXXX";
  Fd fd(::mkstemp(temp.data()));
  if (fd.get() < 0) return false;
  struct stat old {};
  bool done = (::stat(target.c_str(), &old) != 0 || ::fchmod(fd.get(), old.st_mode & 07777) == 0) &&
              WriteAll(fd.get(), text) && ::fsync(fd.get()) == 0 && fd.Close() &&
              ::rename(temp.c_str(), target.c_str()) == 0;
  if (!done) {
    ::unlink(temp.c_str());
    return false;
  }
  SyncFolder(folder);
  return true;
}

}  // namespace platform
