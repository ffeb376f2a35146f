// A later launch's request as the running spooler takes it (the real window offscreen, jobs
// on the screen only, boxes and Sleep answered by doubles): the window shown, the job run once
// as the options say, what cannot be taken now answered "later" or refused, and a job handed
// over during another job's box kept until that job has ended.
#include "app/hand_over.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMainWindow>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/installation.h"
#include "tests/support/platform_internals.h"
#include "tests/support/spooler_session.h"
#include "tests/support/text_job.h"

namespace {

using namespace platform;

// A hive line gives the setting as four bytes, low byte first: 01,00,00,00 is 1 and 00,00,00,00 is
// 0.
const char kScreenOnly[] = "\"print_to_screen\"=hex:01,00,00,00";
const char kOnPaper[] = "\"print_to_screen\"=hex:00,00,00,00";

// Start must come before the other helpers that reach the window, its state or the page record,
// since they go through session_, which is null until then.
class HandOverTest : public ::testing::Test {
 protected:
  void Start(const std::vector<std::string>& settings, const std::string& command_line_job = "") {
    session_ = std::make_unique<SpoolerSession>(installation_, settings, command_line_job);
    ASSERT_TRUE(session_->started());
  }
  SpoolerState& state() { return session_->state(); }
  std::string Job(const std::string& name) const {
    const std::string path = installation_.dir().File(name);
    std::ofstream(path, std::ios::binary) << TextJob(1);
    return path;
  }
  // The request as the platform delivers it; bytes as given, terminator included.
  LRESULT Request(const std::string& bytes, std::uintptr_t kind = kShowAndRun) {
    // The struct points at the caller's bytes, which need to last only until SendMessageA returns,
    // because it waits for the window's answer.
    COPYDATASTRUCT data;
    data.dwData = kind;
    data.cbData = static_cast<DWORD>(bytes.size());
    data.lpData = bytes.data();
    return SendMessageA(state().main_window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
  }
  // Appending the character adds a real zero byte that size() counts; appending the literal "\0"
  // would add nothing.
  static std::string Terminated(const std::string& path) { return path + '\0'; }
  // The paths of the jobs run so far, one per page pause.
  std::vector<std::string> JobPaths() const { return session_->PagePaths(); }

  // Declared before session_ so that it is destroyed after it: the session is built on this
  // installation.
  Installation installation_;
  std::unique_ptr<SpoolerSession> session_;
};

TEST_F(HandOverTest, ShowsTheWindowThenRunsTheJobOnceAsTheOptionsSay) {
  Start({kScreenOnly, "\"open_minimized\"=hex:01,00,00,00"});
  const std::string job = Job("handed.pdb");
  ASSERT_TRUE(IsIconic(state().main_window));
  EXPECT_EQ(Request(Terminated(job)), COPYDATA_TAKEN);
  EXPECT_FALSE(IsIconic(state().main_window));
  EXPECT_TRUE(JobPaths().empty()) << "the job ran before the request was answered";

  // The accepted job waits for the event loop, so the checks above see the restored window with no
  // page yet, and this call runs the job.
  QCoreApplication::processEvents();
  EXPECT_EQ(JobPaths(), std::vector<std::string>{job});
  EXPECT_STREQ(state().last_print_path, job.c_str());
  EXPECT_EQ(state().tally.jobs, 1);
  EXPECT_TRUE(IsIconic(state().main_window));  // as the command-line job leaves it
  // A tick after the run would start the job again if it were still queued; the count below must
  // stay at 1.
  SendMessageA(state().main_window, WM_TIMER, 1, 0);
  EXPECT_EQ(JobPaths().size(), 1u);
  EXPECT_TRUE(session_->messages.empty());
}

TEST_F(HandOverTest, WhatCannotBeTakenNowIsAnsweredLaterOrRefused) {
  // One request and the state it meets; queued_before and command_line_job_runs are written
  // straight into the state, with no real jobs behind them.
  struct Case {
    const char* name;
    const char* print_to_screen;
    std::string command_line_job;
    bool command_line_job_runs;
    int queued_before;
    std::string bytes;
    std::uintptr_t kind;
    LRESULT answer;
  };
  // Only a path, with no file written: no events are processed in this test, so an accepted job is
  // never opened.
  const std::string job = installation_.dir().File("a.pdb");
  // The length limit counts the terminator: 511 characters make 512 bytes and are taken, 512 make
  // 513 and are refused. An empty request needs no queue place, so a full queue still takes it,
  // but a job running on paper puts off even that.
  const Case cases[] = {
      {"show only", kScreenOnly, "", false, 0, "", kShowAndRun, COPYDATA_TAKEN},
      {"not our kind", kScreenOnly, "", false, 0, Terminated(job), 7, COPYDATA_REFUSED},
      {"no terminator", kScreenOnly, "", false, 0, job, kShowAndRun, COPYDATA_REFUSED},
      {"a zero inside", kScreenOnly, "", false, 0, Terminated("/a") + Terminated(job), kShowAndRun,
       COPYDATA_REFUSED},
      {"longer than a path", kScreenOnly, "", false, 0, Terminated(std::string(512, 'a')),
       kShowAndRun, COPYDATA_REFUSED},
      {"the longest path", kScreenOnly, "", false, 0, Terminated(std::string(511, 'a')),
       kShowAndRun, COPYDATA_TAKEN},
      {"own job pending on screen", kScreenOnly, "/own.pdb", false, 0, Terminated(job), kShowAndRun,
       COPYDATA_TAKEN},
      {"own job pending on paper", kOnPaper, "/own.pdb", false, 0, Terminated(job), kShowAndRun,
       COPYDATA_LATER},
      {"own job running on paper", kOnPaper, "", true, 0, "", kShowAndRun, COPYDATA_LATER},
      {"queue full", kScreenOnly, "", false, kMaxHandedJobs, Terminated(job), kShowAndRun,
       COPYDATA_LATER},
      {"queue full, show only", kScreenOnly, "", false, kMaxHandedJobs, "", kShowAndRun,
       COPYDATA_TAKEN},
  };
  for (const Case& c : cases) {
    Start({c.print_to_screen}, c.command_line_job);
    state().watch_busy = c.command_line_job_runs ? 1 : 0;
    state().handed_count = c.queued_before;
    // Starting minimized makes a restored window proof that the request was taken.
    ShowWindow(state().main_window, SW_MINIMIZE);
    EXPECT_EQ(Request(c.bytes, c.kind), c.answer) << c.name;
    EXPECT_EQ(IsIconic(state().main_window) == FALSE, c.answer == COPYDATA_TAKEN)
        << c.name << ": the window is shown for a request taken, and only then";
    // Only an accepted request with a path adds to the queue: "the longest path" goes from 0 to 1,
    // while "queue full, show only" is taken with 0 bytes and leaves the count at kMaxHandedJobs.
    const bool queued = c.answer == COPYDATA_TAKEN && c.bytes.size() > 1;
    EXPECT_EQ(state().handed_count, c.queued_before + (queued ? 1 : 0)) << c.name;
    state().handed_count = 0;  // nothing runs after the case
    // Ends this session before the next Start, which would otherwise build the new one while the
    // old still existed.
    session_.reset();
  }
}

TEST_F(HandOverTest, AJobHandedOverDuringAnotherJobsBoxWaitsUntilThatJobHasEnded) {
  Start({kScreenOnly});
  const std::string missing = installation_.dir().File("missing.pdb");
  const std::string second = Job("second.pdb");
  // 99 means that no box has opened yet; the hook replaces it with the number of pages run, so a
  // later box hands nothing over.
  std::size_t jobs_at_box = 99;
  session_->during_message_box = [&](const std::string&) {
    if (jobs_at_box != 99) return;
    EXPECT_EQ(Request(Terminated(second)), COPYDATA_TAKEN);
    QCoreApplication::processEvents();  // the posted run, and a tick, come inside the box
    SendMessageA(state().main_window, WM_TIMER, 1, 0);
    jobs_at_box = JobPaths().size();
  };
  // A path to a missing file is still taken; the failure shows only when the job runs, as the box
  // that calls the hook.
  EXPECT_EQ(Request(Terminated(missing)), COPYDATA_TAKEN);
  // This one call covers both jobs: the first opens its box, the hook processes events inside it,
  // and the second job runs after the box closes, before the call returns.
  QCoreApplication::processEvents();
  ASSERT_EQ(session_->messages.size(), 1u) << "the missing file's job showed no box";
  EXPECT_EQ(jobs_at_box, 0u) << "the second job ran inside the first one's box";
  EXPECT_EQ(JobPaths(), std::vector<std::string>{second});
  EXPECT_EQ(state().handed_count, 0);
}

}  // namespace
