// The menu commands through the window procedure of a real session (window offscreen, hive,
// Palm Desktop folder), on spool files made by the spool writer. Message boxes, Sleep, the
// print dialog and the save dialog's user are doubles.
#include <gtest/gtest.h>

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/spooler_app.h"
#include "platform/gdi.h"
#include "platform/printer.h"
#include "platform/test_hooks.h"
#include "platform/window.h"
#include "res/resources.h"
#include "settings/settings.h"
#include "tests/support/installation.h"
#include "tests/support/platform_internals.h"
#include "tests/support/spooler_session.h"
#include "tests/support/text_job.h"
#include "tools/spoolwriter/spool_writer.h"

// The drawing code of scrivonel-render, built into this suite, so that a saved BMP is compared
// with what the tool writes without needing the tool built first.
#include "tools/render_job.cpp"
#include "tools/render_options.cpp"

namespace {

using namespace platform;

constexpr const char kSpace[] = "Scrivonel Spool File.pdb";
constexpr const char kUnderscore[] = "Scrivonel_Spool_File.pdb";

// A compressed 8-bit image of odd width (its BMP rows carry padding), then a text page that a
// BMP save must not reach.
std::string GraphicJob() {
  BitmapParams params;
  params.type = kRecord8Bit;
  params.width = 13;
  params.height = 7;
  params.compressed = true;
  std::string pixels;
  for (int y = 0; y < params.height; ++y)
    for (int x = 0; x < RowBytes(params.type, params.width); ++x)
      pixels += static_cast<char>((x * 17 + y * 5) % 256);
  return BuildSpoolFile({BitmapRecord(params, pixels), TextRecord("second page\n")});
}

// The settings line that stores text as last_print_path, a 512-byte field.
std::string LastPrintPathSetting(const std::string& text) {
  std::string line = "\"last_print_path\"=hex:";
  for (std::size_t i = 0; i < 512; ++i) {
    char byte[4];
    std::snprintf(byte, sizeof byte, "%02x",
                  i < text.size() ? static_cast<unsigned char>(text[i]) : 0);
    if (i) line += ',';
    line += byte;
  }
  return line;
}

// Runs the message loop until a quit: at once when one was posted already, else after 200 ms.
bool QuitWasPosted() {
  QTimer fallback;
  fallback.setSingleShot(true);
  QObject::connect(&fallback, &QTimer::timeout, [] { PostQuitMessage(7); });
  fallback.start(200);
  return RunMessageLoop() == 0;
}

class MenuCommandsTest : public ::testing::Test {
 protected:
  explicit MenuCommandsTest(std::vector<std::string> users = {"Ann"}) : installation_(users) {}

  void SetUp() override {
    test::SetSaveDialogHook([this](const test::SaveDialogRequest& request) {
      proposals_.push_back(request.file_name);
      std::optional<std::string> answer = answer_;
      return answer;
    });
    test::SetPrintDialogHook([this](PRINTDLGA*) {
      print_dialog_iconic_.push_back(IsIconic(window()));
      return FALSE;
    });
  }
  void TearDown() override {
    test::SetSaveDialogHook(nullptr);
    test::SetPrintDialogHook(nullptr);
  }

  void Start(const std::vector<std::string>& settings = {}) {
    session_ = std::make_unique<SpoolerSession>(installation_, settings);
    ASSERT_TRUE(session_->started());
    // Whether the window was shown normally when each job began and when each message came.
    QObject::connect(window()->widget, &QWidget::windowTitleChanged, [this](const QString& t) {
      if (t == "Printing...") job_iconic_.push_back(IsIconic(window()));
    });
    test::SetMessageBoxHook([this](const char* text, const char* caption) {
      messages_.push_back(std::string(caption) + ": " + text);
      message_iconic_.push_back(IsIconic(window()));
    });
  }
  SpoolerState& state() { return session_->state(); }
  HWND window() { return session_->state().main_window; }
  // The window procedure answers every WM_COMMAND with 0: what a command did is in its effects.
  void Command(WPARAM wparam) { SendMessageA(window(), WM_COMMAND, wparam, 0); }
  bool Checked(UINT id) { return window()->menu.items.value(id)->isChecked(); }
  int JobPauses() const {
    return static_cast<int>(std::count_if(session_->pauses.begin(), session_->pauses.end(),
                                          [](const Pause& p) { return p.milliseconds == 500; }));
  }

