// The hive's file: where it lives, reading it whole within a bound, and replacing it
// atomically. Only the registry functions use this.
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

struct HiveFile {
  enum class State {
    Missing,   // no file yet: reads find nothing, a write creates it
    Loaded,    // text holds the whole file
    Unusable,  // unreadable, not a plain file, or too large: reads find nothing, writes refuse
  };
  State state = State::Missing;
  std::string text;
};

// Never blocks on a special file and never reads more than kMaxHiveBytes + 1 bytes.
HiveFile LoadHiveFile(const std::string& path);

// Writes text beside the file, flushes it to disk and renames it over the file, making the
// folder on the way. A path that is a symbolic link (or a chain of them) is written through:
// the file at the end of the chain is replaced, or made when the chain dangles, and the links
// stay links. On failure the old file is left as it was. False on any failure.
bool SaveHiveFile(const std::string& path, const std::string& text);

}  // namespace platform
