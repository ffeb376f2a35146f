// scrivonel-render --thumbnail SIZE SPOOL_FILE PNG_FILE: the job's first page as a thumbnail
// for file managers (the freedesktop thumbnailer convention). They run it on whatever lands in
// a folder, so it writes nothing unless the file is a spool file whose first page lies whole
// inside it, and it gives up a drawing that takes longer than a few seconds.
#pragma once

#include <string>
#include <vector>

// The first argument that makes the command line a thumbnail's.
inline constexpr char kThumbnailOption[] = "--thumbnail";

struct ThumbnailOptions {
  int size = 0;  // the thumbnail fits size x size pixels
  std::string spool_path;
  std::string png_path;
  bool help = false;  // the thumbnail's command line has neither; kept for RunTool
  bool version = false;
};

// Reads the arguments after the program name, kThumbnailOption first. Returns an empty text
// for a valid command line, else one line saying what is wrong.
std::string ParseThumbnailOptions(const std::vector<std::string>& args, ThumbnailOptions& options);

// Writes the thumbnail; 0 when written, 1 with a one-line message on standard error when the
// file is no spool file, its first page is damaged or draws nothing, memory runs out, the
// drawing outlasts its time limit or the PNG cannot be written. On 1 no file is left.
int RenderThumbnail(const ThumbnailOptions& options);
