/*
 * Passes a second launch's job to the spooler already running on the same hive. The launch tries
 * for the instance lock; failing that, it sends its job's full path in one message and turns the
 * reply into an exit code. In the running process TakeHandOver checks the message, queues the path
 * and posts to its own window, and RunHandedJobs empties the queue from there or from the timer.
 */
#include "app/hand_over.h"

#include <cstdio>
#include <cstring>

#include "monitor/spool_watcher.h"
#include "platform/files.h"
#include "print/spool_job.h"

using namespace platform;

namespace {

constexpr DWORD kHandOverMs = 30000;

void Complain(const char* problem) { std::fprintf(stderr, "scrivonel-spooler: %s\n", problem); }

int ExitCodeOf(HandOver result) {
  switch (result) {
    // The same value as a lock claimed at the first try, so the caller goes on to start up.
    case HandOver::Claimed:
      return -1;
    case HandOver::Taken:
      return 0;
    case HandOver::Refused:
      Complain("the spooler running on this settings hive refused the request");
      return 1;
    case HandOver::NoAnswer:
      break;
  }
  Complain("a spooler runs on this settings hive but did not answer within 30 s");
  return 1;
}

// The running spooler ends after its own command-line job when it prints on paper.
bool EndingSoon(const SpoolerState& state) {
  return state.print_to_screen == 0 && (state.pending_job_path[0] != '\0' || state.watch_busy != 0);
}

}  // namespace

int HandOverToRunningSpooler(SpoolerState& state) {
  if (ClaimInstanceLock()) return -1;
  // The other spooler runs in another folder: the path goes over in full.
  char full[sizeof state.last_print_path] = {};
  if (state.pending_job_path[0] != '\0') {
    const DWORD length = GetFullPathNameA(state.pending_job_path, sizeof full, full, nullptr);
    if (length == 0 || length >= sizeof full) {
      Complain("the spool file's full path is too long to hand to the spooler that runs");
      return 1;
    }
  }
  COPYDATASTRUCT data;
  data.dwData = kShowAndRun;
  // The terminator counts: "/tmp/a.pdb" goes as 11 bytes, no job as 0.
  data.cbData = full[0] != '\0' ? static_cast<DWORD>(std::strlen(full) + 1) : 0;
  data.lpData = full;
  return ExitCodeOf(SendToInstance(data, kHandOverMs));
}

LRESULT TakeHandOver(SpoolerState& state, const COPYDATASTRUCT& data) {
  const char* path = static_cast<const char*>(data.lpData);
  const bool has_path = data.cbData > 1;
  // The first zero must be the last byte, so a queued path ends inside its slot; a lone zero
  // passes as a request without a job.
  if (data.dwData != kShowAndRun || data.cbData > sizeof state.handed_jobs[0] ||
      (data.cbData > 0 && std::memchr(path, '\0', data.cbData) != path + data.cbData - 1))
    return COPYDATA_REFUSED;
  if (EndingSoon(state) || (has_path && state.handed_count == kMaxHandedJobs))
    return COPYDATA_LATER;
  ShowWindow(state.main_window, SW_SHOWNORMAL);
  BringWindowToTop(state.main_window);
  if (has_path) {
    std::memcpy(state.handed_jobs[state.handed_count++], path, data.cbData);
    // Posted, not run here, so that the launch gets its answer without waiting for the job.
    PostMessageA(state.main_window, kRunHandedJobs, 0, 0);
  }
  return COPYDATA_TAKEN;
}

void RunHandedJobs(SpoolerState& state) {
  while (state.handed_count > 0 && IsWindowEnabled(state.main_window)) {
    std::memcpy(state.last_print_path, state.handed_jobs[0], sizeof state.last_print_path);
    --state.handed_count;
    // The slot is freed before the job runs, so a request taken meanwhile is appended at the right
    // place. Of three jobs, slots 1 and 2 move to 0 and 1.
    std::memmove(state.handed_jobs[0], state.handed_jobs[1],
                 state.handed_count * sizeof state.handed_jobs[0]);
    RunSpoolJob(state, UserOfSpoolFile(state, state.last_print_path));
    if (state.open_minimized != 0) ShowWindow(state.main_window, SW_MINIMIZE);
  }
}
