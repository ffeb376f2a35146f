// Finds Palm Desktop's user folders, arms a change notification on each one's watched folder
// and clears the spool files left there from before the start.
#pragma once

#include "state/spooler_state.h"

// Fills palm_path, user_count, users and notify_handles. Returns 0 when Palm Desktop's path
// was found (with or without users; none is told to the user), -1 when no registry key gives
// it, after telling the user. Names that do not fit their fields, or watched folders whose
// spool file paths would not fit 512 bytes, are passed over.
int DiscoverUserFolders(SpoolerState& state);
