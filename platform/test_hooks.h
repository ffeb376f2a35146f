// Stand-ins for what a test cannot drive for real: the user's answer to a message box, and
// the thread standing still in Sleep. Each hook is off (the real service) until set; setting an
// empty function turns it off again.
#pragma once

#include <functional>

#include "platform/types.h"

namespace platform::test {

using MessageBoxHook = std::function<void(const char* text, const char* caption)>;
void SetMessageBoxHook(MessageBoxHook hook);

using SleepHook = std::function<void(DWORD milliseconds)>;
void SetSleepHook(SleepHook hook);

}  // namespace platform::test
