// Connections to the CUPS scheduler with a limit on every wait. libcups' own default
// connection waits for an answer without one, so a scheduler that accepts connections and
// never answers (stopped, or hung) would hold the program for good. Platform-internal.
#pragma once

typedef struct _http_s http_t;

namespace platform {

// A new connection to the scheduler CUPS is configured for, on which each wait ends after a
// few seconds; the caller closes it with httpClose. A scheduler that let a wait pass is left
// alone for a minute: null meanwhile, and when it cannot be reached. Never libcups' default
// connection, which a null would stand for in its calls.
http_t* ConnectToScheduler();

// Whether the scheduler is being left alone now, after a wait that passed.
bool SchedulerLeftAlone();

// Whether the scheduler answers a request now, within the same limit. Asked before Qt's own
// CUPS code, which waits without a limit, is given the scheduler.
bool SchedulerAnswers();

}  // namespace platform
