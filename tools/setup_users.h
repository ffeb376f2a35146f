// The users of a Palm Desktop folder as the spooler finds them, listed; and the removal of one
// that scrivonel-setup made.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

struct WatchedUser {
  std::string name;
  std::filesystem::path watched;  // the backup entry, or the subfolder with Saved_Preferences.PRC
  bool folder = true;             // false: the spooler cannot arm a notification there
};

// The users the spooler's discovery finds in palm, in its order, at most kMaxUsers.
std::vector<WatchedUser> WatchedUsers(const std::string& palm);

// Prints the Palm Desktop folder and each user folder the spooler will watch; 1 when the hive
// names no Palm Desktop folder.
int ListWatchedFolders();

// Removes the user folder name of the hive's Palm Desktop folder when it is what set-up makes
// (a folder holding nothing but a link named backup): the link, then the folder, never what
// the link names. Anything else is reported and left. Returns the exit status.
int RemoveUser(const std::string& name);
