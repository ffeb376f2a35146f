// How a job's failure is told: the box that the driver and printer selection show.
#pragma once

#include "state/spooler_state.h"

// Shows a failure of the job in a message box and keeps it in state.job_report, unless the job
// failed before; a job's first failure is also notified as the box opens, where the report asks
// for it. text must last for the whole run (a literal).
void TellJobFailure(SpoolerState& state, const char* text, const char* caption);
