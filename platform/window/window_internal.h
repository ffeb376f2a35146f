// What stands behind an HWND and an HMENU: a Qt main window whose central widget shows the
// window's raster, and the menu bar built from the class menu.
#pragma once

#include <QAction>
#include <QMainWindow>
#include <QMap>
#include <QMargins>
#include <QSet>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>

#include "platform/window.h"

class QMenu;
class QSystemTrayIcon;

namespace platform {

struct Menu {
  QMap<UINT, QAction*> items;
};

class Canvas;

struct Window {
  WNDPROC procedure = nullptr;
  QMainWindow* widget = nullptr;
  Canvas* canvas = nullptr;
  HDC raster = nullptr;  // display-size 24-bit surface behind GetDC and BeginPaint
  Menu menu;
  QSystemTrayIcon* tray = nullptr;  // none where the desktop can have no tray
  Menu tray_menu;
  QMap<UINT, QTimer*> timers;
  QSet<UINT> ticks_posted;  // timers whose tick waits in the event queue
  QRect outer;              // the outer rectangle last asked for
  QMargins frame;           // the frame its client area was worked out with
  std::chrono::steady_clock::time_point input_resumes{};  // input is dropped until then
  bool destroyed = false;
};

// Sends message to the window's procedure; 0 when the window has none.
LRESULT Dispatch(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// Builds the rows of a menu template into the popups that add_popup makes, each item kept in
// into by its identifier; a chosen item reaches window's procedure as WM_COMMAND.
void BuildMenuRows(HWND window, const MenuTemplate& menu,
                   const std::function<QMenu*(const QString&)>& add_popup, Menu& into);
// Builds the menu bar of window from a menu template.
void BuildMenuBar(HWND window, const MenuTemplate& menu);

// Gives window a tray icon with the menu template's commands where the desktop has a tray, or
// may get one later (Qt's X11 icon docks itself when a tray appears); elsewhere nothing.
void CreateTrayIcon(HWND window, const MenuTemplate& menu, const QIcon& icon);
void RemoveTrayIcon(HWND window);
// Greys the tray menu's commands while the window's menu cannot be reached, and copies its
// check marks; nothing for a window without a tray icon.
void MirrorTrayMenu(HWND window);

// Input to a window, its menus and its tray menu while it is disabled, and for a moment after
// it is enabled again, is dropped (WatchInputWhileBusy, once per window); the tray icon asks
// InputHeld before it acts on a click.
void WatchInputWhileBusy(HWND window);
void HoldInput(HWND window, bool busy);
bool InputHeld(HWND window);

// Minimizes the window. A window manager takes the request only for a window it has mapped,
// so one asked for while the window is still on its way (just shown, as startup does) is
// asked again once the window is exposed.
void MinimizeOnceMapped(HWND window);

// Makes the Qt side of a window: the main window, its canvas and its raster.
void CreateWindowWidget(HWND window);

// The outer rectangle is the frame the window manager draws around the client area (the
// client area itself where nothing frames it). A window manager frames a window some time
// after it was shown and placed; the window then keeps its outer rectangle, so that a
// placement read back at exit is the one that was given.
QRect OuterRect(HWND window);
void SetOuterRect(HWND window, const QRect& outer);
// Applies the outer rectangle asked for again when the frame has changed since.
void KeepOuterRect(HWND window);

// Shows the raster's rect now, without dispatching a paint message.
void ShowRasterNow(HWND window, const QRect& rect);
// Asks the window system for a repaint, which arrives as WM_PAINT.
void RequestPaint(HWND window, const QRect& rect);
// Dispatches WM_PAINT now if a repaint is pending.
void PaintIfPending(HWND window);

// From now on SIGTERM, SIGHUP and SIGINT close the main window, so that the program leaves
// through its exit path.
void LeaveOnTermination();

// Connects to the session bus for notifications at start, where it answered.
void ConnectForNotifications();

// Gives the notifications not yet answered the rest of their second, so that one sent just
// before the program ends reaches the desktop.
void FinishNotifications();

// Window titles, menu texts and message texts: UTF-8, invalid bytes as Windows-1252.
QString TextFromBytes(const char* text);

}  // namespace platform
