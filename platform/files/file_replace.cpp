#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/files.h"
#include "platform/files/file_descriptor.h"

namespace platform {

namespace {

// Longer chains fail to open anyway (the kernel's own bound).
constexpr int kMaxLinkHops = 40;

bool WriteAll(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // A write may take fewer bytes than asked, so the loop goes on from where it stopped.
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// A rename is durable only once the folder that holds the name is on disk too.
void SyncFolder(const std::filesystem::path& folder) {
  Fd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
}

}  // namespace

std::string LinkChainEnd(const std::string& path) {
  std::filesystem::path target = path;
  std::error_code error;
  for (int hops = 0; std::filesystem::is_symlink(target, error); ++hops) {
    // Forty links are followed; if the fortieth leads to yet another, the result is empty.
    if (hops == kMaxLinkHops) return {};
    const std::filesystem::path next = std::filesystem::read_symlink(target, error);
    if (error) return {};
    target = next.is_absolute() ? next : target.parent_path() / next;
  }
  return target.string();
}

unsigned NewFileModeUnderUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

FileReplacement::FileReplacement(const std::string& path, unsigned new_file_mode, bool like_open)
    : fd_(std::make_unique<Fd>(-1)) {
  // The kernel's own lookup tells a device or a pipe, also behind /dev/stdout's magic links.
  struct stat old {};
  const bool exists = ::stat(path.c_str(), &old) == 0;
  if (exists && like_open && !S_ISREG(old.st_mode)) {
    fd_->Reset(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
    return;
  }
  // The effective user decides, as it would for the open.
  if (exists && like_open && ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return;
  target_ = LinkChainEnd(path);
  if (target_.empty()) return;
  mode_ = exists ? old.st_mode & 07777 : new_file_mode;
  if (!(like_open && old.st_nlink > 1)) {
    temp_ = target_ + ".XXXXXX";
    fd_->Reset(::mkstemp(temp_.data()));
    if (fd_->get() >= 0) return;
    temp_.clear();
  }
  if (!(like_open && exists)) return;
  // Not cut yet: a run that fails before Commit leaves the old bytes past what it wrote.
  fd_->Reset(::open(target_.c_str(), O_WRONLY | O_CLOEXEC));
  cut_at_commit_ = true;
}

FileReplacement::~FileReplacement() {
  // Reached with a name still set only when Commit failed or was not called.
  if (!temp_.empty()) ::unlink(temp_.c_str());
}

int FileReplacement::fd() const { return fd_->get(); }

bool FileReplacement::Write(std::string_view bytes) {
  return fd_->get() >= 0 && WriteAll(fd_->get(), bytes);
}

bool FileReplacement::Commit() {
  if (fd_->get() < 0) return false;
  if (cut_at_commit_) {
    const off_t end = ::lseek(fd_->get(), 0, SEEK_CUR);
    return end >= 0 && ::ftruncate(fd_->get(), end) == 0 && ::fsync(fd_->get()) == 0 &&
           fd_->Close();
  }
  if (temp_.empty()) return fd_->Close();
  const bool done = ::fchmod(fd_->get(), mode_) == 0 && ::fsync(fd_->get()) == 0 && fd_->Close() &&
                    ::rename(temp_.c_str(), target_.c_str()) == 0;
  if (!done) return false;
  temp_.clear();
  SyncFolder(std::filesystem::path(target_).parent_path());
  return true;
}

bool ReplaceFile(const std::string& path, std::string_view bytes, unsigned new_file_mode) {
  FileReplacement file(path, new_file_mode, false);
  return file.Write(bytes) && file.Commit();
}

bool WriteOutputFile(const std::string& path, std::string_view bytes) {
  FileReplacement file(path, NewFileModeUnderUmask(), true);
  return file.Write(bytes) && file.Commit();
}

}  // namespace platform
