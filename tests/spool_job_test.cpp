// A job's end as the desktop hears it: the notification's text and the tally behind the tray
// icon's tooltip, for jobs run through Reprint on the real session (window offscreen), real
// spool files and a printer surface that writes PDF. The print dialog, a refusing printer,
// message boxes and Sleep are doubles.
#include "print/spool_job.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/printer.h"
#include "platform/test_hooks.h"
#include "platform/window.h"
#include "print/job_notice.h"
#include "print/job_tally.h"
#include "res/resources.h"
#include "tests/support/installation.h"
#include "tests/support/spooler_session.h"
#include "tests/support/text_job.h"
#include "tools/spoolwriter/spool_writer.h"

namespace {

using namespace platform;

class SpoolJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::SetPrintDialogHook([this](PRINTDLGA* request) {
      if (cancel_dialog_) return FALSE;
      SurfaceParams params;
      params.width = 2400;
      params.height = 3200;
      params.dpi_x = params.dpi_y = 300;
      request->hDC = CreatePdfPrinterSurface(params, installation_.dir().File("out.pdf").c_str());
      return TRUE;
    });
    test::SetPrinterRefusalHook([this](const char* operation) {
      const int call = ++printer_calls_[operation];
      return refuse_.count(operation) == 0 || refuse_[operation] != call;
    });
    session_ = std::make_unique<SpoolerSession>(installation_);
    ASSERT_TRUE(session_->started());
  }
  void TearDown() override {
    session_.reset();
    test::SetPrintDialogHook(nullptr);
    test::SetPrinterRefusalHook(nullptr);
  }
  SpoolerState& state() { return session_->state(); }
  std::string Tooltip() {
    char text[256];
    TallyText(state(), text, sizeof text);
    return text;
  }

  Installation installation_;
  std::unique_ptr<SpoolerSession> session_;
  bool cancel_dialog_ = false;
  std::map<std::string, int> printer_calls_;
  std::map<std::string, int> refuse_;  // operation -> the call (from 1) that the printer refuses
};

// One after another on one session, so that the tally adds them up. Pages count once the page
// has gone out (printer) or been drawn (screen only); the first page's preview does not count.
TEST_F(SpoolJobTest, EveryJobIsCountedAndToldWithThePagesItPrinted) {
  struct Case {
    const char* name;
    int pages;  // of the spool file; 0: no file
    bool in_ann_folder;
    bool screen_only;
    const char* refused;  // the printer refuses this operation's second call
    bool cancel;
    bool counted;  // whether the job counts in the tally at all
    std::int32_t printed;
    std::string summary;
  };
  const std::string ann_file = installation_.backup("Ann") + "/Scrivonel Spool File.pdb";
  const Case cases[] = {
      {"printed", 2, true, false, nullptr, false, true, 2, "Printed 2 pages for Ann"},
      {"shown", 1, true, true, nullptr, false, true, 1, "Printed 1 page for Ann"},
      {"outside the folders", 3, false, false, nullptr, false, true, 3, "Printed 3 pages"},
      {"second page refused at its end", 3, true, false, "EndDoc", false, true, 1, "Print Error"},
      {"second page refused at its start", 3, true, false, "StartDoc", false, true, 1,
       "Print Error"},
      {"missing", 0, true, false, nullptr, false, true, 0, ann_file},
      {"dialog cancelled", 2, true, false, nullptr, true, false, 0, ""},
  };
  EXPECT_EQ(Tooltip(),
            "Scrivonel PC Print Spooler\nWatching 1 user\n0 jobs, 0 pages printed\nNo job yet");
  JobTally expected;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = c.in_ann_folder ? ann_file : installation_.dir().File("job.pdb");
    std::filesystem::remove(ann_file);
    if (c.pages > 0) std::ofstream(path, std::ios::binary) << TextJob(c.pages);
    std::snprintf(state().last_print_path, sizeof state().last_print_path, "%s", path.c_str());
    state().print_to_screen = c.screen_only ? 1 : 0;
    printer_calls_.clear();
    refuse_.clear();
    if (c.refused) refuse_[c.refused] = 2;
    cancel_dialog_ = c.cancel;
    const JobTally before = state().tally;

    SendMessageA(state().main_window, WM_COMMAND, ID_REPRINT, 0);
    if (!c.counted) {
      EXPECT_EQ(state().tally.jobs, before.jobs);
      EXPECT_EQ(state().tally.pages, before.pages);
      EXPECT_STREQ(state().tally.last_user, before.last_user);
      continue;
    }
    EXPECT_EQ(state().tally.last_job.pages, c.printed);
    const char* user = c.in_ann_folder && c.pages > 0 ? "Ann" : "";
    EXPECT_EQ(NoticeOfJob(state().tally.last_job, user).summary, c.summary);
    const bool failed = state().tally.last_job.failure_text != nullptr;
    EXPECT_EQ(failed, c.refused != nullptr || c.pages == 0);
    expected.jobs += failed ? 0 : 1;
    expected.pages += c.printed;
    EXPECT_EQ(state().tally.jobs, expected.jobs);
    EXPECT_EQ(state().tally.pages, expected.pages);
    EXPECT_STREQ(state().tally.last_user, user);
  }
  // The last counted job, the missing file, came from no user folder.
  EXPECT_EQ(Tooltip(),
            "Scrivonel PC Print Spooler\nWatching 1 user\n3 jobs, 8 pages printed\n"
            "Last job from no user folder");
}

// A job started while another job's message box is up (a tick inside the box) is told with its
// own pages, and the outer job then goes on with its own count.
TEST_F(SpoolJobTest, AJobInsideAnothersMessageBoxIsToldWithItsOwnPages) {
  const std::string ann_file = installation_.backup("Ann") + "/Scrivonel Spool File.pdb";
  const std::string other_file = installation_.dir().File("other.pdb");
  std::ofstream(ann_file, std::ios::binary) << TextJob(3);
  std::ofstream(other_file, std::ios::binary) << TextJob(2);
  state().pause_pages = 1;
  std::vector<JobReport> inner;
  session_->during_message_box = [&](const std::string&) {
    if (!inner.empty()) return;
    inner.push_back({});
    state().pause_pages = 0;
    char outer_path[sizeof state().last_print_path];
    std::snprintf(outer_path, sizeof outer_path, "%s", state().last_print_path);
    std::snprintf(state().last_print_path, sizeof state().last_print_path, "%s",
                  other_file.c_str());
    RunSpoolJob(state(), "");
    inner.back() = state().tally.last_job;
    std::snprintf(state().last_print_path, sizeof state().last_print_path, "%s", outer_path);
    state().pause_pages = 1;
  };
  std::snprintf(state().last_print_path, sizeof state().last_print_path, "%s", ann_file.c_str());

  RunSpoolJob(state(), "Ann");
  session_->during_message_box = nullptr;
  ASSERT_EQ(inner.size(), 1u);
  EXPECT_EQ(inner[0].pages, 2);
  EXPECT_EQ(state().tally.last_job.pages, 3);
  EXPECT_EQ(NoticeOfJob(state().tally.last_job, "Ann").summary,
            std::string("Printed 3 pages for Ann"));
  EXPECT_EQ(state().tally.jobs, 2);
  EXPECT_EQ(state().tally.pages, 5);
}

}  // namespace
