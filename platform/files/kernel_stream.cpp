// Regular files as bounded input streams, for the readers of spool files.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <streambuf>

#include "platform/files.h"
#include "platform/files/kernel_object.h"

namespace platform {

namespace {

constexpr std::size_t kBlockBytes = 8192;

// Reads with pread from a position of its own, so a seek or tellg costs no system call. The
// block read ahead is dropped at every seek: a file changed under a job is read as it is now,
// but never beyond its size at the open.
class FileBuffer final : public std::streambuf {
 public:
  FileBuffer(int fd, off_t size) : fd_(fd), size_(size) { setg(block_, block_, block_); }
  ~FileBuffer() override { close(fd_); }

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    start_ += egptr() - eback();
    setg(block_, block_, block_);
    if (start_ >= size_) return traits_type::eof();
    const std::size_t wanted = static_cast<std::size_t>(
        std::min<off_t>(size_ - start_, static_cast<off_t>(sizeof block_)));
    ssize_t got = 0;
    do {
      got = pread(fd_, block_, wanted, start_);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) return traits_type::eof();
    setg(block_, block_, block_ + got);
    return traits_type::to_int_type(*gptr());
  }

  pos_type seekoff(off_type offset, std::ios_base::seekdir direction,
                   std::ios_base::openmode /*which*/) override {
    const off_type here = start_ + (gptr() - eback());
    if (direction == std::ios_base::cur && offset == 0) return here;
    const off_type base = direction == std::ios_base::beg   ? 0
                          : direction == std::ios_base::cur ? here
                                                            : size_;
    if (offset > std::numeric_limits<off_type>::max() - base || base + offset < 0)
      return pos_type(off_type(-1));
    start_ = base + offset;
    setg(block_, block_, block_);
    return start_;
  }

  pos_type seekpos(pos_type position, std::ios_base::openmode which) override {
    return seekoff(off_type(position), std::ios_base::beg, which);
  }

 private:
  int fd_;
  off_t size_;
  off_t start_ = 0;  // file offset of the block's first byte
  char block_[kBlockBytes];
};

class FileStream final : public std::istream {
 public:
  FileStream(int fd, off_t size) : std::istream(nullptr), buffer_(fd, size) { rdbuf(&buffer_); }

 private:
  FileBuffer buffer_;
};

}  // namespace

std::unique_ptr<std::istream> OpenFileStream(const char* path) {
  struct stat info {};
  const int fd = path == nullptr ? -1 : OpenRegularFile(path, info);
  if (fd < 0) return nullptr;
  return std::make_unique<FileStream>(fd, info.st_size);
}

}  // namespace platform
