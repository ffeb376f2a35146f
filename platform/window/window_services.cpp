// Window class, creation, placement, state and timers over the Qt main window.
#include <QApplication>
#include <QCursor>
#include <QIcon>
#include <QMap>
#include <QScreen>
#include <QString>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/gdi/cp1252.h"
#include "platform/window/window_internal.h"

// The icons are compiled into this static library, whose resource the linker would otherwise
// leave out, since nothing names it.
static bool InitIconResources() {
  // Q_INIT_RESOURCE cannot be used inside a namespace, which is why this helper stands outside
  // platform.
  Q_INIT_RESOURCE(icons);
  return true;
}

namespace platform {

struct Icon {
  QIcon icon;
};
struct Cursor {
  Qt::CursorShape shape;
};
struct Instance {};

namespace {

Instance g_instance;
Cursor g_arrow{Qt::ArrowCursor};
Cursor g_wait{Qt::WaitCursor};
HCURSOR g_current_cursor = &g_arrow;
QMap<QByteArray, WNDCLASSA>& Classes() {
  static QMap<QByteArray, WNDCLASSA> classes;
  return classes;
}
bool g_quit_posted = false;
bool g_looping = false;  // the message loop runs: no exception may leave a message
int g_exit_code = 0;

// DefWindowProcA marks a closed window but keeps the object, so a handle or a queued tick that
// outlives the close can still be tested here.
bool Alive(HWND window) { return window && !window->destroyed && window->widget; }

// Qt never fires a timer again while its own timeout is being handled, so a tick that waits in
// a message box would hold off the next. Each tick is therefore posted, at most one pending per
// timer, and its handler runs outside the timer, where a nested loop can deliver the next one.
void PostTick(HWND window, UINT id) {
  if (window->ticks_posted.contains(id)) return;
  window->ticks_posted.insert(id);
  QMetaObject::invokeMethod(
      window->widget,
      [window, id] {
        // Cleared before the dispatch, not after: a handler that sits in a nested loop can then
        // have its next tick queued.
        window->ticks_posted.remove(id);
        if (Alive(window)) Dispatch(window, WM_TIMER, id, 0);
      },
      Qt::QueuedConnection);
}

}  // namespace

HINSTANCE GetModuleInstance() { return &g_instance; }

// text must not be null, since strlen reads it; the window title calls below pass an empty string
// instead.
QString TextFromBytes(const char* text) {
  return DecodeUtf8OrCp1252(text, static_cast<int>(std::strlen(text)));
}

// Icons are shared resources: every load of one id gives the same handle.
HICON LoadIconA(HINSTANCE, int resource_id) {
  [[maybe_unused]] static const bool compiled_in = InitIconResources();
  static QMap<int, Icon> icons;
  if (!icons.contains(resource_id)) {
    QIcon icon(QStringLiteral(":/icons/%1.svg").arg(resource_id));
    if (icon.isNull()) return nullptr;
    icons.insert(resource_id, Icon{icon});
  }
  // The address stays good across later loads, because map entries do not move on insertion and
  // none is removed.
  return &icons[resource_id];
}

HCURSOR LoadCursorA(HINSTANCE, int cursor_id) {
  if (cursor_id == IDC_ARROW) return &g_arrow;
  if (cursor_id == IDC_WAIT) return &g_wait;
  return nullptr;
}

HCURSOR SetCursor(HCURSOR cursor) {
  HCURSOR previous = g_current_cursor;
  if (!cursor) return previous;
  while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
  // The loop above empties Qt's stack of override cursors, so at most one is left. The arrow sets
  // none, which lets widgets show their own cursors again.
  if (cursor->shape != Qt::ArrowCursor) QApplication::setOverrideCursor(QCursor(cursor->shape));
  g_current_cursor = cursor;
  return previous;
}

BOOL RegisterClassA(const WNDCLASSA* window_class) {
  if (!window_class || !window_class->lpszClassName || !window_class->lpfnWndProc) return FALSE;
  const QByteArray name(window_class->lpszClassName);
  if (Classes().contains(name)) return FALSE;
  // Copies the struct but not what it points to: the menu template and the icon must still exist
  // when CreateWindowExA uses them.
  Classes().insert(name, *window_class);
  return TRUE;
}

BOOL UnregisterClassA(const char* class_name, HINSTANCE) {
  return class_name && Classes().remove(QByteArray(class_name)) > 0 ? TRUE : FALSE;
}

HWND CreateWindowExA(DWORD, const char* class_name, const char* title, DWORD style, int x, int y,
                     int width, int height, HWND, HMENU, HINSTANCE, void*) {
  if (!class_name || !Classes().contains(QByteArray(class_name))) return nullptr;
  const WNDCLASSA& window_class = Classes()[QByteArray(class_name)];
  auto* window = new Window;
  window->procedure = window_class.lpfnWndProc;
  CreateWindowWidget(window);
  WatchInputWhileBusy(window);
  window->widget->setWindowTitle(TextFromBytes(title ? title : ""));
  if (window_class.hIcon) window->widget->setWindowIcon(window_class.hIcon->icon);
  if (window_class.lpszMenuName) BuildMenuBar(window, *window_class.lpszMenuName);
  if (window_class.lpszMenuName && window_class.hIcon)
    CreateTrayIcon(window, *window_class.lpszMenuName, window_class.hIcon->icon);
  if (x != CW_USEDEFAULT && y != CW_USEDEFAULT) window->widget->move(x, y);
  window->widget->resize(width, height);
  if (style & WS_MINIMIZE) window->widget->setWindowState(Qt::WindowMinimized);
  return window;
}

// Qt cannot carry an exception through its event loop, which would end the program: memory
// running out in a message outside a page (each page has its own guard) ends that message.
// Before the loop runs (startup) it goes on to the caller, which ends the start cleanly, since
// a start short of memory would go on into Qt's own allocations, which are not checked.
LRESULT Dispatch(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (!window || !window->procedure) return 0;
  if (!g_looping) return window->procedure(window, message, wparam, lparam);
  try {
    return window->procedure(window, message, wparam, lparam);
  } catch (const std::bad_alloc&) {
    std::fputs("scrivonel-spooler: not enough memory for a window message\n", stderr);
    return 0;
  }
}

LRESULT SendMessageA(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return Dispatch(window, message, wparam, lparam);
}

BOOL PostMessageA(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (!Alive(window)) return FALSE;
  QMetaObject::invokeMethod(
      window->widget,
      [window, message, wparam, lparam] {
        if (Alive(window)) Dispatch(window, message, wparam, lparam);
      },
      Qt::QueuedConnection);
  return TRUE;
}

// Closing destroys the window: WM_DESTROY while it still exists, then it goes from the screen.
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM, LPARAM) {
  if (message == WM_CLOSE && Alive(window)) {
    // Runs while Alive still holds, so the handler can use the window's functions; destroyed is
    // set only at the end.
    Dispatch(window, WM_DESTROY, 0, 0);
    // Stops further timeouts; a tick already queued is dropped by the Alive test in PostTick.
    for (QTimer* timer : std::as_const(window->timers)) timer->stop();
    window->widget->hide();
    RemoveTrayIcon(window);
    window->destroyed = true;
  }
  return 0;
}