  Installation installation_;
  std::unique_ptr<SpoolerSession> session_;
  std::optional<std::string> answer_;  // the save dialog's answer; none cancels
  std::vector<std::string> proposals_;
  std::vector<BOOL> print_dialog_iconic_;
  std::vector<bool> job_iconic_;
  std::vector<std::string> messages_;
  std::vector<bool> message_iconic_;
};

TEST_F(MenuCommandsTest, TogglesFlipTheirFlagAndCheckMarkAndLeaveTheHiveAlone) {
  struct Case {
    UINT id;
    std::int32_t SpoolerState::*flag;
    bool checked_when_zero;
  };
  const Case cases[] = {
      {ID_USE_DEFAULT_PRINTER, &SpoolerState::show_dialog, true},
      {ID_PRINT_TO_SCREEN, &SpoolerState::print_to_screen, false},
      {ID_OPEN_MINIMIZED, &SpoolerState::open_minimized, false},
      {ID_PAUSE_PAGES, &SpoolerState::pause_pages, false},
  };
  Start();
  const std::string hive = ReadFileBytes(installation_.hive_path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const std::int32_t start = state().*c.flag;
    ASSERT_EQ(Checked(c.id), (start == 0) == c.checked_when_zero);
    // Once as a menu notification would carry it (a high word that is not the id), once
    // through the real menu item.
    Command((1u << 16) | c.id);
    EXPECT_EQ(state().*c.flag, start == 0 ? 1 : 0);
    EXPECT_EQ(Checked(c.id), start == 0 ? !c.checked_when_zero : c.checked_when_zero);
    window()->menu.items.value(c.id)->trigger();
    EXPECT_EQ(state().*c.flag, start);
    EXPECT_EQ(Checked(c.id), (start == 0) == c.checked_when_zero);
  }
  EXPECT_EQ(ReadFileBytes(installation_.hive_path()), hive);
  EXPECT_TRUE(messages_.empty());
}

// Every separator of menu 101 is drawn where the resource puts it, the last item of the
// Options popup included: the popups are opened and each separator must take room in them.
TEST_F(MenuCommandsTest, EverySeparatorOfTheMenuIsShown) {
  Start();
  std::vector<int> in_resource;
  for (std::size_t i = 0; i < kMainMenu.count; ++i) {
    if (kMainMenu.rows[i].kind == MenuRow::Popup) in_resource.push_back(0);
    if (kMainMenu.rows[i].kind == MenuRow::Separator) ++in_resource.back();
  }
  std::vector<int> shown;
  for (QAction* entry : window()->widget->menuBar()->actions()) {
    QMenu* popup = entry->menu();
    popup->popup(window()->widget->mapToGlobal(QPoint(0, 0)));
    shown.push_back(0);
    for (QAction* item : popup->actions())
      shown.back() += item->isSeparator() && !popup->actionGeometry(item).isEmpty();
    popup->hide();
  }
  EXPECT_EQ(shown, in_resource);
}

TEST_F(MenuCommandsTest, UnknownIdsDoNothing) {
  Start();
  const std::vector<bool> marks = {Checked(ID_USE_DEFAULT_PRINTER), Checked(ID_PRINT_TO_SCREEN),
                                   Checked(ID_OPEN_MINIMIZED), Checked(ID_PAUSE_PAGES)};
  state().view_mode = ViewMode::TextPage;
  for (WPARAM id : {0u, 40000u, 40004u, 40008u, 40013u, 0xFFFFu}) {
    SCOPED_TRACE(id);
    Command(id);
  }
  EXPECT_EQ(state().view_mode, ViewMode::TextPage);
  EXPECT_EQ(state().show_dialog, 1);
  EXPECT_EQ(state().print_to_screen, 0);
  EXPECT_EQ((std::vector<bool>{Checked(ID_USE_DEFAULT_PRINTER), Checked(ID_PRINT_TO_SCREEN),
                               Checked(ID_OPEN_MINIMIZED), Checked(ID_PAUSE_PAGES)}),
            marks);
  EXPECT_TRUE(messages_.empty());
  EXPECT_TRUE(session_->titles.empty());
  EXPECT_TRUE(proposals_.empty());
  EXPECT_FALSE(QuitWasPosted());
}

TEST_F(MenuCommandsTest, ExitStoresTheOptionsChangedInMemoryAndPostsQuit) {
  Start();
  Command(ID_USE_DEFAULT_PRINTER);
  Command(ID_PAUSE_PAGES);
  std::strcpy(state().last_print_path, "/jobs/a.pdb");
  Command(ID_EXIT);
  EXPECT_TRUE(QuitWasPosted());
  EXPECT_FALSE(window()->destroyed);

  std::int32_t show_dialog = -1, pause_pages = -1, print_to_screen = -1;
  ASSERT_EQ(ReadIntSetting(kShowDialog, show_dialog), 0);
  ASSERT_EQ(ReadIntSetting(kPausePages, pause_pages), 0);
  ASSERT_EQ(ReadIntSetting(kPrintToScreen, print_to_screen), 0);
  EXPECT_EQ(show_dialog, 0);
  EXPECT_EQ(pause_pages, 1);
  EXPECT_EQ(print_to_screen, 0);
  char path[512] = {};
  ASSERT_EQ(ReadSetting(kLastPrintPath, path, sizeof path), 0);
  EXPECT_STREQ(path, "/jobs/a.pdb");
}

TEST_F(MenuCommandsTest, AboutShowsProductDescriptionStepsAndClosingLineInOrder) {
  Start();
  Command(ID_ABOUT);
  ASSERT_EQ(messages_.size(), 1u);
  const std::string caption = "About Scrivonel Desktop Spooler: ";
  ASSERT_EQ(messages_[0].rfind(caption, 0), 0u) << messages_[0];
  std::vector<std::string> lines;
  std::istringstream body(messages_[0].substr(caption.size()));
  for (std::string line; std::getline(body, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 10u) << messages_[0];

  const auto indented = [](const std::string& line) {
    return line.rfind("     ", 0) == 0 && line.size() > 5 && line[5] != ' ';
  };
  EXPECT_NE(lines[0].find("Scrivonel(tm) Desktop Spooler"), std::string::npos);
  EXPECT_NE(lines[0].find(SCRIVONEL_VERSION), std::string::npos);
  EXPECT_NE(lines[0].find("2026-12-22"), std::string::npos);
  EXPECT_EQ(lines[1], "");
  EXPECT_NE(lines[2].find("handheld"), std::string::npos);
  EXPECT_EQ(lines[3], "");
  const char* steps[] = {"VEDazid", "\"DedUved Ezizori\"", "HotSync"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(indented(lines[4 + i])) << lines[4 + i];
    EXPECT_NE(lines[4 + i].find(steps[i]), std::string::npos) << lines[4 + i];
  }
  EXPECT_EQ(lines[7], "");
  EXPECT_TRUE(indented(lines[8])) << lines[8];
  EXPECT_NE(lines[9].find("PalmOS"), std::string::npos);
  EXPECT_FALSE(lines[9].empty() || lines[9][0] == ' ');
}

// WM_PAINT repaints the page from the shadow until Display status, which draws the status at
// once; from then on paints draw the status too.
TEST_F(MenuCommandsTest, DisplayStatusDrawsAtOnceAndLaterPaintsDrawTheStatus) {
  Start({"\"print_to_screen\"=hex:01,00,00,00"});
  std::strcpy(state().last_print_path, installation_.dir().Write("job.pdb", GraphicJob()).c_str());
  Command(ID_REPRINT);
  ASSERT_NE(state().view_mode, ViewMode::Status);

  HDC dc = GetDC(window());
  std::vector<std::string> trace;
  TraceSurface(dc, &trace);
  const auto drew = [&trace](const std::string& start) {
    return std::any_of(trace.begin(), trace.end(),
                       [&](const std::string& line) { return line.rfind(start, 0) == 0; });
  };
  const std::string status_heading = "TextOut 10 10 font=stock16 \"Palm Desktop Install Folder:\"";

  SendMessageA(window(), WM_PAINT, 0, 0);
  EXPECT_TRUE(drew("BitBlt 0 0 "));
  EXPECT_FALSE(drew(status_heading));

  trace.clear();
  Command(ID_DISPLAY_STATUS);
  EXPECT_EQ(state().view_mode, ViewMode::Status);
  EXPECT_TRUE(drew(status_heading));
  EXPECT_TRUE(drew("TextOut 25 ") && drew("TextOut 10 "));

  trace.clear();
  SendMessageA(window(), WM_PAINT, 0, 0);
  EXPECT_TRUE(drew(status_heading));
  EXPECT_FALSE(drew("BitBlt"));
  TraceSurface(dc, nullptr);
  ReleaseDC(window(), dc);
}

// Reprint: Preview then Printer (whose print dialog the double cancels), or one ScreenOnly run;
// the window is shown normally for the job or the message and minimized again if it was.
TEST_F(MenuCommandsTest, ReprintRunsTheLastJobWithTheWindowRestored) {
  struct Case {
    const char* name;
    bool minimized;
    bool have_job;
    bool screen_only;
    int jobs;           // driver runs whose file opened (a cancelled print dialog opens none)
    int print_dialogs;  // Printer runs
    int pauses;         // ScreenOnly pages
    bool message;
  };
  const Case cases[] = {
      {"printer, minimized", true, true, false, 1, 1, 0, false},
      {"printer, shown", false, true, false, 1, 1, 0, false},
      {"screen only, minimized", true, true, true, 1, 0, 2, false},
      {"no job, minimized", true, false, false, 0, 0, 0, true},
      {"no job, shown", false, false, true, 0, 0, 0, true},
  };
  Start();
  const std::string job = installation_.dir().Write("job.pdb", TextJob(2));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    messages_.clear();
    message_iconic_.clear();
    job_iconic_.clear();
    print_dialog_iconic_.clear();
    session_->pauses.clear();
    std::strcpy(state().last_print_path, c.have_job ? job.c_str() : "");
    state().print_to_screen = c.screen_only ? 1 : 0;
    ShowWindow(window(), c.minimized ? SW_MINIMIZE : SW_SHOWNORMAL);
    const int jobs_before = state().job_count;

    Command(ID_REPRINT);
    EXPECT_EQ(state().job_count - jobs_before, c.jobs);
    EXPECT_EQ(static_cast<int>(print_dialog_iconic_.size()), c.print_dialogs);
    EXPECT_EQ(JobPauses(), c.pauses);
    EXPECT_EQ(messages_, c.message ? std::vector<std::string>{"Nothing to Print: Could not find "
                                                              "any previous print jobs."}
                                   : std::vector<std::string>{});
    for (bool iconic : job_iconic_) EXPECT_FALSE(iconic);
    for (BOOL iconic : print_dialog_iconic_) EXPECT_FALSE(iconic);
    for (bool iconic : message_iconic_) EXPECT_FALSE(iconic);
    EXPECT_EQ(IsIconic(window()) != 0, c.minimized);
  }
}

class MenuCommandsTwoUsersTest : public MenuCommandsTest {
 protected:
  MenuCommandsTwoUsersTest() : MenuCommandsTest({"Ann", "Bob"}) {}
};

TEST_F(MenuCommandsTwoUsersTest, ScanChecksEveryFolderAndTellsWhenNothingWasStarted) {
  Start({"\"print_to_screen\"=hex:01,00,00,00"});
  ASSERT_EQ(state().user_count, 2);
  // One spool file in each folder, under each of the two names.
  std::vector<std::string> expected;
  for (int i = 0; i < 2; ++i) {
    const std::string user = state().users[i].user_name;
    const std::string path = installation_.backup(user) + "/" + (i == 0 ? kSpace : kUnderscore);
    std::ofstream(path, std::ios::binary) << TextJob(1);
    expected.push_back(path);
  }

  Command(ID_SCAN_MISSED);
  EXPECT_EQ(session_->PagePaths(), expected);
  EXPECT_TRUE(messages_.empty());

  session_->pauses.clear();
  Command(ID_SCAN_MISSED);
  EXPECT_TRUE(session_->pauses.empty());
  EXPECT_EQ(messages_,
            (std::vector<std::string>{
                "Nothing to Print: No queued print jobs are currently waiting to print."}));
}

class MenuCommandsWithoutUsersTest : public MenuCommandsTest {
 protected:
  MenuCommandsWithoutUsersTest() : MenuCommandsTest({}) {}
};

TEST_F(MenuCommandsWithoutUsersTest, ScanTellsAtOnce) {
  Start();
  ASSERT_EQ(state().user_count, 0);
  Command(ID_SCAN_MISSED);
  EXPECT_TRUE(session_->pauses.empty());
  EXPECT_EQ(messages_,
            (std::vector<std::string>{
                "Nothing to Print: No queued print jobs are currently waiting to print."}));
}

// The ways a save ends without a file, all started with the window minimized.
TEST_F(MenuCommandsTest, SaveRefusalsCancelAndFailuresLeaveNoFile) {
  struct Case {
    const char* name;
    std::int32_t last_record_type;
    bool have_job;
    std::optional<std::string> answer;
    bool asks;
    std::string message;
    bool restored_for_message;
  };
  const std::string missing_folder = installation_.dir().File("x") + "/no/such/folder/out.bmp";
  const std::string chosen = installation_.dir().File("chosen.bmp");
  const Case cases[] = {
      {"text job", 1, true, chosen, false,
       "Nothing to save: The previous print job was not a graphic", false},
      {"cancelled", -1, true, std::nullopt, true, "", false},
      {"no previous job", 2, false, chosen, true, "Nothing to spool: No previous print job found",
       true},
      {"folder missing", 3, true, missing_folder, true,
       "test.bmp: Cannot open specified file for write.", true},
  };
  Start();
  const std::string job = installation_.dir().Write("job.pdb", GraphicJob());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    messages_.clear();
    message_iconic_.clear();
    proposals_.clear();
    session_->titles.clear();
    std::strcpy(state().save_file_name, "screen.bmp");
    std::strcpy(state().last_print_path, c.have_job ? job.c_str() : "");
    state().last_record_type = c.last_record_type;
    answer_ = c.answer;
    ShowWindow(window(), SW_MINIMIZE);
    const int jobs_before = state().job_count;

    Command(ID_SAVE_BMP);
    EXPECT_EQ(proposals_.size(), c.asks ? 1u : 0u);
    EXPECT_EQ(messages_,
              c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message});
    for (bool iconic : message_iconic_) EXPECT_EQ(!iconic, c.restored_for_message);
    EXPECT_TRUE(IsIconic(window()));
    EXPECT_EQ(state().job_count, jobs_before);
    EXPECT_TRUE(session_->titles.empty());
    EXPECT_FALSE(std::filesystem::exists(chosen));
  }
}

