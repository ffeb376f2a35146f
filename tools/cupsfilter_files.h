// The files a CUPS filter works with: a private folder under the temporary folder (TMPDIR, which
// the scheduler points at its own), standard input kept as a file, since the spool reader seeks,
// and a finished document sent to standard output.
#pragma once

#include <filesystem>
#include <istream>
#include <string>

// A new folder of its own under the temporary folder, removed with everything in it at the end.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  // False when the folder could not be made.
  bool ok() const { return !path_.empty(); }
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Copies standard input to end of file into a new file at path; false on any failure.
bool SaveStandardInput(const std::string& path);

// Copies the file at path to standard output; false on any failure, a short write included.
bool SendToStandardOutput(const std::string& path);

// Whether spool holds a Palm database at all: a record count, a record list entry for the first
// record and that record's start inside the file. A damaged or cut file whose records are not
// all there passes; text, an image or an empty file does not.
bool IsPalmDatabase(std::istream& spool);
