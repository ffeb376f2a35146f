// The program-wide state: one instance for the whole run, owned by the shell; every part of
// the system works on its fields directly.
#pragma once

#include <cstdint>

#include "platform/files.h"
#include "platform/types.h"
#include "settings/settings.h"

enum class ViewMode : std::int32_t { Status = 0, BitmapPage = 1, TextPage = 2 };
enum class OutputMode : std::int32_t { Printer = 0, ScreenOnly = 1, Preview = 2 };

constexpr int kMaxUsers = 50;
constexpr int kMaxHandedJobs = 8;

// The main window's title; the job driver puts it back after every run.
inline constexpr const char* kWindowTitle = "Scrivonel PC Print Spooler";

// One watched Palm Desktop user. Its change notification lives in
// SpoolerState::notify_handles at the same index, so that the watcher can poll them together.
struct UserFolder {
  char user_name[50] = {};
  char backup_dir[200] = {};
  char display_text[200] = {};
  std::int32_t last_write_space = -1;
  std::int32_t last_write_underscore = -1;
  // The file whose time each last-write field holds, so that a file that two entries reach
  // (their folders are one, through links) is started by one of them only.
  platform::FileIdentity file_space;
  platform::FileIdentity file_underscore;
};

// How the job that runs now goes, for the notification at its end (a job started inside
// another's message box has its own).
struct JobReport {
  std::int32_t pages = 0;  // printed, or drawn in the window when printing to the screen only
  const char* failure_text = nullptr;  // the first message box that ended a run of the job
  char failure_caption[512] = {};
  bool tell_desktop = false;  // a failure is notified as its box is shown (watcher and Reprint)
};

// This run's jobs as the tray icon's tooltip tells them.
struct JobTally {
  std::int32_t jobs = 0;    // jobs that ended without a failure
  std::int32_t pages = 0;   // pages printed, those of failed jobs included
  bool any = false;         // whether a job has ended yet
  char last_user[50] = {};  // the last job's user folder; empty when it came from none
  JobReport last_job;       // how the last job to end went
};

struct SpoolerState {
  platform::HINSTANCE instance = nullptr;
  platform::HWND main_window = nullptr;
  platform::HCURSOR busy_cursor = nullptr;
  platform::HCURSOR normal_cursor = nullptr;
  char pending_job_path[500] = {};
  ViewMode view_mode = ViewMode::Status;

  // The persisted options, holding their defaults until startup reads them.
  std::int32_t show_dialog = SettingDefault(kShowDialog);
  std::int32_t pause_pages = SettingDefault(kPausePages);
  std::int32_t print_to_screen = SettingDefault(kPrintToScreen);
  std::int32_t open_minimized = SettingDefault(kOpenMinimized);
  char last_print_path[kLastPrintPathSize] = {};

  char save_file_name[260] = "screen.bmp";

  char palm_path[512] = {};
  std::int32_t user_count = 0;
  UserFolder users[kMaxUsers];
  platform::HANDLE notify_handles[kMaxUsers] = {};

  std::int32_t watch_busy = 0;
  std::int32_t pending_index = -1;
  std::int32_t retry_budget = 0;

  // Spool files (full paths) that later launches on this hive handed over, oldest first.
  char handed_jobs[kMaxHandedJobs][kLastPrintPathSize] = {};
  std::int32_t handed_count = 0;

  platform::HBITMAP shadow_bitmap = nullptr;
  std::int32_t shadow_width = 0;
  std::int32_t shadow_height = 0;
  std::int32_t last_record_type = -1;
  char line_buffer[32000] = {};

  std::int32_t job_count = 0;
  std::int32_t page_count = 0;
  JobReport job_report;
  JobTally tally;
};
