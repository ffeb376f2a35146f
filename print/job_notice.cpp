/*
 * Builds a notification from a job's report; the summary is copied into the notice, while body
 * only points at the report's failure text or a literal.
 */
#include "print/job_notice.h"

#include <cstdio>

#include "print/plural.h"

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
