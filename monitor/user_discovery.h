// Finds Palm Desktop's user folders, arms a change notification on each one's watched folder
// and moves the stale spool files left there from before the start to the desktop's Trash,
// except the command-line job's.
#pragma once

#include "state/spooler_state.h"

// Fills palm_path, user_count, users and notify_handles. Returns 0 when Palm Desktop's path
// was found, with or without users; -1 when no registry key gives it. Two cases are told in a
// message box, each after the main window is shown normally: no path (the -1), and no users
// (the program runs on). Everything else passes without a message: names that do not fit
// their fields, and watched folders whose spool file paths would not fit 512 bytes, are passed
// over; a folder whose notification cannot be armed is kept, its status line starting
// "Monitor Fail: ". A spool file still held open by its writer is not stale and stays. The
// spool file that pending_job_path names (links resolved, a relative path taken from the
// current folder) is kept, and its time recorded in its entry as seen. A stale file that no
// trash takes is deleted. When any went to the Trash, one desktop notification names their
// users.
int DiscoverUserFolders(SpoolerState& state);
