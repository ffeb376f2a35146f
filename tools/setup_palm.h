// What scrivonel-setup does by default: links each user's HotSync backups into a Palm Desktop
// folder and names that folder in the hive, as the spooler reads it.
#pragma once

#include <string>

#include "tools/setup_options.h"

// Sets up the folders and the hive for options; returns the exit status. Checks every name
// before changing anything: a name or folder that cannot be used is one line on standard error
// and exit status 1. A folder or link in the way, or a user whose link leads elsewhere (unless
// options.replace), is reported and left as it is while the other users are set up. A step
// that fails takes back everything this run made, and the run ends with exit status 1.
int SetUpPalmFolder(const SetupOptions& options);
