// The command line of scrivonel-setup: the backup folders to link into the Palm Desktop folder,
// each with its user's name; or one of the other modes (list, remove a user, autostart).
#pragma once

#include <string>
#include <vector>

struct SetupFolder {
  std::string path;
  std::string user;  // empty: the folder's own name
};

enum class SetupMode { SetUp, List, Remove, Autostart, NoAutostart };

struct SetupOptions {
  SetupMode mode = SetupMode::SetUp;
  std::string jpilot_user;  // empty: the login name
  std::vector<SetupFolder> folders;
  std::string remove_user;  // the user of SetupMode::Remove
  bool replace = false;     // re-point users whose backup links lead elsewhere
  bool notify = false;      // tell the outcome on the desktop too (the menu's action)
  bool help = false;
  bool version = false;
};

extern const char kSetupUsage[];

// Reads the arguments that follow the program name into options. Returns an empty text when
// they make a valid command line, else one line saying what is wrong.
std::string ParseSetupOptions(const std::vector<std::string>& args, SetupOptions& options);
