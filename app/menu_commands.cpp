#include "app/spooler_app.h"
#include "res/resources.h"

using namespace platform;

void RunMenuCommand(SpoolerState& state, UINT id) {
  GetMenu(state.main_window);
  if (id == ID_EXIT) SaveSettingsAndQuit(state, state.main_window);
}
