#include "platform/application.h"

#include <QApplication>
#include <string>

#include "platform/kernel.h"
#include "platform/window.h"
#include "platform/window_snapshot.h"

namespace platform {

namespace {
std::string g_command_line;
}  // namespace

struct Application::Impl {
  explicit Impl(int& argc, char** argv) : app(argc, argv) {}
  QApplication app;
};

Application::Application(int& argc, char** argv) {
  g_command_line.clear();
  for (int i = 0; i < argc; ++i) {
    if (i > 0) g_command_line += ' ';
    g_command_line += argv[i];
  }
  impl_ = std::make_unique<Impl>(argc, argv);
  // The program ends through its own exit path, never because a window closed.
  impl_->app.setQuitOnLastWindowClosed(false);
  ArmSnapshotFromEnvironment();
}

Application::~Application() = default;

const char* GetCommandLineA() { return g_command_line.c_str(); }

}  // namespace platform
