// The hive's file: where it lives, reading it whole within a bound, telling whether it changed
// since it was read, and replacing it atomically. Only the registry functions use this.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

// A hive larger than this reads as absent and refuses writes, so that a stray huge or binary
// file cannot make the program's memory blow up.
constexpr std::size_t kMaxHiveBytes = 16u << 20;

// $SCRIVONEL_REGISTRY, else $XDG_CONFIG_HOME/scrivonel/registry.reg, else
// $HOME/.config/scrivonel/registry.reg; empty when none of them is set.
std::string HiveFilePath();

// What tells one version of the file from another without reading it: the file it names
// (through links), its size and its times, and the moment the stamp was taken.
struct HiveStamp {
  int error = 0;  // why the file could not be looked at (errno), 0 when it could
  unsigned long long device = 0, inode = 0, size = 0;
  unsigned mode = 0;
  long long modified_ns = 0, changed_ns = 0;
  long long taken_ns = 0;  // wall clock, read before the file was looked at
};

struct HiveFile {
  enum class State {
    Missing,   // no file yet: reads find nothing, a write creates it
    Loaded,    // text holds the whole file
    Unusable,  // unreadable, not a plain file, or too large: reads find nothing, writes refuse
  };
  State state = State::Missing;
  std::string text;
  HiveStamp stamp;  // of the file text was read from
};

// Never blocks on a special file and never reads more than kMaxHiveBytes + 1 bytes.
HiveFile LoadHiveFile(const std::string& path);

// Reads the file again, comparing it piece by piece with file.text (a Loaded file's) instead
// of keeping a copy. True when it holds the same bytes; file's stamp is then renewed.
bool HiveFileStillHolds(const std::string& path, HiveFile& file);

// The stamp of what path names now.
HiveStamp StampHiveFile(const std::string& path);

// True when path still holds what was stamped, as far as the stamp alone can tell: the same
// file, size and times, last changed well before the stamp was taken. A change within the
// file system clock's step before that could be followed by another carrying the same times,
// so a stamp that recent never vouches for the file (its reader must read it again).
bool StampStillHolds(const std::string& path, const HiveStamp& stamp);

// Writes text beside the file, flushes it to disk and renames it over the file, making the
// folder on the way. A path that is a symbolic link (or a chain of them) is written through:
// the file at the end of the chain is replaced, or made when the chain dangles, and the links
// stay links. On failure the old file is left as it was. False on any failure.
bool SaveHiveFile(const std::string& path, const std::string& text);

}  // namespace platform
