// The notification's text for a job that ended: its pages and user, or its failure's box.
#include "print/job_notice.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Used as both input and expected body in its row, so the text has to come back unchanged, double
// space included.
constexpr const char kDocumentError[] =
    "Windows returned an error when starting the print job.  Check your printer connection "
    "and driver settings.";
constexpr const char kMissingFile[] = "The spooling queue file is empty or no longer exists.\n";

// Each row fills a report and compares both strings of its notice. A null failure_text selects the
// page wording, with "page" for 1 and "pages" for 0, 2 or more, and drops "for" when the user is
// empty. Otherwise the caption becomes the summary and the text the body, whatever the page count.
TEST(JobNoticeTest, NamesThePagesAndTheUserOrRepeatsTheFailure) {
  struct Case {
    std::int32_t pages;
    const char* failure_text;
    const char* failure_caption;
    const char* user;
    std::string summary;
    std::string body;
  };
  // All 49 characters must reach the summary, since the row expects the name uncut.
  const std::string long_user(49, 'u');
  const Case cases[] = {
      {1, nullptr, "", "Ann", "Printed 1 page for Ann", ""},
      {2, nullptr, "", "Ann", "Printed 2 pages for Ann", ""},
      {0, nullptr, "", "Ann", "Printed 0 pages for Ann", ""},
      {3, nullptr, "", "", "Printed 3 pages", ""},
      {12, nullptr, "", long_user.c_str(), "Printed 12 pages for " + long_user, ""},
      {1, kDocumentError, "Print Error", "Ann", "Print Error", kDocumentError},
      {0, kMissingFile, "Palm/Ann/backup/job.pdb", "", "Palm/Ann/backup/job.pdb", kMissingFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.summary);
    JobReport report;
    report.pages = c.pages;
    report.failure_text = c.failure_text;
    // The caption is an array inside the report, so it is copied with its size as the bound.
    std::snprintf(report.failure_caption, sizeof report.failure_caption, "%s", c.failure_caption);
    const JobNotice notice = NoticeOfJob(report, c.user);
    EXPECT_EQ(notice.summary, c.summary);
    EXPECT_EQ(notice.body, c.body);
  }
}

}  // namespace
