// The command line of scrivonel-mkspool: the output file and the records to write, in order,
// each image with the bitmap settings in force where it was named.
#pragma once

#include <string>
#include <vector>

#include "tools/spoolwriter/spool_writer.h"

struct MkspoolItem {
  enum class Kind { Text, Image, Join };
  Kind kind = Kind::Text;
  std::string path;     // Text and Image: the file to read
  BitmapParams bitmap;  // Image: type, compression, resolution and offsets (no size yet)
};

struct MkspoolOptions {
  std::string output;
  std::vector<MkspoolItem> items;
  bool help = false;
  bool version = false;
};

extern const char kMkspoolUsage[];

// Reads the arguments that follow the program name into options. Returns an empty text when
// they make a valid command line, else one line saying what is wrong.
std::string ParseMkspoolOptions(const std::vector<std::string>& args, MkspoolOptions& options);
