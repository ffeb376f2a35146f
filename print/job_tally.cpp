/*
 * Adds job reports to running totals and renders them, with a freshly counted number of watched
 * users, as tooltip text.
 */
#include "print/job_tally.h"

#include <cstdio>

#include "platform/window.h"
#include "print/plural.h"

using namespace platform;

namespace {

std::int32_t WatchedUsers(const SpoolerState& state) {
  std::int32_t watched = 0;
  // A slot holding INVALID_HANDLE_VALUE is not counted, so the result can be below user_count.
  for (std::int32_t i = 0; i < state.user_count; ++i)
    watched += state.notify_handles[i] != INVALID_HANDLE_VALUE ? 1 : 0;
  return watched;
}

}  // namespace

void CountJob(JobTally& tally, const JobReport& report, const char* user) {
  tally.any = true;
  if (!report.failure_text) ++tally.jobs;
  // Pages count even for a failed job: one failing after 2 pages adds 2 here and nothing to jobs.
  tally.pages += report.pages;
  std::snprintf(tally.last_user, sizeof tally.last_user, "%s", user);
}

void TallyText(const SpoolerState& state, char* text, std::size_t size) {
  const JobTally& tally = state.tally;
  const std::int32_t users = WatchedUsers(state);
  // Room for 79 bytes: after the 13 of "Last job for ", a longer user name is cut to 66.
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
