// This run's tally of jobs and pages, and the tray icon's tooltip that shows it.
#pragma once

#include <cstddef>

#include "state/spooler_state.h"

// Counts a job that ran, as its report tells: its pages, and the job itself unless it failed;
// user, the folder it came from (empty for none), becomes the last job's.
void CountJob(JobTally& tally, const JobReport& report, const char* user);

// The tooltip: the program, the users watched, this run's jobs and pages, the last job's user.
void TallyText(const SpoolerState& state, char* text, std::size_t size);

// Shows the tally in the tray icon's tooltip (where there is a tray icon).
void ShowTally(const SpoolerState& state);
