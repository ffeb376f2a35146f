// Sleep, and the test hook that stands in for it.
#include <chrono>
#include <thread>
#include <utility>

#include "platform/files.h"
#include "platform/test_hooks.h"

namespace platform {

namespace {
test::SleepHook& Hook() {
  static test::SleepHook hook;
  return hook;
}
}  // namespace

void test::SetSleepHook(SleepHook hook) { Hook() = std::move(hook); }

void Sleep(DWORD milliseconds) {
  if (Hook()) {
    Hook()(milliseconds);
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace platform
