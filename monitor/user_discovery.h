// Finds Palm Desktop's user folders, arms a change notification on each one's watched folder
// and clears the spool files left there from before the start, except the command-line job's.
#pragma once

#include "state/spooler_state.h"

// Fills palm_path, user_count, users and notify_handles. Returns 0 when Palm Desktop's path
// was found, with or without users (when there are none it says so in a message box and the
// program runs on); -1 when no registry key gives it, after telling the user. Names that do
// not fit their fields, or watched folders whose spool file paths would not fit 512 bytes, are
// passed over. The spool file that pending_job_path names (links resolved, a relative path
// taken from the current folder) is kept, and its time recorded in its entry as seen.
int DiscoverUserFolders(SpoolerState& state);
