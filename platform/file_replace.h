// Writing a whole file so that nobody finds it half written: the hive's saves and the tools'
// outputs. A failed write is reported, and leaves no part of itself behind.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace platform {

class Fd;

// A file written as it is made, so that nobody finds it half written. The bytes go into a file
// beside the end of path's chain of symbolic links, which Commit flushes to disk and renames
// over it (the links stay links, a replaced file keeps its mode, a new one gets
// new_file_mode; the folder must exist). Left uncommitted, or failing, it leaves nothing beside
// and the old file as it was.
//
// With like_open, the file is written as an open for writing would write it wherever a
// replacement would differ: a file the user may not write is refused (fd() -1), and a device
// or a pipe (/dev/stdout), a file with other names (hard links, which would keep the old
// bytes) and a file in a folder where nothing can be made beside it are written in place,
// from their start, and cut to what was written by Commit.
class FileReplacement {
 public:
  FileReplacement(const std::string& path, unsigned new_file_mode, bool like_open);
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // The descriptor to write to; -1 when the file could not be made.
  int fd() const;
  bool Write(std::string_view bytes);
  // False on any failure, a short write included.
  bool Commit();

 private:
  std::string target_;
  std::string temp_;  // empty when writing in place
  unsigned mode_ = 0;
  bool cut_at_commit_ = false;  // a regular file written in place
  std::unique_ptr<Fd> fd_;
};

// The modes a new file gets from the umask: what it leaves of 0666.
unsigned NewFileModeUnderUmask();

// The file a write to path replaces: the end of path's chain of symbolic links (each relative
// target taken from its link's folder), path itself when it is no link. Empty for a chain
// longer than the kernel follows.
std::string LinkChainEnd(const std::string& path);

// Writes bytes beside the file at the end of path's chain of links, flushes them to disk and
// renames them over it, so that the links stay links. A replaced file keeps its mode; a new
// one gets new_file_mode. The folder must exist. On failure the old file is left as it was and
// nothing is left beside it. False on any failure.
bool ReplaceFile(const std::string& path, std::string_view bytes, unsigned new_file_mode);

// A tool's output file, written through a FileReplacement as an open for writing would write
// it, with the umask's modes for a new file. False on any failure, a short write included.
bool WriteOutputFile(const std::string& path, std::string_view bytes);

}  // namespace platform
