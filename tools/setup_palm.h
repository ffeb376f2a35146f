// What scrivonel-setup does: links each user's HotSync backups into a Palm Desktop folder and
// names that folder in the hive, as the spooler reads it; and lists what the spooler watches.
#pragma once

#include <filesystem>
#include <string>

#include "tools/setup_options.h"

// The folder that $HOME/.jpilot/backup names, made absolute; empty without a home.
std::filesystem::path JPilotBackup();

// Sets up the folders and the hive for options; returns the exit status. Checks every name
// before changing anything: a name or folder that cannot be used is one line on standard error
// and exit status 1. A folder or link in the way is reported and left as it is.
int SetUpPalmFolder(const SetupOptions& options, const std::string& default_palm);

// Prints the Palm Desktop folder and each user folder the spooler will watch; 1 when the hive
// names no Palm Desktop folder.
int ListWatchedFolders();
