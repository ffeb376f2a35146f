// The private CUPS's queues made to refuse, stop or vanish, and the jobs a test sent to them.
// Each change is one IPP operation on the rig's scheduler (CUPS_SERVER), which allows them to
// anyone; a test that changes a queue sets it back before it ends.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tests/support/cups_rig.h"

namespace cups_rig {

// Whether queue takes new jobs (cupsaccept / cupsreject). True on success.
bool SetAccepting(const std::string& queue, bool accepting);

// Whether queue prints the jobs it holds (cupsenable / cupsdisable). True on success.
bool SetEnabled(const std::string& queue, bool enabled);

// Makes queue the scheduler's default destination (lpadmin -d). True on success.
bool SetDefault(const std::string& queue);

// Leaves the scheduler with no default destination at all: a spare queue is made the default
// and then deleted, which is the only way CUPS lets go of a default. True on success.
bool ClearDefault();

// The highest job id the scheduler knows for queue; 0 when it knows none.
int LastJobId(const std::string& queue);

// The jobs of queue with an id above after, lowest first: what was sent since LastJobId.
std::vector<Job> JobsAfter(const std::string& queue, int after);

// Waits until at least count jobs above after are completed on queue; false once stall_ms pass
// without another job completing. The simulated printer finishes about one job a second, so a
// long queue takes as long as it takes while it keeps moving.
bool WaitForCompletedAfter(const std::string& queue, int after, std::size_t count,
                           int stall_ms = 90000);

}  // namespace cups_rig