BOOL ShowWindow(HWND window, int show_command) {
  if (!Alive(window)) return FALSE;
  const BOOL was_visible = window->widget->isVisible() ? TRUE : FALSE;
  switch (show_command) {
    case SW_HIDE:
      window->widget->hide();
      break;
    case SW_MINIMIZE:
      MinimizeOnceMapped(window);
      break;
    case SW_SHOWNORMAL:
      window->widget->showNormal();
      break;
    default:
      window->widget->show();
      break;
  }
  return was_visible;
}

BOOL UpdateWindow(HWND window) {
  if (!Alive(window)) return FALSE;
  PaintIfPending(window);
  return TRUE;
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint) {
  if (!Alive(window)) return FALSE;
  // The size includes the frame: SetOuterRect takes the frame off for the client area and
  // remembers the rectangle for when the frame changes.
  SetOuterRect(window, QRect(x, y, width, height));
  if (repaint) RequestPaint(window, window->widget->centralWidget()->rect());
  return TRUE;
}

BOOL GetWindowRect(HWND window, RECT* rect) {
  if (!Alive(window) || !rect) return FALSE;
  // RECT ends one past the last pixel while QRect::right() names the last one, hence left plus
  // width below: left 100 and width 800 give 900, not 899.
  const QRect outer = OuterRect(window);
  *rect =
      RECT{outer.left(), outer.top(), outer.left() + outer.width(), outer.top() + outer.height()};
  return TRUE;
}

