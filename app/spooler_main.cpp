#include "app/spooler_app.h"
#include "platform/kernel.h"

int SpoolerMain(SpoolerState& state) {
  ParseCommandLine(state, platform::GetCommandLineA());
  if (StartUp(state, platform::GetModuleInstance(), platform::SW_SHOWNORMAL) != 0) return 1;
  platform::RunMessageLoop();
  return 0;
}
