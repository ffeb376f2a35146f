#include "app/spooler_app.h"
#include "settings/settings.h"

using namespace platform;

// Every value is written whether it changed or not; a failed write does not keep the program
// from quitting.
int SaveSettingsAndQuit(SpoolerState& state, HWND window) {
  RECT rect;
  GetWindowRect(window, &rect);
  WriteIntSetting(kWindowX, rect.left);
  WriteIntSetting(kWindowY, rect.top);
  WriteIntSetting(kWindowW, rect.right - rect.left);
  WriteIntSetting(kWindowH, rect.bottom - rect.top);
  WriteIntSetting(kShowDialog, state.show_dialog);
  WriteIntSetting(kPausePages, state.pause_pages);
  WriteIntSetting(kPrintToScreen, state.print_to_screen);
  WriteIntSetting(kOpenMinimized, state.open_minimized);
  WriteSetting(kLastPrintPath, state.last_print_path, sizeof(state.last_print_path));
  PostQuitMessage(0);
  return 0;
}
