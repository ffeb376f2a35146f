#include "app/menu_commands.h"

#include <cstdint>

#include "app/spooler_app.h"
#include "res/resources.h"

using namespace platform;

namespace {

// The four options of the Options popup. "Use default printer" is the inverse of show_dialog,
// so its mark shows when the flag is 0.
struct Toggle {
  UINT id;
  std::int32_t SpoolerState::*flag;
  bool checked_when_zero;
};

constexpr Toggle kToggles[] = {
    {ID_USE_DEFAULT_PRINTER, &SpoolerState::show_dialog, true},
    {ID_PRINT_TO_SCREEN, &SpoolerState::print_to_screen, false},
    {ID_OPEN_MINIMIZED, &SpoolerState::open_minimized, false},
    {ID_PAUSE_PAGES, &SpoolerState::pause_pages, false},
};

// Options change in memory only; the exit path stores them.
bool RunToggle(SpoolerState& state, UINT id) {
  for (const Toggle& toggle : kToggles) {
    if (toggle.id != id) continue;
    std::int32_t& flag = state.*toggle.flag;
    flag = flag == 0 ? 1 : 0;
    ShowOptionChecks(state);
    return true;
  }
  return false;
}

// Drawn at once, without waiting for a paint request; later repaints draw it too.
void DisplayStatus(SpoolerState& state) {
  HDC dc = GetDC(state.main_window);
  PaintStatusView(state, dc);
  ReleaseDC(state.main_window, dc);
  state.view_mode = ViewMode::Status;
}

}  // namespace

void ShowOptionChecks(const SpoolerState& state) {
  HMENU menu = GetMenu(state.main_window);
  for (const Toggle& toggle : kToggles) {
    const bool checked = (state.*toggle.flag == 0) == toggle.checked_when_zero;
    CheckMenuItem(menu, toggle.id, MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED));
  }
}

void RunMenuCommand(SpoolerState& state, UINT id) {
  if (RunToggle(state, id)) return;
  switch (id) {
    case ID_EXIT:
      SaveSettingsAndQuit(state, state.main_window);
      break;
    case ID_ABOUT:
      ShowAboutBox();
      break;
    case ID_DISPLAY_STATUS:
      DisplayStatus(state);
      break;
    case ID_REPRINT:
      ReprintLastJob(state);
      break;
    case ID_SCAN_MISSED:
      ScanForMissedJobs(state);
      break;
    case ID_SAVE_BMP:
      SaveLastJobAsBmp(state);
      break;
    default:
      break;
  }
}
