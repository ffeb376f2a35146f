/*
 * Puts a spool file in place with a chosen modification time, and computes the low half of a
 * FILETIME. The file is written, dated and only then renamed, so it appears at its path complete;
 * both paths must be on one file system.
 */
#include "tests/support/spool_delivery.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>

namespace {
constexpr std::int64_t kUnixEpochAsFiletime = 116444736000000000;
constexpr std::int64_t kFiletimePerSecond = 10000000;
}  // namespace

bool DeliverSpoolFile(const std::string& staging, const std::string& path, const std::string& bytes,
                      std::int64_t unix_seconds) {
  {
    std::ofstream out(staging, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out.flush()) return false;
  }
  timespec times[2] = {};
  times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(unix_seconds);
  return utimensat(AT_FDCWD, staging.c_str(), times, 0) == 0 &&
         std::rename(staging.c_str(), path.c_str()) == 0;
}

std::int32_t LowFiletime(std::int64_t unix_seconds) {
  const auto filetime =
      static_cast<std::uint64_t>(unix_seconds * kFiletimePerSecond + kUnixEpochAsFiletime);
  // Keeps the low 32 bits, which may come out negative: second 0 gives 0xD53E8000, or -717324288.
  return static_cast<std::int32_t>(filetime & 0xFFFFFFFFu);
}
