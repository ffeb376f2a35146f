#include "print/spool_job.h"

#include "platform/window.h"
#include "print/job_notice.h"
#include "print/job_tally.h"
#include "print/print_job_driver.h"

using namespace platform;

namespace {

// Runs the job and tells how it went; false when the print dialog was cancelled, since a run
// that fails without a message is one the user called off: no job at all.
bool RunAndTell(SpoolerState& state, const char* user) {
  const bool ran = PreviewAndPrint(state) == 0;
  if (!ran && !state.job_report.failure_text) return false;
  CountJob(state.tally, state.job_report, user);
  // A failure was notified as it was shown.
  if (!state.job_report.failure_text) {
    const JobNotice notice = NoticeOfJob(state.job_report, user);
    NotifyDesktop(state.main_window, notice.summary, notice.body, Urgency::Normal);
  }
  ShowTally(state);
  return true;
}

}  // namespace

void RunSpoolJob(SpoolerState& state, const char* user) {
  // A job may start inside a message box of another, which goes on afterwards with its own.
  const JobReport outer = state.job_report;
  state.job_report = JobReport{};
  state.job_report.tell_desktop = true;
  if (RunAndTell(state, user)) state.tally.last_job = state.job_report;
  state.job_report = outer;
}
