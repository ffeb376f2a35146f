/*
 * Builds a job with one numbered text record per page; zero pages give no records.
 */
#include "tests/support/text_job.h"

#include <vector>

#include "tools/spoolwriter/spool_writer.h"

std::string TextJob(int pages) {
  std::vector<SpoolRecord> records;
  for (int i = 1; i <= pages; ++i)
    records.push_back(TextRecord("page " + std::to_string(i) + "\n"));
  return BuildSpoolFile(records);
}
