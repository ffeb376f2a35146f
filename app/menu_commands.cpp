#include "app/spooler_app.h"
#include "res/resources.h"

// Exit is the one command so far; the others do nothing until they are built.
void RunMenuCommand(SpoolerState& state, platform::UINT id) {
  if (id == ID_EXIT) SaveSettingsAndQuit(state, state.main_window);
}
