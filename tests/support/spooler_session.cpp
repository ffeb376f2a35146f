/*
 * Runs the spooler's StartUp on a state the session owns, with hooks that record message boxes and
 * pauses, and takes down what that left when the session ends. The hooks and the title connection
 * hold this, so the destructor detaches them before the members go. Hive and command-line job are
 * in place before StartUp runs.
 */
#include "tests/support/spooler_session.h"

#include <QMainWindow>
#include <QObject>
#include <cstdio>

#include "app/spooler_app.h"
#include "platform/files.h"
#include "platform/test_hooks.h"
#include "tests/support/platform_internals.h"

using namespace platform;

SpoolerSession::SpoolerSession(const Installation& installation,
                               const std::vector<std::string>& setting_lines,
                               const std::string& command_line_job)
    : state_(std::make_unique<SpoolerState>()) {
  installation.WriteHive(setting_lines);
  // A path longer than the buffer is cut short, still null-terminated.
  std::snprintf(state_->pending_job_path, sizeof state_->pending_job_path, "%s",
                command_line_job.c_str());
  // Set before StartUp, so that boxes shown while starting are recorded too.
  test::SetMessageBoxHook([this](const char* text, const char* caption) {
    messages.push_back(std::string(caption) + ": " + text);
    if (during_message_box) during_message_box(messages.back());
  });
  test::SetSleepHook([this](DWORD milliseconds) {
    pauses.push_back({milliseconds, state_->last_print_path});
    if (during_sleep) during_sleep(milliseconds);
  });
  started_ = StartUp(*state_, GetModuleInstance(), SW_SHOWNORMAL) == 0;
  if (started_) {
    // Connected only after StartUp, so titles set during it are not recorded.
    QObject::connect(state_->main_window->widget, &QWidget::windowTitleChanged,
                     [this](const QString& title) { titles.push_back(title.toStdString()); });
  }
}

// The program keeps its window, notifications and shadow bitmap until it ends; a session
// ends sooner.
SpoolerSession::~SpoolerSession() {
  test::SetMessageBoxHook(nullptr);
  test::SetSleepHook(nullptr);
  for (int i = 0; i < state_->user_count; ++i)
    FindCloseChangeNotification(state_->notify_handles[i]);
  if (state_->shadow_bitmap) DeleteObject(state_->shadow_bitmap);
  if (state_->main_window) {
    // The lambda has no receiver object whose end would disconnect it, so everything connected to
    // this signal is dropped.
    QObject::disconnect(state_->main_window->widget, &QWidget::windowTitleChanged, nullptr,
                        nullptr);
    state_->main_window->widget->hide();
  }
  UnregisterClassA(kWindowClassName, GetModuleInstance());
}

std::vector<std::string> SpoolerSession::PagePaths() const {
  std::vector<std::string> paths;
  // Pauses of 500, 200 and 500 ms give two paths.
  for (const Pause& pause : pauses)
    if (pause.milliseconds == 500) paths.push_back(pause.last_print_path);
  return paths;
}