// The job's own spool file is never the save target, under whatever name it is chosen: the
// save is refused as a file that cannot be opened for writing, and the spool file is kept.
TEST_F(MenuCommandsTest, SaveRefusesTheJobsOwnSpoolFileUnderAnyOfItsNames) {
  namespace fs = std::filesystem;
  const fs::path root = installation_.dir().path();
  const std::string bytes = GraphicJob();
  const std::string job = installation_.dir().Write("jobs/job.pdb", bytes);
  fs::create_directory_symlink("jobs", root / "linked");
  fs::create_symlink("jobs/job.pdb", root / "link.bmp");
  fs::create_hard_link(job, root / "hard.bmp");
  const std::string linked_job = (root / "linked/job.pdb").string();
  struct Case {
    const char* name;
    std::string last_print_path;
    std::string target;
  };
  const Case cases[] = {
      {"the same path", job, job},
      {"another spelling", job, (root / "jobs/../jobs/./job.pdb").string()},
      {"a symbolic link to it", job, (root / "link.bmp").string()},
      {"a hard link to it", job, (root / "hard.bmp").string()},
      {"the job through a linked folder", linked_job, job},
      {"the real file through a linked folder", job, linked_job},
  };
  Start();
  const fs::file_time_type written = fs::last_write_time(job);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    messages_.clear();
    session_->titles.clear();
    std::strcpy(state().last_print_path, c.last_print_path.c_str());
    state().last_record_type = 2;
    answer_ = c.target;

    Command(ID_SAVE_BMP);
    EXPECT_EQ(messages_,
              std::vector<std::string>{"test.bmp: Cannot open specified file for write."});
    EXPECT_TRUE(session_->titles.empty());
    EXPECT_EQ(ReadFileBytes(job), bytes);
    EXPECT_EQ(fs::last_write_time(job), written);
  }
  EXPECT_TRUE(fs::is_symlink(root / "link.bmp"));
  EXPECT_EQ(state().job_count, 0);
}

