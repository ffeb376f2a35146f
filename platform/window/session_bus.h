// The session bus, which a frozen desktop can leave accepting connections that are never
// answered: nothing of this program may wait on it without a limit, and none is launched.
#pragma once

#include <string>

namespace platform {

// Runs once before the Qt application is made. Asks the session bus, within a second, whether
// it answers; one that does not, or none at all, is replaced for the whole run by an address
// that fails at once, so that neither Qt (tray, theme, accessibility) nor libdbus, which would
// otherwise launch a bus of its own, ever waits on one. The real bus is kept for
// notifications, which ask it again before they connect.
void GuardSessionBus();

// The address of the session bus that answered at start or that the environment named, one
// entry long; empty when the run has no bus to try.
const std::string& SessionBusAddress();

// Whether the bus answered the greeting before the Qt application was made.
bool SessionBusAnsweredAtStart();

// Whether the bus at SessionBusAddress() answers a greeting within limit_ms.
bool SessionBusAnswers(int limit_ms);

}  // namespace platform
