/*
 * Replaces a whole file by filling a temporary one beside it and renaming that into place, so a
 * reader finds either the old content or the new. WriteOutputFile sends regular and absent paths
 * through ReplaceFile and writes other kinds, such as a device, directly. ReplaceFile resolves
 * links first, because a rename onto a link would replace the link itself.
 */
#include "platform/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/file_descriptor.h"

namespace platform {

namespace {

// Longer chains fail to open anyway (the kernel's own bound).
constexpr int kMaxLinkHops = 40;

bool WriteAll(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    // A signal before any byte was written is no failure; the same range is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// A rename is durable only once the folder that holds the name is on disk too.
void SyncFolder(const std::filesystem::path& folder) {
  Fd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
}

unsigned NewFileModeUnderUmask() {
  // The mask can be read only by setting one, so it is put back at once; 022 gives 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

std::string LinkChainEnd(const std::string& path) {
  std::filesystem::path target = path;
  std::error_code error;
  for (int hops = 0; std::filesystem::is_symlink(target, error); ++hops) {
    if (hops == kMaxLinkHops) return {};
    const std::filesystem::path next = std::filesystem::read_symlink(target, error);
    if (error) return {};
    // A link /a/l that reads "b" leads to /a/b, whatever the current folder is.
    target = next.is_absolute() ? next : target.parent_path() / next;
  }
  return target.string();
}

bool ReplaceFile(const std::string& path, std::string_view bytes, unsigned new_file_mode) {
  const std::string target = LinkChainEnd(path);
  if (target.empty()) return false;
  std::string temp = target + ".XXXXXX";
  Fd fd(::mkstemp(temp.data()));
  if (fd.get() < 0) return false;
  struct stat old {};
  const unsigned mode = ::stat(target.c_str(), &old) == 0 ? old.st_mode & 07777 : new_file_mode;
  // The order matters: the bytes must be on disk before the rename gives them the name, and
  // mkstemp's 0600 is changed before anyone can open the file there.
  const bool done = ::fchmod(fd.get(), mode) == 0 && WriteAll(fd.get(), bytes) &&
                    ::fsync(fd.get()) == 0 && fd.Close() &&
                    ::rename(temp.c_str(), target.c_str()) == 0;
  if (!done) {
    ::unlink(temp.c_str());
    return false;
  }
  SyncFolder(std::filesystem::path(target).parent_path());
  return true;
}

bool WriteOutputFile(const std::string& path, std::string_view bytes) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode)) {
    return ReplaceFile(path, bytes, NewFileModeUnderUmask());
  }
  Fd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
  return fd.get() >= 0 && WriteAll(fd.get(), bytes) && fd.Close();
}

}  // namespace platform
