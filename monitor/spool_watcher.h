// Decides when a print job has arrived and starts it: the command-line job once, then the
// folders whose change notifications signalled.
#pragma once

#include <cstdint>

#include "state/spooler_state.h"

// Runs on every timer tick: does nothing while watch_busy is set; else runs the command-line
// job (once), then polls the notifications without waiting and examines at most one folder.
void WatchTick(SpoolerState& state);

// Starts a job for each of the folder's two spool files whose last-write time is new, unless
// another entry has started that file at that time (their folders are one through links).
// Returns 0 when it started at least one, -1 when it started none.
std::int32_t CheckUserFolder(SpoolerState& state, std::int32_t index);

// The user folder whose watched folder holds the spool file at path (under either spool file
// name, through any link); empty when none does or the file is gone.
const char* UserOfSpoolFile(SpoolerState& state, const char* path);
