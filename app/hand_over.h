// Later launches on the same settings hive: a launch that finds a spooler running asks it to
// show its window, hands it its command-line job and ends; the running spooler runs that job
// as its options say and goes on running.
#pragma once

#include <cstdint>

#include "platform/window.h"
#include "state/spooler_state.h"

// The request's kind: show the window and run the spool file whose full path the bytes hold,
// zero-terminated (no job when there are none).
inline constexpr std::uintptr_t kShowAndRun = 1;

// Posted to the main window when a handed-over job waits.
inline constexpr platform::UINT kRunHandedJobs = platform::WM_APP + 1;

// In a launch, before its window is made: -1 when this process is the hive's spooler and starts
// up. Otherwise the process's exit code once the spooler that runs was asked: 0 when it took
// the request, 1 (with a line on standard error) when it did not, within 30 s.
int HandOverToRunningSpooler(SpoolerState& state);

// A later launch's request, as WM_COPYDATA brings it: shows the window restored and raised and
// queues the job; the answer for the launch. COPYDATA_LATER while the queue is full or while the
// program's own command-line job is still to end it, so that the launch waits for that end.
platform::LRESULT TakeHandOver(SpoolerState& state, const platform::COPYDATASTRUCT& data);

// Runs the queued jobs in turn, each as the command-line job runs (without ending the program);
// does nothing while the window takes no input: a job runs or a box is open, whose end the next
// tick finds.
void RunHandedJobs(SpoolerState& state);
