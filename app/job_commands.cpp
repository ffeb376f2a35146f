// Reprint and scan: the commands that run jobs as the watcher does.
#include "app/menu_commands.h"
#include "monitor/spool_watcher.h"
#include "platform/window.h"
#include "print/spool_job.h"

using namespace platform;

// The window is restored for the job and minimized again afterwards, also when there is no
// job to run.
void ReprintLastJob(SpoolerState& state) {
  const BOOL was_minimized = IsIconic(state.main_window);
  ShowWindow(state.main_window, SW_SHOWNORMAL);
  if (state.last_print_path[0] == '\0') {
    MessageBoxA(nullptr, "Could not find any previous print jobs.", "Nothing to Print", MB_OK);
  } else {
    RunSpoolJob(state, UserOfSpoolFile(state, state.last_print_path));
  }
  if (was_minimized) ShowWindow(state.main_window, SW_MINIMIZE);
}

// Every folder is checked, also after one of them has started a job.
void ScanForMissedJobs(SpoolerState& state) {
  bool started = false;
  for (std::int32_t i = 0; i < state.user_count; ++i) started |= CheckUserFolder(state, i) == 0;
  if (!started) {
    MessageBoxA(nullptr, "No queued print jobs are currently waiting to print.", "Nothing to Print",
                MB_OK);
  }
}
