// The application, the window, menu, timer, message box, save dialog, tray icon and
// notification services, on Qt Widgets, and the hand-over between launches. Qt events reach
// the system as window messages for the window procedure it registered.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/gdi.h"
#include "platform/types.h"

namespace platform {

// The application object: made once by a program's entry before anything else of the
// platform is used; it holds the command line and the Qt application.
class Application {
 public:
  Application(int& argc, char** argv);
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_MOVE = 0x0003;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_VSCROLL = 0x0115;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_APP = 0x8000;  // from here on, messages of the program's own numbering

constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_SHOWDEFAULT = 10;

constexpr DWORD WS_MINIMIZE = 0x20000000;
constexpr DWORD WS_OVERLAPPEDWINDOW = 0x00CF0000;
constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000u);

constexpr UINT MF_UNCHECKED = 0x0;
constexpr UINT MF_CHECKED = 0x8;
constexpr UINT MF_BYCOMMAND = 0x0;
constexpr UINT MB_OK = 0x0;

// The virtual screen: the rectangle that holds every screen, in screen coordinates.
constexpr int SM_XVIRTUALSCREEN = 76;
constexpr int SM_YVIRTUALSCREEN = 77;
constexpr int SM_CXVIRTUALSCREEN = 78;
constexpr int SM_CYVIRTUALSCREEN = 79;

constexpr int IDC_ARROW = 32512;
constexpr int IDC_WAIT = 32514;
constexpr int WHITE_BRUSH = 0;

constexpr WORD LOWORD(WPARAM w) { return static_cast<WORD>(w & 0xFFFF); }

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

// Menu resources are tables: a popup row opens a popup; its items follow until the next popup.
enum class MenuRow { Popup, Item, Separator };
struct MenuTemplateRow {
  MenuRow kind;
  UINT id;           // items only
  const char* text;  // popups and items; '&' marks the mnemonic
  bool checked;      // the check mark in the resource
};
struct MenuTemplate {
  const MenuTemplateRow* rows;
  std::size_t count;
};

struct Icon;
struct Menu;
using HICON = Icon*;
using HMENU = Menu*;

struct WNDCLASSA {
  UINT style = 0;
  WNDPROC lpfnWndProc = nullptr;
  int cbClsExtra = 0;
  int cbWndExtra = 0;
  HINSTANCE hInstance = nullptr;
  HICON hIcon = nullptr;
  HCURSOR hCursor = nullptr;
  int hbrBackground = WHITE_BRUSH;             // stock brush
  const MenuTemplate* lpszMenuName = nullptr;  // the class menu
  const char* lpszClassName = nullptr;
};

// The program's instance; valid once the Application exists.
HINSTANCE GetModuleInstance();

HICON LoadIconA(HINSTANCE instance, int resource_id);  // resource ":/icons/<id>.svg"
HCURSOR LoadCursorA(HINSTANCE instance, int cursor_id);
HCURSOR SetCursor(HCURSOR cursor);

BOOL RegisterClassA(const WNDCLASSA* window_class);  // 0 when the name is taken
BOOL UnregisterClassA(const char* class_name, HINSTANCE instance);
HWND CreateWindowExA(DWORD ex_style, const char* class_name, const char* title, DWORD style, int x,
                     int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     void* param);
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
// Sends a message straight to the window procedure, as the window system would.
LRESULT SendMessageA(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
// Queues a message for the window procedure, dispatched by the event loop (a nested one of a
// box or dialog included) after what is queued already; FALSE when the window is gone.
BOOL PostMessageA(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

BOOL ShowWindow(HWND window, int show_command);
BOOL UpdateWindow(HWND window);
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
BOOL GetWindowRect(HWND window, RECT* rect);  // outer rectangle, screen coordinates
BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase);
BOOL IsIconic(HWND window);
BOOL BringWindowToTop(HWND window);
BOOL EnableWindow(HWND window, BOOL enable);
// FALSE while the window is disabled, or while a modal box or dialog keeps input from it.
BOOL IsWindowEnabled(HWND window);
BOOL SetWindowTextA(HWND window, const char* text);
int GetSystemMetrics(int index);  // 0 for an index it does not know

HMENU GetMenu(HWND window);
DWORD CheckMenuItem(HMENU menu, UINT id, UINT flags);  // previous state, or -1 when no such item

UINT SetTimer(HWND window, UINT id, UINT period_ms, void* callback);

// The window's surface: a raster the size of the display; what is drawn on it is shown at
// once. GetDC of null gives the screen's surface. BeginPaint gives the same raster for a
// paint request.
HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);
struct PAINTSTRUCT {
  HDC hdc = nullptr;
  BOOL fErase = FALSE;
  RECT rcPaint;
};
HDC BeginPaint(HWND window, PAINTSTRUCT* paint);
BOOL EndPaint(HWND window, const PAINTSTRUCT* paint);

// A modal box with one OK button and no owner; paints and timer ticks go on meanwhile.
int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type);

// The main window's tray icon, which a window whose class has a menu and an icon gets where the
// desktop has a tray: its menu offers the class menu's commands, which arrive as WM_COMMAND.
// Sets the icon's tooltip; FALSE when the window has no tray icon.
BOOL SetTrayToolTip(HWND window, const char* text);

