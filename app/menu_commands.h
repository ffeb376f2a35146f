// The menu commands that take more than a line, each in a file of its own. They work on the
// main window of state and tell the user in message boxes with no owner.
#pragma once

#include "state/spooler_state.h"

void ShowAboutBox();
void ReprintLastJob(SpoolerState& state);
void ScanForMissedJobs(SpoolerState& state);
void SaveLastJobAsBmp(SpoolerState& state);
