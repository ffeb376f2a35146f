// The spooler's command-line job under limits on its address space, on the private CUPS, from
// below where the program starts to where the job completes, a few MB apart, so that memory
// runs out wherever the preview, the printer page, the PDF engine, its end or the CUPS calls
// happen to be. Every run ends normally; it is whole (no message, one CUPS job that completes
// with the whole document) or a clear failure (the memory message or the printer's, and every
// CUPS job it made cancelled, none left open and none printing a page short of the image).
// The program is the spooler as built with its message boxes answered.
#include <cups/cups.h>
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/address_limit.h"
#include "tests/support/cups_rig.h"
#include "tests/support/cups_rig_queues.h"
#include "tests/support/installation.h"
#include "tests/support/noise_job.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr const char kShowDialogOff[] = "\"show_dialog\"=hex:00,00,00,00";
const std::set<std::string> kMemoryMessages = {
    "Print Error: There is not enough memory to draw this page.",
    "Print Error: The Windows printer driver returned an error.  Check your printer connection "
    "and driver settings.",
    "Print Error: Windows returned an error when starting the print job.  Check your printer "
    "connection and driver settings."};

// The message boxes a run showed, one "caption: text" line each.
std::vector<std::string> Boxes(const std::string& err) {
  std::vector<std::string> boxes;
  std::size_t at = 0;
  for (std::size_t end; (end = err.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string line = err.substr(at, end - at);
    if (line.rfind("Print Error: ", 0) == 0 || line.find(": The spooling") != std::string::npos)
      boxes.push_back(line);
  }
  return boxes;
}

// Waits until every job of queue after last_job has ended (completed, cancelled or aborted);
// the jobs.
std::vector<cups_rig::Job> EndedJobsAfter(const std::string& queue, int last_job) {
  std::vector<cups_rig::Job> jobs;
  for (int tries = 0; tries < 600; ++tries) {
    jobs = cups_rig::JobsAfter(queue, last_job);
    bool ended = true;
    for (const cups_rig::Job& job : jobs) ended = ended && job.state >= IPP_JSTATE_CANCELED;
    if (ended) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return jobs;
}

std::int64_t DocumentKilobytes(int job) {
  const std::map<std::string, std::string> attributes = cups_rig::JobAttributes(job);
  const auto found = attributes.find("job-k-octets");
  return found == attributes.end() ? -1 : std::stoll(found->second);
}

// A spooler of its own, printing on queue: its hive (one spooler runs per hive), its runtime
// folder (where that spooler's lock lies) and PRINTER naming its queue, so that two can run side
// by side, each job told by its queue.
struct Lane {
  explicit Lane(const char* queue_name) : queue(queue_name) {
    installation.WriteHive({kShowDialogOff});
    std::filesystem::permissions(runtime.path(), std::filesystem::perms::owner_all);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("SCRIVONEL_REGISTRY", QString::fromStdString(installation.hive_path()));
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.path().string()));
    env.insert("PRINTER", queue);
  }
  void Start(const std::string& job, int megabytes) {
    last_job = cups_rig::LastJobId(queue);
    process = std::make_unique<QProcess>();
    process->setProcessEnvironment(env);
    StartUnderAddressLimit(*process, SCRIVONEL_ANSWERING_SPOOLER, {"-t", job}, megabytes);
  }
  // The run, with the jobs it made once they have ended.
  LimitedRun Finish(std::vector<cups_rig::Job>* jobs) {
    const LimitedRun run = FinishLimitedRun(*process, 10000);
    *jobs = EndedJobsAfter(queue, last_job);
    return run;
  }

  const char* queue;
  Installation installation;
  TempDir runtime;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  std::unique_ptr<QProcess> process;
  int last_job = 0;
  std::int64_t whole_kilobytes = 0;  // what an unlimited run prints
};

