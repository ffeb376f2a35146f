// Opening files for reading (with the lease test for a writer), file times and identities,
// closing any handle and deleting files.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/files.h"
#include "platform/files/kernel_object.h"

namespace platform {

namespace {

struct OpenFile final : KernelObject {
  explicit OpenFile(int descriptor) : KernelObject(Kind::File), fd(descriptor) {}
  ~OpenFile() override { close(fd); }
  int fd;
};

// A writer opening the file while the lease is held breaks it, and the kernel tells the holder
// with SIGIO, whose default action ends the process. The lease is only a test, so the signal is
// ignored: an ignored signal is dropped where it is sent, so it needs no handler, takes no
// signal number of ours and interrupts no system call in any thread. A handler installed by
// someone else is kept (it already makes the signal harmless). The program starts no other
// programs, which would inherit the ignored signal.
void IgnoreLeaseBreaks() {
  static const bool once = [] {
    struct sigaction current {};
    sigaction(SIGIO, nullptr, &current);
    if ((current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_DFL) {
      signal(SIGIO, SIG_IGN);
    }
    return true;
  }();
  (void)once;
}

// A read lease cannot be had while any process holds the file open for writing. Where leases
// are not supported or not permitted (EACCES, EINVAL, ...) the open counts as done.
bool HeldByWriter(int fd) {
  IgnoreLeaseBreaks();
  if (fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
    // A held lease would make a writer's open wait for up to 45 s: release it at once.
    fcntl(fd, F_SETLEASE, F_UNLCK);
    return false;
  }
  return errno == EAGAIN;
}

// 100 ns units since 1601-01-01; false for times before 1601 or too far ahead to fit.
bool ToFileTime(const timespec& time, FILETIME* out) {
  constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600;
  constexpr std::uint64_t kUnitsPerSecond = 10000000;
  if (time.tv_sec < -kSecondsFrom1601To1970) return false;
  std::uint64_t seconds = static_cast<std::uint64_t>(time.tv_sec + kSecondsFrom1601To1970);
  if (seconds > (UINT64_MAX - kUnitsPerSecond) / kUnitsPerSecond) return false;
  std::uint64_t units = seconds * kUnitsPerSecond + static_cast<std::uint64_t>(time.tv_nsec) / 100;
  out->dwLowDateTime = static_cast<DWORD>(units);
  out->dwHighDateTime = static_cast<DWORD>(units >> 32);
  return true;
}

void ToIdentity(const struct stat& info, FileIdentity* identity) {
  identity->device = static_cast<std::uint64_t>(info.st_dev);
  identity->inode = static_cast<std::uint64_t>(info.st_ino);
}

}  // namespace

bool IsKernelObject(HANDLE handle, KernelObject::Kind kind) {
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && handle->kind == kind;
}

int OpenRegularFile(const char* path, struct stat& info) {
  // Non-blocking, so that a FIFO under a spool file's name cannot stall the open.
  const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return -1;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return -1;
  }
  return fd;
}

HANDLE CreateFileA(const char* path, DWORD access, DWORD share_mode, void* /*security*/,
                   DWORD creation, DWORD /*flags*/, HANDLE /*template_file*/) {
  if (path == nullptr || access != GENERIC_READ || creation != OPEN_EXISTING ||
      (share_mode & ~FILE_SHARE_READ) != 0) {
    return INVALID_HANDLE_VALUE;
  }
  struct stat info {};
  const int fd = OpenRegularFile(path, info);
  if (fd < 0) return INVALID_HANDLE_VALUE;
  if (HeldByWriter(fd)) {
    close(fd);
    return INVALID_HANDLE_VALUE;
  }
  return new OpenFile(fd);
}

// Linux keeps no creation time in stat; the status-change time stands in for it.
BOOL GetFileTime(HANDLE file, FILETIME* creation, FILETIME* access, FILETIME* last_write) {
  if (!IsKernelObject(file, KernelObject::Kind::File)) return FALSE;
  struct stat info {};
  if (fstat(static_cast<OpenFile*>(file)->fd, &info) != 0) return FALSE;
  FILETIME times[3];
  if (!ToFileTime(info.st_ctim, &times[0]) || !ToFileTime(info.st_atim, &times[1]) ||
      !ToFileTime(info.st_mtim, &times[2])) {
    return FALSE;
  }
  if (creation != nullptr) *creation = times[0];
  if (access != nullptr) *access = times[1];
  if (last_write != nullptr) *last_write = times[2];
  return TRUE;
}

BOOL GetFileIdentity(HANDLE file, FileIdentity* identity) {
  if (!IsKernelObject(file, KernelObject::Kind::File) || identity == nullptr) return FALSE;
  struct stat info {};
  if (fstat(static_cast<OpenFile*>(file)->fd, &info) != 0) return FALSE;
  ToIdentity(info, identity);
  return TRUE;
}

BOOL GetPathIdentity(const char* path, FileIdentity* identity) {
  struct stat info {};
  if (path == nullptr || identity == nullptr || stat(path, &info) != 0) return FALSE;
  ToIdentity(info, identity);
  return TRUE;
}

BOOL CloseHandle(HANDLE object) {
  if (object == nullptr || object == INVALID_HANDLE_VALUE) return FALSE;
  delete object;
  return TRUE;
}

BOOL DeleteFileA(const char* path) { return path != nullptr && unlink(path) == 0 ? TRUE : FALSE; }

}  // namespace platform
