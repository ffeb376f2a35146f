// Input given while the program is busy with a job. The thread runs a job without reading
// events, so clicks and keys wait in the queue and would act the moment the job is over: a
// Reprint chosen from the tray during a job would run it again. The main window, its menus and
// the tray's menu take no input while the window is disabled, nor for a moment after, in which
// the events that waited are read and dropped.
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QEvent>
#include <QTimer>

#include "platform/window/window_internal.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// Far longer than the event loop takes to read what waited, far shorter than a person's next
// click.
constexpr auto kSettle = std::chrono::milliseconds(300);
// A thread that has not read events for longer than this was held, and input may wait.
constexpr auto kHeld = std::chrono::milliseconds(50);

Clock::time_point g_loop_awake{};

bool IsInput(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::ShortcutOverride:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
      return true;
    default:
      return false;
  }
}

// The window's own widgets and every popup made for it (menus are windows of their own, whose
// parent is the window or one of its menus).
bool BelongsTo(const QObject* object, const QObject* widget) {
  for (; object; object = object->parent())
    if (object == widget) return true;
  return false;
}

class InputHold : public QObject {
 public:
  explicit InputHold(HWND window) : QObject(window->widget), window_(window) {}

  bool eventFilter(QObject* receiver, QEvent* event) override {
    return IsInput(event->type()) && InputHeld(window_) && BelongsTo(receiver, window_->widget);
  }

 private:
  HWND window_;
};

}  // namespace

void WatchInputWhileBusy(HWND window) {
  QApplication::instance()->installEventFilter(new InputHold(window));
  // Every loop, nested ones included, wakes through the one dispatcher of the thread.
  QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake,
                   window->widget, [] { g_loop_awake = Clock::now(); });
}

// A job ended inside a loop (a box that was just answered) leaves no input waiting.
void HoldInput(HWND window, bool busy) {
  const Clock::time_point now = Clock::now();
  window->input_resumes = busy                         ? Clock::time_point::max()
                          : now - g_loop_awake > kHeld ? now + kSettle
                                                       : now;
  MirrorTrayMenu(window);
  if (!busy)
    QTimer::singleShot(kSettle, Qt::PreciseTimer, window->widget,
                       [window] { MirrorTrayMenu(window); });
}

bool InputHeld(HWND window) { return Clock::now() < window->input_resumes; }

}  // namespace platform
