// A job as the watcher and Reprint run it, and what the desktop hears of it: a notification
// when it ends, or a critical one as soon as the box of its failure is shown, and the tray
// icon's tooltip.
#pragma once

#include "state/spooler_state.h"

// Runs the job of state.last_print_path: its first page drawn in the window, then every page
// printed, or, printing to the screen only, every page drawn in the window. Then the job is
// counted in state.tally, a notification tells how it went (none when the print dialog was
// cancelled; a failure's was sent when its box opened) and the tooltip shows the tally. user names
// the user folder the job came from; empty when it came from none.
void RunSpoolJob(SpoolerState& state, const char* user);