// Before any job has been drawn in this run, the job named by the stored settings is saved:
// its first page, byte for byte as scrivonel-render --device window --bmp writes it.
TEST_F(MenuCommandsTest, SaveWritesTheFirstPageAsTheRenderToolDoesAndProposesTheLastName) {
  const std::string job = installation_.dir().Write("job.pdb", GraphicJob());
  Start({LastPrintPathSetting(job)});
  ASSERT_STREQ(state().last_print_path, job.c_str());
  ASSERT_EQ(state().last_record_type, -1);
  ShowWindow(window(), SW_MINIMIZE);

  const std::string first = installation_.dir().File("first.bmp");
  const std::string second = installation_.dir().File("second.bmp");
  answer_ = first;
  Command(ID_SAVE_BMP);
  answer_ = second;
  Command(ID_SAVE_BMP);
  EXPECT_EQ(proposals_, (std::vector<std::string>{"screen.bmp", first}));
  EXPECT_STREQ(state().save_file_name, second.c_str());
  EXPECT_TRUE(messages_.empty());
  EXPECT_EQ(job_iconic_, (std::vector<bool>{false, false}));
  EXPECT_TRUE(IsIconic(window()));
  EXPECT_TRUE(session_->pauses.empty());  // Preview: no pause, no printer

  RECT outer;
  GetWindowRect(window(), &outer);
  HDC dc = GetDC(window());
  RenderOptions options;
  options.device = RenderDevice::Window;
  options.window_width = outer.right - outer.left;
  options.page_width = GetDeviceCaps(dc, HORZRES);
  options.page_height = GetDeviceCaps(dc, VERTRES);
  ReleaseDC(window(), dc);
  const RenderSetup setup = MakeRenderSetup(options);
  auto tool_state = std::make_unique<SpoolerState>();
  HDC surface = CreateRasterSurface(setup.surface);
  std::ifstream spool(job, std::ios::binary);
  std::ostringstream expected;
  RenderJob(
      *tool_state, setup, surface, spool, &expected, [](int) { return true; },
      [](int) { return true; });
  DeleteDC(surface);
  if (tool_state->shadow_bitmap) DeleteObject(tool_state->shadow_bitmap);

  ASSERT_GT(expected.str().size(), 54u);
  EXPECT_EQ(ReadFileBytes(first), expected.str());
  EXPECT_EQ(ReadFileBytes(second), expected.str());
}

}  // namespace
