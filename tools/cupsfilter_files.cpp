/*
 * Copies a job's bytes between descriptors and files, and tests whether a stream has the shape of
 * a Palm database. Saving input and sending output share one loop, which retries interrupted calls
 * and reports other errors as false. Files named in a scratch folder last only as long as its
 * object.
 */
#include "tools/cupsfilter_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

#include "spool/spool_database.h"
#include "spool/spool_format.h"

namespace {

// A write may take only part of the bytes: if 4 of 10 are taken, the loop goes on from byte 4 with
// 6 left.
bool WriteAll(int fd, const char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool CopyAll(int from, int to) {
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(from, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    if (!WriteAll(to, buffer, static_cast<std::size_t>(n))) return false;
  }
}

}  // namespace

ScratchFolder::ScratchFolder() {
  std::error_code error;
  std::string pattern = (std::filesystem::temp_directory_path(error) / "scrivonel-XXXXXX").string();
  // mkdtemp fills in the X's within pattern itself; on failure path_ stays empty, which ok()
  // reports.
  if (!error && ::mkdtemp(pattern.data())) path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  std::error_code error;
  if (!path_.empty()) std::filesystem::remove_all(path_, error);
}

bool SaveStandardInput(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool copied = CopyAll(STDIN_FILENO, fd);
  // Closes even after a failed copy, and counts an error that only close reports.
  return ::close(fd) == 0 && copied;
}

bool SendToStandardOutput(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool copied = CopyAll(fd, STDOUT_FILENO);
  ::close(fd);
  return copied;
}

bool IsPalmDatabase(std::istream& spool) {
  const std::int32_t count = ReadRecordCount(spool);
  if (count <= 0 || RecordsListed(spool, count) < 1) return false;
  std::int32_t first = 0;
  LocateRecord(spool, 0, &first, nullptr);
  // Earlier reads may have left eof or fail set, which would make tellg return -1.
  spool.clear();
  spool.seekg(0, std::ios::end);
  const std::int64_t size = spool.tellg();
  spool.clear();
  SeekTo(spool, 0);
  // A start inside the header or the first list entry is refused, as is one at or past the end.
  return first >= RecordEntryOffset(1) && first < size;
}
