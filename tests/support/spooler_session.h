// The spooler started for real (window offscreen, hive, Palm Desktop folder with its
// notifications armed) but without its message loop, so that a test drives ticks and jobs
// itself. Message boxes and Sleep are answered by doubles that record what they were asked.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/types.h"
#include "state/spooler_state.h"
#include "tests/support/installation.h"

struct Pause {
  platform::DWORD milliseconds;
  std::string last_print_path;  // the job's path at the time of the pause
};

class SpoolerSession {
 public:
  // Starts the spooler on installation with the given setting lines in its hive and, when
  // given, the path of a command-line job (as "-t" would give it).
  explicit SpoolerSession(const Installation& installation,
                          const std::vector<std::string>& setting_lines = {},
                          const std::string& command_line_job = "");
  ~SpoolerSession();
  SpoolerSession(const SpoolerSession&) = delete;
  SpoolerSession& operator=(const SpoolerSession&) = delete;

  SpoolerState& state() { return *state_; }
  bool started() const { return started_; }
  // "caption: text" of every message box shown so far.
  std::vector<std::string> messages;
  std::vector<Pause> pauses;
  // The paths of the jobs' pages drawn so far, one per page's half-second pause.
  std::vector<std::string> PagePaths() const;
  // The window titles set so far, in order.
  std::vector<std::string> titles;
  // Runs during every Sleep, after it was recorded (a test changes the world there).
  std::function<void(platform::DWORD)> during_sleep;
  // Runs while every message box is up, after it was recorded, as the window's ticks would.
  std::function<void(const std::string&)> during_message_box;

 private:
  std::unique_ptr<SpoolerState> state_;
  bool started_ = false;
};
