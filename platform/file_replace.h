// Writing a whole file so that nobody finds it half written. A failed write is reported, and
// leaves no part of itself behind.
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

}  // namespace platform