// How much a notification matters: servers keep a critical one on screen until it is dismissed.
enum class Urgency { Normal = 1, Critical = 2 };

// A desktop notification, sent to the session's notification service without waiting: its
// answer is awaited for at most a second in the background, and a bus that gave none is left
// alone for a minute, then asked again. Where the session has no bus nothing is sent, and
// nothing fails either way. The body's trailing line breaks are not sent. A click on the
// notification shows window restored and raised, where the server offers actions; none for a
// null window.
void NotifyDesktop(HWND window, const char* summary, const char* body, Urgency urgency);

// The message loop; returns the exit code given to PostQuitMessage.
int RunMessageLoop();
void PostQuitMessage(int exit_code);

// --- The save-file dialog: Qt's own (not the desktop's native one), modal, owned by the main
// window, so that paints and timer ticks go on while it is open ---

constexpr DWORD OFN_OVERWRITEPROMPT = 0x2;
constexpr DWORD OFN_HIDEREADONLY = 0x4;
constexpr DWORD OFN_PATHMUSTEXIST = 0x800;
constexpr DWORD OFN_EXPLORER = 0x80000;

// The request and, on success, the chosen file. Text fields are zero-terminated bytes in the
// file system's encoding; lpstrFilter is a list of description and pattern pairs, each text
// zero-terminated, ended by an extra zero.
struct OPENFILENAMEA {
  DWORD lStructSize = 0;
  HWND hwndOwner = nullptr;
  HINSTANCE hInstance = nullptr;
  const char* lpstrFilter = nullptr;
  char* lpstrCustomFilter = nullptr;
  DWORD nMaxCustFilter = 0;
  DWORD nFilterIndex = 0;
  char* lpstrFile = nullptr;  // in: the proposed name; out: the chosen full path
  DWORD nMaxFile = 0;         // capacity of lpstrFile, the terminating zero included
  char* lpstrFileTitle = nullptr;
  DWORD nMaxFileTitle = 0;
  const char* lpstrInitialDir = nullptr;
  const char* lpstrTitle = nullptr;
  DWORD Flags = 0;
  WORD nFileOffset = 0;
  WORD nFileExtension = 0;
  const char* lpstrDefExt = nullptr;  // added to a chosen name that has no suffix
  LPARAM lCustData = 0;
  void* lpfnHook = nullptr;
  const char* lpTemplateName = nullptr;
};

// Shows the dialog on lpstrFile (a bare name starts in the current folder). Nonzero when a
// file was chosen: its full path is then in lpstrFile. 0 when the user cancels or the path
// does not fit nMaxFile; lpstrFile is then left alone. An existing file is replaced without a
// question unless OFN_OVERWRITEPROMPT is set. With OFN_PATHMUSTEXIST the dialog refuses a name
// whose folder does not exist: it says so in a box and stays open. The test hook's answer
// stands for what the user finally chose and is taken as it is.
BOOL GetSaveFileNameA(OPENFILENAMEA* request);

// --- One running program per settings hive: the process that holds the hive's lock (a file in
// the runtime folder, $XDG_RUNTIME_DIR, named from the hive's absolute path) is the one that
// runs; a later launch hands it a message through a local socket beside the lock, never
// through the session bus, and the message reaches the holder's window procedure as
// WM_COPYDATA ---

constexpr UINT WM_COPYDATA = 0x004A;

// What a WM_COPYDATA carries; lparam points at one, valid during the call only.
struct COPYDATASTRUCT {
  std::uintptr_t dwData = 0;  // the message's kind, in the sender's own numbering (32 bits)
  DWORD cbData = 0;           // at most kMaxCopyData
  const void* lpData = nullptr;
};
constexpr DWORD kMaxCopyData = 4096;

// The window procedure's answers to WM_COPYDATA, which go back to the sender.
constexpr LRESULT COPYDATA_REFUSED = 0;
constexpr LRESULT COPYDATA_TAKEN = 1;
constexpr LRESULT COPYDATA_LATER = 2;  // not now: the sender offers it again while it waits

// TRUE when this process holds the hive's lock, from now until it ends (a second call for the
// same hive finds it held). The lock of a process that has ended, however it ended, is free.
// FALSE when another running process holds it. Where the runtime folder cannot hold the lock,
// TRUE: a second spooler is better than none.
BOOL ClaimInstanceLock();

enum class HandOver {
  Taken,     // the holder's window procedure took the message
  Refused,   // it refused it
  NoAnswer,  // no holder took it within the time limit
  Claimed,   // the holder ended meanwhile: this process holds the lock now
};
// Gives data to the process holding the hive's lock and waits for its answer, within
// timeout_ms in all: a holder that is still starting (not serving yet) or answers
// COPYDATA_LATER is asked again every little while. Data over kMaxCopyData is refused unsent.
// Blocks the thread; handles no events.
HandOver SendToInstance(const COPYDATASTRUCT& data, DWORD timeout_ms);

// From now on a message that a later launch sends reaches window's procedure as WM_COPYDATA
// (wparam 0, lparam a COPYDATASTRUCT*), dispatched from the event loop, the nested loops of
// boxes and dialogs included; a sender that stalls is dropped after a few seconds. Only the
// lock's holder serves: FALSE when another process holds the lock or the socket cannot listen.
BOOL ServeInstanceMessages(HWND window);

}  // namespace platform
