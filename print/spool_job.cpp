#include "print/spool_job.h"

#include <cstdio>

#include "platform/window.h"
#include "print/print_job_driver.h"

using namespace platform;

namespace {

const char* Plural(std::int32_t count) { return count == 1 ? "" : "s"; }

std::int32_t WatchedUsers(const SpoolerState& state) {
  std::int32_t watched = 0;
  for (std::int32_t i = 0; i < state.user_count; ++i)
    watched += state.notify_handles[i] != INVALID_HANDLE_VALUE ? 1 : 0;
  return watched;
}

void Count(JobTally& tally, const JobReport& report, const char* user) {
  tally.any = true;
  if (!report.failure_text) ++tally.jobs;
  tally.pages += report.pages;
  std::snprintf(tally.last_user, sizeof tally.last_user, "%s", user);
}

// Runs the job and tells how it went; false when the print dialog was cancelled, since a run
// that fails without a message is one the user called off: no job at all.
bool RunAndTell(SpoolerState& state, const char* user) {
  const bool ran = PreviewAndPrint(state) == 0;
  if (!ran && !state.job_report.failure_text) return false;
  Count(state.tally, state.job_report, user);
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

JobNotice NoticeOfJob(const JobReport& report, const char* user) {
  JobNotice notice{};
  if (report.failure_text) {
    std::snprintf(notice.summary, sizeof notice.summary, "%s", report.failure_caption);
    notice.body = report.failure_text;
    return notice;
  }
  std::snprintf(notice.summary, sizeof notice.summary, "Printed %d page%s%s%s", report.pages,
                Plural(report.pages), user[0] ? " for " : "", user);
  notice.body = "";
  return notice;
}

void TallyText(const SpoolerState& state, char* text, std::size_t size) {
  const JobTally& tally = state.tally;
  const std::int32_t users = WatchedUsers(state);
  char last[80];
  if (!tally.any) {
    std::snprintf(last, sizeof last, "No job yet");
  } else if (tally.last_user[0]) {
    std::snprintf(last, sizeof last, "Last job for %s", tally.last_user);
  } else {
    std::snprintf(last, sizeof last, "Last job from no user folder");
  }
  std::snprintf(text, size, "%s\nWatching %d user%s\n%d job%s, %d page%s printed\n%s", kWindowTitle,
                users, Plural(users), tally.jobs, Plural(tally.jobs), tally.pages,
                Plural(tally.pages), last);
}

void ShowTally(const SpoolerState& state) {
  char text[256];
  TallyText(state, text, sizeof text);
  SetTrayToolTip(state.main_window, text);
}
