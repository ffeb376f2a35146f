// Spool files delivered in one step, as a HotSync tool leaves them: written and dated in a
// staging file, then renamed over the spool file. The watcher never sees one half written or
// not yet dated, and a job already reading the old file goes on reading the old one.
#pragma once

#include <cstdint>
#include <string>

// Writes bytes to staging, sets its modification time to unix_seconds and renames it to path.
// False when any step fails.
bool DeliverSpoolFile(const std::string& staging, const std::string& path, const std::string& bytes,
                      std::int64_t unix_seconds);

// The low 32 bits of the FILETIME of unix_seconds, as the watcher records a file's time.
std::int32_t LowFiletime(std::int64_t unix_seconds);
