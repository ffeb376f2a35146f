/*
 * Routes the main window's messages to the rest of the program, with one bound state for all of
 * them. Startup binds it before creating the window; without it, messages get the default
 * handling. The timer drives both the queued jobs and the folder watch.
 */
#include "app/hand_over.h"
#include "app/menu_commands.h"
#include "app/spooler_app.h"
#include "app/window_state.h"
#include "monitor/spool_watcher.h"
#include "render/page_renderer.h"

using namespace platform;

namespace {

SpoolerState* g_state = nullptr;

void Paint(SpoolerState& state, HWND window) {
  PAINTSTRUCT paint;
  BeginPaint(window, &paint);
  if (state.view_mode == ViewMode::Status) {
    PaintStatusView(state, paint.hdc);
  } else {
    RepaintFromShadow(state, paint.hdc);
  }
  EndPaint(window, &paint);
}

}  // namespace

void BindWindowState(SpoolerState* state) { g_state = state; }
SpoolerState* BoundWindowState() { return g_state; }

LRESULT MainWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (!g_state) return DefWindowProcA(window, message, wparam, lparam);
  switch (message) {
    case WM_PAINT:
      Paint(*g_state, window);
      return 0;
    case WM_COMMAND:
      RunMenuCommand(*g_state, LOWORD(wparam));
      return 0;
    case WM_TIMER:
      // Picks up jobs left queued while the window was disabled, ahead of the folder check.
      RunHandedJobs(*g_state);
      WatchTick(*g_state);
      return 0;
    case WM_COPYDATA:
      return TakeHandOver(*g_state, *reinterpret_cast<const COPYDATASTRUCT*>(lparam));
    case kRunHandedJobs:
      // A tick may have emptied the queue first; the call then does nothing.
      RunHandedJobs(*g_state);
      return 0;
    case WM_DESTROY:
      // The window's rectangle is read for the settings here, before the window is gone.
      SaveSettingsAndQuit(*g_state, window);
      return 0;
    case WM_MOVE:
    case WM_SIZE:
    case WM_VSCROLL:
    case WM_LBUTTONDOWN:
      return 0;
    default:
      return DefWindowProcA(window, message, wparam, lparam);
  }
}