// One run's row, from what it said and what CUPS has of it: whole (no message, one job printed
// whole), a clear failure (only the messages a page short of memory gives, or a start that
// failed, and no job printed short of the image or left open), or a fault.
// Below the least limit at which any run reached the job, Qt may crash in its own start (its
// font database does not check every allocation, SIGSEGV in populateFontDatabase): such a run,
// which showed nothing and made no job, is told apart and not counted as a fault.
SweepRow Judge(const LimitedRun& run, const std::vector<cups_rig::Job>& jobs,
               std::int64_t whole_kilobytes, bool job_reached_before) {
  if (!run.loaded) return SweepRow{0, jobs.empty(), "not loaded"};
  if (!run.ended) return SweepRow{0, false, "did not end"};
  const std::vector<std::string> boxes = Boxes(run.err);
  if (run.signalled && !job_reached_before && boxes.empty() && jobs.empty())
    return SweepRow{0, true, "crashed in Qt's start, before the job"};
  if (run.signalled) return SweepRow{0, false, "ended by a signal"};
  bool clear = !boxes.empty() || run.status != 0;
  std::string outcome = "exit " + std::to_string(run.status);
  for (const std::string& box : boxes) {
    clear = clear && kMemoryMessages.count(box) != 0;
    outcome += ", \"" + box.substr(box.find(": ") + 2, 32) + "...\"";
  }
  int printed_whole = 0;
  for (const cups_rig::Job& job : jobs) {
    if (job.state == IPP_JSTATE_COMPLETED) {
      const std::int64_t kilobytes = DocumentKilobytes(job.id);
      outcome += ", job printed " + std::to_string(kilobytes) + " KB";
      clear = clear && kilobytes == whole_kilobytes;
      printed_whole += kilobytes == whole_kilobytes;
    } else {
      outcome += job.state < IPP_JSTATE_CANCELED ? ", job left open" : ", job cancelled";
      clear = clear && job.state >= IPP_JSTATE_CANCELED;
    }
  }
  if (run.status == 0 && boxes.empty() && jobs.size() == 1 && printed_whole == 1)
    return SweepRow{0, true, "whole"};
  return SweepRow{0, clear, outcome};
}

// Two lanes run side by side, one limit each, since a run takes at least the 5 s of the
// spooler's first tick.
TEST(CupsMemoryTest, EveryCommandLineJobIsWholeOrAClearFailureAndLeavesNoJobOpen) {
  if (!kAddressLimitsWork)
    GTEST_SKIP() << "AddressSanitizer's shadow memory does not fit under "
                    "an address space limit";
  std::string why;
  ASSERT_FALSE(cups_rig::Dir(&why).empty()) << why;
  TempDir dir;
  const std::string job = dir.Write("job.pdb", NoiseImageJob(1024));
  Lane lanes[] = {Lane(cups_rig::kColorQueue), Lane(cups_rig::kGreyQueue)};
  for (Lane& lane : lanes) lane.Start(job, 4096);
  for (Lane& lane : lanes) {
    std::vector<cups_rig::Job> unlimited;
    ASSERT_EQ(lane.Finish(&unlimited).status, 0);
    ASSERT_EQ(unlimited.size(), 1u);
    ASSERT_EQ(unlimited[0].state, IPP_JSTATE_COMPLETED);
    lane.whole_kilobytes = DocumentKilobytes(unlimited[0].id);
  }

  bool job_reached = false;
  const std::vector<SweepRow> rows =
      SweepAddressLimits(80, 6, 1024, 2, [&](const std::vector<int>& limits) {
        for (std::size_t i = 0; i < limits.size(); ++i) lanes[i].Start(job, limits[i]);
        std::vector<SweepRow> batch;
        for (std::size_t i = 0; i < limits.size(); ++i) {
          std::vector<cups_rig::Job> jobs;
          const LimitedRun run = lanes[i].Finish(&jobs);
          batch.push_back(Judge(run, jobs, lanes[i].whole_kilobytes, job_reached));
          job_reached = job_reached || !jobs.empty() || !Boxes(run.err).empty();
        }
        return batch;
      });

  const std::string table = SweepTable(rows);
  std::cout << "1024 x 1024 16-bit image, address space limit: outcome\n" << table;
  EXPECT_EQ(SweepFaults(rows), 0) << table;
  EXPECT_EQ(rows.back().outcome, "whole") << table;
}

}  // namespace
