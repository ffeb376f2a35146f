// A session that ends (logout, shutdown, `kill`) sends SIGTERM, and SIGHUP when its terminal
// goes: the program then leaves through its main window's close, the exit path that saves its
// settings, instead of dying with them unsaved. A job under way ends first, since the signal
// is only noted and the loop acts on it.
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QMainWindow>
#include <QSocketNotifier>
#include <csignal>

#include "platform/window/window_internal.h"

namespace platform {

namespace {

int g_pipe[2] = {-1, -1};

void NoteSignal(int) {
  const char byte = 0;
  [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
}

void CloseMainWindows() {
  char byte;
  while (::read(g_pipe[0], &byte, 1) > 0) {
  }
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* window = qobject_cast<QMainWindow*>(widget)) window->close();
}

}  // namespace

void LeaveOnTermination() {
  if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto* notifier =
      new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, [] { CloseMainWindows(); });
  struct sigaction action {};
  action.sa_handler = NoteSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal : {SIGTERM, SIGHUP, SIGINT}) ::sigaction(signal, &action, nullptr);
}

}  // namespace platform
