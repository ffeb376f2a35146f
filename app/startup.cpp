#include <algorithm>
#include <cstdint>

#include "app/menu_commands.h"
#include "app/spooler_app.h"
#include "app/window_state.h"
#include "monitor/user_discovery.h"
#include "platform/window.h"
#include "print/job_tally.h"
#include "res/resources.h"
#include "settings/settings.h"

using namespace platform;

namespace {

constexpr int kWindowExtraBytes = 30;
// The size the window is made with, before startup gives it its placement.
constexpr int kCreationWidth = 340;
constexpr int kCreationHeight = 440;
// The watcher's timer, whose every tick arrives as WM_TIMER.
constexpr UINT kWatchTimerId = 1;
constexpr UINT kWatchPeriodMs = 5000;

bool RegisterMainClass(HINSTANCE instance) {
  WNDCLASSA window_class;
  window_class.style = 0;
  window_class.lpfnWndProc = MainWindowProc;
  window_class.cbClsExtra = 0;
  window_class.cbWndExtra = kWindowExtraBytes;
  window_class.hInstance = instance;
  window_class.hIcon = LoadIconA(instance, IDI_MAIN_ICON);
  window_class.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  window_class.hbrBackground = WHITE_BRUSH;
  window_class.lpszMenuName = &kMainMenu;
  window_class.lpszClassName = kWindowClassName;
  return RegisterClassA(&window_class) != 0;
}

struct Placement {
  std::int32_t x = SettingDefault(kWindowX);
  std::int32_t y = SettingDefault(kWindowY);
  std::int32_t width = SettingDefault(kWindowW);
  std::int32_t height = SettingDefault(kWindowH);
};

bool IsDefault(const Placement& placement) {
  const Placement defaults;
  return placement.x == defaults.x && placement.y == defaults.y &&
         placement.width == defaults.width && placement.height == defaults.height;
}

// A stored placement is kept on the screens, as the window system keeps a window no larger
// than they are: shrunk to them where it is larger, then moved inside them. The default
// placement stands as it is, also for a stored one of no size.
Placement OnTheScreens(const Placement& stored) {
  const std::int64_t left = GetSystemMetrics(SM_XVIRTUALSCREEN);
  const std::int64_t top = GetSystemMetrics(SM_YVIRTUALSCREEN);
  const std::int64_t width = GetSystemMetrics(SM_CXVIRTUALSCREEN);
  const std::int64_t height = GetSystemMetrics(SM_CYVIRTUALSCREEN);
  if (stored.width <= 0 || stored.height <= 0 || IsDefault(stored)) return Placement{};
  Placement kept;
  kept.width = static_cast<std::int32_t>(std::min(std::int64_t{stored.width}, width));
  kept.height = static_cast<std::int32_t>(std::min(std::int64_t{stored.height}, height));
  kept.x = static_cast<std::int32_t>(
      std::clamp(std::int64_t{stored.x}, left, left + width - kept.width));
  kept.y = static_cast<std::int32_t>(
      std::clamp(std::int64_t{stored.y}, top, top + height - kept.height));
  return kept;
}

void PlaceWindow(HWND window) {
  Placement stored;
  ReadIntSetting(kWindowX, stored.x);
  ReadIntSetting(kWindowY, stored.y);
  ReadIntSetting(kWindowW, stored.width);
  ReadIntSetting(kWindowH, stored.height);
  const Placement placed = OnTheScreens(stored);
  MoveWindow(window, placed.x, placed.y, placed.width, placed.height, TRUE);
  UpdateWindow(window);
}

}  // namespace

int StartUp(SpoolerState& state, HINSTANCE instance, int show_command) {
  BindWindowState(&state);
  state.busy_cursor = LoadCursorA(nullptr, IDC_WAIT);
  state.normal_cursor = LoadCursorA(nullptr, IDC_ARROW);
  if (!RegisterMainClass(instance)) return -1;
  state.instance = instance;
  state.main_window = CreateWindowExA(
      0, kWindowClassName, kWindowTitle, WS_MINIMIZE | WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
      CW_USEDEFAULT, kCreationWidth, kCreationHeight, nullptr, nullptr, instance, nullptr);
  if (!state.main_window) return -2;
  // Later launches are heard from here on, also during startup's own boxes; where the socket
  // cannot listen they find no answer and say so, and this spooler runs all the same.
  ServeInstanceMessages(state.main_window);
  ShowWindow(state.main_window, show_command);
  PlaceWindow(state.main_window);
  ReadSetting(kLastPrintPath, state.last_print_path, sizeof(state.last_print_path));
  // A stored field without its terminator must not make later readers run past it.
  state.last_print_path[sizeof(state.last_print_path) - 1] = '\0';
  ReadIntSetting(kOpenMinimized, state.open_minimized);
  if (state.open_minimized != 0) {
    ShowWindow(state.main_window, SW_MINIMIZE);
    UpdateWindow(state.main_window);
  }
  if (DiscoverUserFolders(state) == -1) return -1;
  ShowTally(state);
  SetTimer(state.main_window, kWatchTimerId, kWatchPeriodMs, nullptr);
  ReadIntSetting(kShowDialog, state.show_dialog);
  ReadIntSetting(kPausePages, state.pause_pages);
  ReadIntSetting(kPrintToScreen, state.print_to_screen);
  ShowOptionChecks(state);
  RECT rect;
  GetWindowRect(state.main_window, &rect);
  rect.left = 0;
  rect.top = 0;
  InvalidateRect(state.main_window, &rect, FALSE);
  return 0;
}
