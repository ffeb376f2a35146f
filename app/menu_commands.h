// The menu commands: the dispatch of a chosen item, the Options popup's check marks, and the
// commands that take more than a line, each in a file of its own. They work on the main window
// of state and tell the user in message boxes with no owner.
#pragma once

#include "platform/types.h"
#include "state/spooler_state.h"

// Runs the command of the menu item id; an unknown id does nothing.
void RunMenuCommand(SpoolerState& state, platform::UINT id);

// Sets the check marks of the Options popup from the options in state.
void ShowOptionChecks(const SpoolerState& state);

void ShowAboutBox();
void ReprintLastJob(SpoolerState& state);
void ScanForMissedJobs(SpoolerState& state);
void SaveLastJobAsBmp(SpoolerState& state);
