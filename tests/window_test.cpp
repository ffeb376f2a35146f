// The window services on the real Qt window (offscreen): messages, menu check marks, the
// nested loop of a real message box, drawing through GetDC.
#include "platform/window.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QTimer>
#include <QWindow>
#include <vector>

#include "platform/gdi.h"
#include "platform/test_hooks.h"
#include "tests/support/platform_internals.h"

namespace {

using namespace platform;

// Both vectors are filled by RecordingProc in order of arrival. They are shared by every window of
// the test class, so a second window's messages land here too.
std::vector<UINT> g_messages;
std::vector<WPARAM> g_commands;

// Each message is recorded before it is handled. WM_PAINT ends here with an empty
// BeginPaint/EndPaint pair, so a paint is counted but draws nothing; the rest, WM_CLOSE included,
// goes on to DefWindowProcA.
LRESULT RecordingProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  g_messages.push_back(message);
  if (message == WM_COMMAND) g_commands.push_back(wparam);
  if (message == WM_PAINT) {
    PAINTSTRUCT paint;
    BeginPaint(window, &paint);
    EndPaint(window, &paint);
    return 0;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

int Count(UINT message) {
  int n = 0;
  // The comparison adds 0 or 1, so a log of paint, timer, paint gives 2 for WM_PAINT.
  for (UINT m : g_messages) n += m == message;
  return n;
}

// The last field is the mark an item starts with: 100 begins checked and 101 unchecked, which the
// menu test relies on.
const MenuTemplateRow kRows[] = {
    {MenuRow::Popup, 0, "&File", false},
    {MenuRow::Item, 100, "&Toggle", true},
    {MenuRow::Separator, 0, nullptr, false},
    {MenuRow::Item, 101, "&Plain", false},
};
// The row count is written by hand and must change along with kRows.
const MenuTemplate kMenu{kRows, 4};

class WindowTest : public ::testing::Test {
 protected:
  // The logs are emptied before the window is created, so messages sent during creation and
  // showing are already in them when a test body starts. Tests that count therefore compare with
  // an earlier count.
  void SetUp() override {
    g_messages.clear();
    g_commands.clear();
    WNDCLASSA window_class;
    window_class.lpfnWndProc = RecordingProc;
    window_class.lpszMenuName = &kMenu;
    window_class.lpszClassName = "TestClass";
    ASSERT_TRUE(RegisterClassA(&window_class));
    window_ = CreateWindowExA(0, "TestClass", "Test", WS_OVERLAPPEDWINDOW, 10, 10, 300, 200,
                              nullptr, nullptr, GetModuleInstance(), nullptr);
    ASSERT_NE(window_, nullptr);
    ShowWindow(window_, SW_SHOWNORMAL);
  }
  // The class name has to be given up here, because a second registration of the same name is
  // refused and the next test's SetUp would fail.
  void TearDown() override {
    window_->widget->hide();
    UnregisterClassA("TestClass", GetModuleInstance());
  }
  // Runs the loop until `stop` is posted; `body` runs inside it.
  void InLoop(const std::function<void()>& body) {
    // The zero-delay timer fires only once RunMessageLoop is handling events, which puts the body
    // inside the loop. An ASSERT that fails in the body returns from the body alone, so the quit
    // is still posted and the loop ends.
    QTimer::singleShot(0, [body] {
      body();
      PostQuitMessage(0);
    });
    EXPECT_EQ(RunMessageLoop(), 0);
  }
  HWND window_ = nullptr;
};

TEST_F(WindowTest, ASecondClassOfTheSameNameIsRefused) {
  WNDCLASSA window_class;
  window_class.lpfnWndProc = RecordingProc;
  window_class.lpszClassName = "TestClass";
  EXPECT_FALSE(RegisterClassA(&window_class));
  EXPECT_EQ(
      CreateWindowExA(0, "NoSuchClass", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
      nullptr);
}

TEST_F(WindowTest, MenuCommandsArriveWithTheirIdAndCheckMarksChangeOnlyWhenAsked) {
  QAction* toggle = window_->menu.items.value(100);
  ASSERT_NE(toggle, nullptr);
  EXPECT_TRUE(toggle->isChecked());  // the resource's mark

  // Qt flips a checkable action's mark when it is triggered, yet the mark must still be set
  // afterwards: only CheckMenuItem may change it.
  toggle->trigger();
  window_->menu.items.value(101)->trigger();
  EXPECT_EQ(g_commands, (std::vector<WPARAM>{100, 101}));
  EXPECT_TRUE(toggle->isChecked());

  HMENU menu = GetMenu(window_);
  // The return value is the mark before the call: MF_CHECKED here although the item is now
  // cleared. An id that is not in the menu gives 0xFFFFFFFF.
  EXPECT_EQ(CheckMenuItem(menu, 100, MF_BYCOMMAND | MF_UNCHECKED), MF_CHECKED);
  EXPECT_FALSE(toggle->isChecked());
  EXPECT_EQ(CheckMenuItem(menu, 101, MF_BYCOMMAND | MF_CHECKED), MF_UNCHECKED);
  EXPECT_TRUE(window_->menu.items.value(101)->isChecked());
  EXPECT_EQ(CheckMenuItem(menu, 999, MF_CHECKED), 0xFFFFFFFFu);
}

TEST_F(WindowTest, TimerTicksAndPaintsGoOnWhileARealMessageBoxIsOpen) {
  int ticks_in_box = 0;
  int paints_in_box = 0;
  InLoop([&] {
    SetTimer(window_, 7, 20, nullptr);
    QTimer::singleShot(10, [&] { InvalidateRect(window_, nullptr, FALSE); });
    // Both single shots are set up before MessageBoxA, which does not return until the box is
    // answered; this click is what lets it return.
    QTimer::singleShot(300, [] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      EXPECT_EQ(box->text(), "Body");
      EXPECT_EQ(box->windowTitle(), "Caption");
      EXPECT_EQ(box->buttons().size(), 1);
      box->buttons().front()->click();
    });
    const int ticks_before = Count(WM_TIMER);
    const int paints_before = Count(WM_PAINT);
    MessageBoxA(nullptr, "Body", "Caption", MB_OK);
    ticks_in_box = Count(WM_TIMER) - ticks_before;
    paints_in_box = Count(WM_PAINT) - paints_before;
  });
  // At 20 ms a tick, 300 ms leaves room for about 15, so asking for 3 tolerates a slow machine.
  EXPECT_GE(ticks_in_box, 3);
  EXPECT_GE(paints_in_box, 1);
}

TEST_F(WindowTest, DrawingThroughGetDcIsShownAtOnceWithoutAPaintMessage) {
  InLoop([&] {
    const int paints = Count(WM_PAINT);
    HDC dc = GetDC(window_);
    ASSERT_NE(dc, nullptr);
    // A window's DC reports the width of the whole screen, not that of the 300 pixel window.
    EXPECT_EQ(GetDeviceCaps(dc, HORZRES), GetDeviceCaps(GetDC(nullptr), HORZRES));
    HDC memory = CreateCompatibleDC(dc);
    BITMAPINFOHEADER header;
    header.biWidth = 4;
    header.biHeight = 4;
    header.biBitCount = 24;
    HBITMAP bitmap = CreateDIBSection(dc, &header, DIB_RGB_COLORS);
    HBITMAP old = SelectObject(memory, bitmap);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) SetPixel(memory, x, y, RGB(255, 0, 0));
    // The 4 x 4 red square is enlarged ten times to 40 x 40, so the pixel read at (20, 20) lies
    // well inside it.
    StretchBlt(dc, 0, 0, 40, 40, memory, 0, 0, 4, 4, SRCCOPY);
    // The bitmap is deselected first, since GDI does not delete one that is still selected into a
    // DC.
    SelectObject(memory, old);
    DeleteDC(memory);
    DeleteObject(bitmap);
    ReleaseDC(window_, dc);
    // Compared before grab(), which renders the widget itself and could otherwise disturb the
    // count.
    EXPECT_EQ(Count(WM_PAINT), paints);
    const QImage shown = window_->widget->centralWidget()->grab().toImage();
    EXPECT_EQ(shown.pixelColor(20, 20), QColor(255, 0, 0));
  });
}

TEST_F(WindowTest, PlacementStateTitleAndCursor) {
  InLoop([&] {
    // MoveWindow takes a size while GetWindowRect gives edges: 40 + 320 = 360 and 50 + 240 = 290.
    ASSERT_TRUE(MoveWindow(window_, 40, 50, 320, 240, TRUE));
    RECT rect;
    ASSERT_TRUE(GetWindowRect(window_, &rect));
    EXPECT_EQ(rect.left, 40);
    EXPECT_EQ(rect.top, 50);
    EXPECT_EQ(rect.right, 360);
    EXPECT_EQ(rect.bottom, 290);

    ShowWindow(window_, SW_MINIMIZE);
    EXPECT_TRUE(IsIconic(window_));
    ShowWindow(window_, SW_SHOWNORMAL);
    EXPECT_FALSE(IsIconic(window_));

    EnableWindow(window_, FALSE);
    EXPECT_FALSE(window_->widget->isEnabled());
    EnableWindow(window_, TRUE);
    EXPECT_TRUE(window_->widget->isEnabled());

    SetWindowTextA(window_, "Printing image 2...");
    EXPECT_EQ(window_->widget->windowTitle(), "Printing image 2...");

    SetCursor(LoadCursorA(nullptr, IDC_WAIT));
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    // The arrow is shown by having no override cursor at all, hence the null below.
    SetCursor(LoadCursorA(nullptr, IDC_ARROW));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  });
}

// A window manager frames a window after it was placed: the outer rectangle given stays the
// outer rectangle, the frame included, and reads back as given.
TEST_F(WindowTest, APlacementKeepsItsOuterRectangleWhenTheFrameArrivesLater) {
  HWND late =
      CreateWindowExA(0, "TestClass", "Late", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                      340, 440, nullptr, nullptr, GetModuleInstance(), nullptr);
  ASSERT_NE(late, nullptr);
  InLoop([&] {
    ASSERT_TRUE(MoveWindow(late, 25, 25, 618, 825, TRUE));  // not framed yet
    ShowWindow(late, SW_SHOWNORMAL);
  });
  // Read after the loop has run, because the frame arrives only while events are handled.
  const QMargins frame = late->widget->windowHandle()->frameMargins();
  ASSERT_FALSE(frame.isNull()) << "the platform draws no frame, so nothing is shown here";
  RECT rect;
  ASSERT_TRUE(GetWindowRect(late, &rect));
  EXPECT_EQ(rect.left, 25);
  EXPECT_EQ(rect.top, 25);
  EXPECT_EQ(rect.right, 25 + 618);
  EXPECT_EQ(rect.bottom, 25 + 825);
  // The widget's geometry excludes the frame: with margins of 4 at the left and 30 on top it would
  // start at (29, 55).
  EXPECT_EQ(late->widget->geometry(), QRect(25, 25, 618, 825) - frame);
  late->widget->hide();
}

TEST_F(WindowTest, TheCloseBoxDestroysTheWindowThroughItsProcedure) {
  InLoop([&] { window_->widget->close(); });
  const std::vector<UINT> expected_tail = {WM_CLOSE, WM_DESTROY};
  std::vector<UINT> closing;
  // Other messages may come in between, but each of these two must arrive exactly once, the close
  // first.
  for (UINT m : g_messages)
    if (m == WM_CLOSE || m == WM_DESTROY) closing.push_back(m);
  EXPECT_EQ(closing, expected_tail);
  // The window object is still read here and in TearDown, so it has to outlive its WM_DESTROY.
  EXPECT_FALSE(window_->widget->isVisible());
  EXPECT_FALSE(IsIconic(window_));
}

}  // namespace