BOOL InvalidateRect(HWND window, const RECT* rect, BOOL) {
  if (!Alive(window)) return FALSE;
  // The reverse conversion: a RECT of 0, 0, 10, 10 becomes the corners (0, 0) and (9, 9), still 10
  // by 10 pixels. A null rect means the whole canvas.
  const QRect area =
      rect ? QRect(QPoint(rect->left, rect->top), QPoint(rect->right - 1, rect->bottom - 1))
           : window->widget->centralWidget()->rect();
  RequestPaint(window, area);
  return TRUE;
}

int GetSystemMetrics(int index) {
  QRect virtual_screen;
  // The union starts from a null rectangle, which adds nothing. Screens 1920 wide at x -1920 and 0
  // give x -1920 and width 3840; without screens every metric is 0.
  for (const QScreen* screen : QGuiApplication::screens()) virtual_screen |= screen->geometry();
  switch (index) {
    case SM_XVIRTUALSCREEN:
      return virtual_screen.x();
    case SM_YVIRTUALSCREEN:
      return virtual_screen.y();
    case SM_CXVIRTUALSCREEN:
      return virtual_screen.width();
    case SM_CYVIRTUALSCREEN:
      return virtual_screen.height();
    default:
      return 0;
  }
}

BOOL IsIconic(HWND window) { return Alive(window) && window->widget->isMinimized(); }

BOOL BringWindowToTop(HWND window) {
  if (!Alive(window)) return FALSE;
  window->widget->raise();
  window->widget->activateWindow();
  return TRUE;
}

BOOL EnableWindow(HWND window, BOOL enable) {
  if (!Alive(window)) return FALSE;
  const BOOL was_disabled = window->widget->isEnabled() ? FALSE : TRUE;
  window->widget->setEnabled(enable != FALSE);
  HoldInput(window, enable == FALSE);
  return was_disabled;
}

BOOL IsWindowEnabled(HWND window) {
  return Alive(window) && window->widget->isEnabled() && !QApplication::activeModalWidget();
}

BOOL SetWindowTextA(HWND window, const char* text) {
  if (!Alive(window)) return FALSE;
  window->widget->setWindowTitle(TextFromBytes(text ? text : ""));
  return TRUE;
}

UINT SetTimer(HWND window, UINT id, UINT period_ms, void*) {
  if (!Alive(window)) return 0;
  // A reference into the map, so the assignment below stores a new timer. A repeated id reuses its
  // timer and connection and restarts it with the new period.
  QTimer*& timer = window->timers[id];
  if (!timer) {
    timer = new QTimer(window->widget);
    QObject::connect(timer, &QTimer::timeout, [window, id] { PostTick(window, id); });
  }
  timer->start(static_cast<int>(period_ms));
  return id;
}

HDC GetDC(HWND window) {
  if (!window) return GetScreenDC();
  // Hands out the window's one lasting raster, so drawings persist between calls and ReleaseDC has
  // nothing to free.
  return Alive(window) ? window->raster : nullptr;
}

int ReleaseDC(HWND, HDC dc) { return dc ? 1 : 0; }

HDC BeginPaint(HWND window, PAINTSTRUCT* paint) {
  HDC dc = Alive(window) ? window->raster : nullptr;
  if (paint) {
    paint->hdc = dc;
    paint->fErase = FALSE;
    // Spans the whole surface whatever area was invalidated, so a handler cannot use it to limit
    // its drawing.
    paint->rcPaint = RECT{0, 0, GetDeviceCaps(dc, HORZRES), GetDeviceCaps(dc, VERTRES)};
  }
  return dc;
}

BOOL EndPaint(HWND, const PAINTSTRUCT*) { return TRUE; }

int RunMessageLoop() {
  g_looping = true;
  if (!g_quit_posted) g_exit_code = QApplication::exec();
  g_looping = false;
  g_quit_posted = false;
  return g_exit_code;
}

// Every loop, nested ones included, ends; the code is what the outermost returns.
void PostQuitMessage(int exit_code) {
  g_quit_posted = true;
  g_exit_code = exit_code;
  QApplication::exit(exit_code);
}

}  // namespace platform
