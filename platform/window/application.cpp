#include <QApplication>
#include <cstring>
#include <string>

#include "platform/files.h"
#include "platform/window.h"
#include "platform/window/session_bus.h"
#include "platform/window/window_internal.h"
#include "platform/window/window_snapshot.h"

namespace platform {

namespace {
std::string g_command_line;
// Finds the path's end even when it holds spaces: "/opt/a b" and "x" join to "/opt/a b x", length
// 8.
std::size_t g_program_path_length = 0;
}  // namespace

struct Application::Impl {
  // QApplication keeps this reference, so the caller's argc must outlive it.
  explicit Impl(int& argc, char** argv) : app(argc, argv) {}
  QApplication app;
};

Application::Application(int& argc, char** argv) {
  g_command_line.clear();
  for (int i = 0; i < argc; ++i) {
    if (i > 0) g_command_line += ' ';
    g_command_line += argv[i];
  }
  g_program_path_length = argc > 0 ? std::strlen(argv[0]) : 0;
  // Before Qt, which may touch the session bus as it starts (on X11, within 0.1 s).
  GuardSessionBus();
  impl_ = std::make_unique<Impl>(argc, argv);
  // The program ends through its own exit path, never because a window closed.
  impl_->app.setQuitOnLastWindowClosed(false);
  LeaveOnTermination();
  ConnectForNotifications();
  ArmSnapshotFromEnvironment();
}

Application::~Application() { FinishNotifications(); }

const char* GetCommandLineA() { return g_command_line.c_str(); }

DWORD GetProgramPathLength() { return static_cast<DWORD>(g_program_path_length); }

}  // namespace platform
