// Where the hive's lock and socket live, and the lock itself. Private to the platform layer.
#pragma once

#include <string>

namespace platform {

// The runtime folder's "scrivonel-spooler-HASH.lock" and ".socket", HASH the first 16 hex
// digits of the SHA-1 of the hive's absolute path (symbolic links resolved where it exists,
// so that two spellings of one hive are one). The runtime folder is $XDG_RUNTIME_DIR, or Qt's
// fallback for it where that is unset.
struct InstancePaths {
  std::string lock;
  std::string socket;
};
InstancePaths InstancePathsOfHive();

}  // namespace platform
