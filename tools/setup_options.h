// The command line of scrivonel-setup: the backup folders to link into the Palm Desktop folder,
// each with its user's name, or --list.
#pragma once

#include <string>
#include <vector>

struct SetupFolder {
  std::string path;
  std::string user;  // empty: the folder's own name
};

struct SetupOptions {
  std::string jpilot_user;  // empty: the login name
  std::vector<SetupFolder> folders;
  bool list = false;
  bool help = false;
  bool version = false;
};

extern const char kSetupUsage[];

// Reads the arguments that follow the program name into options. Returns an empty text when
// they make a valid command line, else one line saying what is wrong.
std::string ParseSetupOptions(const std::vector<std::string>& args, SetupOptions& options);
