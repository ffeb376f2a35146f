// Writing a whole file so that nobody finds it half written: the hive's saves and the tools'
// outputs. A failed write is reported, and leaves no part of itself behind.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The file a write to path replaces: the end of path's chain of symbolic links (each relative
// target taken from its link's folder), path itself when it is no link. Empty for a chain
// longer than the kernel follows.
std::string LinkChainEnd(const std::string& path);

// Writes bytes beside the file at the end of path's chain of links, flushes them to disk and
// renames them over it, so that the links stay links. A replaced file keeps its mode; a new
// one gets new_file_mode. The folder must exist. On failure the old file is left as it was and
// nothing is left beside it. False on any failure.
bool ReplaceFile(const std::string& path, std::string_view bytes, unsigned new_file_mode);

// A tool's output file: a new or plain file is replaced as ReplaceFile does (a new one gets
// the modes the umask leaves of 0666); a device or a pipe (/dev/stdout), which cannot be
// replaced, is written in place. False on any failure, a short write included.
bool WriteOutputFile(const std::string& path, std::string_view bytes);

}  // namespace platform
