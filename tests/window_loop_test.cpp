// The spooler's window in nested loops, on the real window (offscreen) with real message
// boxes: a repaint that the window system asks for draws what view_mode says (the shadow of the
// page shown, or the status view), and while a job waits in its confirmation box the timer
// still runs the watcher, which starts another folder's job inside that box, and paints go on.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMainWindow>
#include <QMap>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "app/menu_commands.h"
#include "app/spooler_app.h"
#include "platform/test_hooks.h"
#include "print/print_job_driver.h"
#include "res/resources.h"
#include "tests/support/installation.h"
#include "tests/support/platform_internals.h"
#include "tests/support/spooler_session.h"
#include "tools/spoolwriter/spool_writer.h"

namespace {

using namespace platform;

constexpr const char kScreenOnly[] = "\"print_to_screen\"=hex:01,00,00,00";
constexpr const char kPausePages[] = "\"pause_pages\"=hex:01,00,00,00";
constexpr const char kPauseBox[] = "Pausing between pages is On: Press OK to print page";

// A page holding one 16-bit image of a single 5-6-5 colour, 60 x 40 pixels at 72 dpi.
SpoolRecord SolidImage(std::uint16_t colour, int offset_x) {
  BitmapParams params;
  params.type = kRecord16Bit;
  params.width = 60;
  params.height = 40;
  params.offset_x = offset_x;
  params.offset_y = 10;
  std::string pixels;
  for (int i = 0; i < params.width * params.height; ++i) {
    pixels.push_back(static_cast<char>(colour & 0xFF));
    pixels.push_back(static_cast<char>(colour >> 8));
  }
  return BitmapRecord(params, pixels);
}
constexpr std::uint16_t kRed = 0xF800, kGreen = 0x07E0, kBlue = 0x001F;

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string SpoolPath(const Installation& installation, const std::string& user) {
  return installation.backup(user) + "/Scrivonel Spool File.pdb";
}

// How many pixels of the window's surface differ from the expected image.
int Differences(HWND window, const QImage& expected) {
  const QImage shown = SurfaceImage(window->raster).convertToFormat(QImage::Format_RGB32);
  const QImage want = expected.convertToFormat(QImage::Format_RGB32);
  if (shown.size() != want.size()) return -1;
  int count = 0;
  for (int y = 0; y < shown.height(); ++y)
    for (int x = 0; x < shown.width(); ++x) count += shown.pixel(x, y) != want.pixel(x, y);
  return count;
}

// The shadow as the window shows it: its 16-bit pixels widened.
QImage Shadow(const SpoolerState& state) { return BitmapImage(state.shadow_bitmap).copy(); }

// The status view as it is drawn on a surface the size of the window's.
QImage StatusView(const SpoolerState& state) {
  SurfaceParams size;
  size.width = SurfaceImage(state.main_window->raster).width();
  size.height = SurfaceImage(state.main_window->raster).height();
  HDC surface = CreateRasterSurface(size);
  PaintStatusView(state, surface);
  QImage image = SurfaceImage(surface).copy();
  DeleteDC(surface);
  return image;
}

// Spoils what the window shows, without telling the window, so that only a real repaint can
// bring the content back.
void Spoil(HWND window) { SurfaceImage(window->raster).fill(Qt::black); }

// A session's window outlives it, hidden, with its timer running; its ticks would reach the
// next session's state through the shared window procedure. Each test stops its own.
void StopTimers(SpoolerSession& session) {
  if (!session.started()) return;
  for (QTimer* timer : std::as_const(session.state().main_window->timers)) timer->stop();
}

void LetEventsRun(int milliseconds) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < milliseconds) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

// --- A repaint from the window system draws what view_mode names ---

struct RepaintCase {
  const char* name;
  SpoolRecord page;
  bool then_display_status;  // the menu's Display status after the job
  void (*ask_for_repaint)(HWND);
};

void PrintTo(const RepaintCase& test_case, std::ostream* out) { *out << test_case.name; }

void UpdateClientArea(HWND window) { window->widget->centralWidget()->update(); }
void HideAndShow(HWND window) {
  window->widget->hide();
  window->widget->show();
}

class WindowLoopRepaintTest : public ::testing::TestWithParam<RepaintCase> {
 protected:
  void TearDown() override { StopTimers(session_); }

  Installation installation_;
  SpoolerSession session_{installation_, {kScreenOnly}};
};

TEST_P(WindowLoopRepaintTest, DrawsTheShadowOfThePageShownOrTheStatusView) {
  const RepaintCase& test_case = GetParam();
  SpoolerState& state = session_.state();
  ASSERT_TRUE(session_.started());
  TempDir dir;
  const std::string job = dir.Write("job.pdb", BuildSpoolFile({test_case.page}));
  ASSERT_EQ(PrintJobDriver(state, job.c_str(), OutputMode::ScreenOnly, state.normal_cursor,
                           state.busy_cursor, state.main_window, nullptr),
            0);
  if (test_case.then_display_status) RunMenuCommand(state, ID_DISPLAY_STATUS);
  LetEventsRun(50);
  const QImage expected = test_case.then_display_status ? StatusView(state) : Shadow(state);

  Spoil(state.main_window);
  ASSERT_GT(Differences(state.main_window, expected), 0);
  test_case.ask_for_repaint(state.main_window);
  LetEventsRun(100);
  EXPECT_EQ(Differences(state.main_window, expected), 0);
  EXPECT_TRUE(session_.messages.empty());
}

const RepaintCase kRepaintCases[] = {
    {"TextPageOnUpdate", TextRecord("A page of text\nin the window\n"), false, UpdateClientArea},
    {"TextPageOnShow", TextRecord("A page of text\nin the window\n"), false, HideAndShow},
    {"ImagePageOnUpdate", SolidImage(kRed, 20), false, UpdateClientArea},
    {"ImagePageOnShow", SolidImage(kRed, 20), false, HideAndShow},
    {"StatusAfterThePageOnUpdate", SolidImage(kRed, 20), true, UpdateClientArea},
    {"StatusAfterThePageOnShow", SolidImage(kRed, 20), true, HideAndShow},
};
INSTANTIATE_TEST_SUITE_P(Cases, WindowLoopRepaintTest, ::testing::ValuesIn(kRepaintCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// --- A job waiting in its confirmation box ---

// Answers the real message boxes as a slow user: each box is read for a while before OK, and
// the box before page 2 of the first job waits until the job started inside it is done.
class BoxUser {
 public:
  struct Seen {
    std::string text;
    int jobs;   // job_count when the box opened
    int pages;  // page_count when the box opened
  };
  std::vector<Seen> seen;
  std::function<void(int box)> on_open;     // the box's number from 1, when it opens
  std::function<bool(int box)> may_answer;  // besides having been open for 300 ms
  const SpoolerState* state = nullptr;

  BoxUser() {
    timer_.setInterval(20);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Look(); });
    timer_.start();
  }

 private:
  void Look() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    if (!opened_.contains(box)) {
      seen.push_back({(box->windowTitle() + ": " + box->text()).toStdString(), state->job_count,
                      state->page_count});
      number_[box] = static_cast<int>(seen.size());
      opened_[box].start();
      QObject::connect(box, &QObject::destroyed, [this, box] {
        opened_.remove(box);
        number_.remove(box);
      });
      if (on_open) on_open(number_[box]);
      return;
    }
    const qint64 open_for = opened_[box].elapsed();
    // A box left open for 5 s is answered all the same, so that a fault fails the test
    // rather than hanging it.
    if ((open_for >= 300 && (!may_answer || may_answer(number_[box]))) || open_for > 5000)
      box->buttons().front()->click();
  }

  QTimer timer_;
  QMap<QMessageBox*, QElapsedTimer> opened_;
  QMap<QMessageBox*, int> number_;
};

// How the first job starts: from a watcher tick (HotSync delivered it), or from the menu.
struct FirstJob {
  const char* name;
  bool from_tick;                     // else the Reprint command runs it from last_print_path
  std::vector<bool> sleeps_in_a_box;  // for each settling wait: was a box open?
};
void PrintTo(const FirstJob& first, std::ostream* out) { *out << first.name; }

class WindowLoopNestedJobTest : public ::testing::TestWithParam<FirstJob> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(session_.started());
    test::SetMessageBoxHook(nullptr);  // real boxes, answered by user_
    user_.state = &session_.state();
    session_.during_sleep = [this](DWORD) {
      sleeps_in_a_box_.push_back(QApplication::activeModalWidget() != nullptr);
    };
    // Ticks every 40 ms instead of 5 s, so that several arrive while a box is open.
    SetTimer(session_.state().main_window, 1, 40, nullptr);
  }
  void TearDown() override { StopTimers(session_); }

  // Runs the message loop until done() holds with no box open, or 15 s have passed.
  void RunUntil(const std::function<bool()>& done) {
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
      if (done() && !QApplication::activeModalWidget()) loop.quit();
    });
    check.start(20);
    QTimer::singleShot(15000, &loop, &QEventLoop::quit);
    loop.exec();
  }

  void StartAnnsJob(const FirstJob& first) {
    const std::string job = BuildSpoolFile({SolidImage(kRed, 20), SolidImage(kGreen, 30)});
    if (first.from_tick) {
      WriteFile(SpoolPath(installation_, "Ann"), job);
      return;
    }
    // Outside the watched folders, so that only the command runs it.
    const std::string path = dir_.Write("ann.pdb", job);
    std::snprintf(session_.state().last_print_path, sizeof session_.state().last_print_path, "%s",
                  path.c_str());
    QTimer::singleShot(0, [this] { RunMenuCommand(session_.state(), ID_REPRINT); });
  }

  Installation installation_{{"Ann", "Bob"}};
  SpoolerSession session_{installation_, {kScreenOnly, kPausePages}};
  TempDir dir_;
  BoxUser user_;
  std::vector<bool> sleeps_in_a_box_;
};

TEST_P(WindowLoopNestedJobTest, TicksInsideTheConfirmationBoxStartAnotherFoldersJobAndPaintsGoOn) {
  SpoolerState& state = session_.state();
  HWND window = state.main_window;
  int repaint_differences = -2;
  user_.on_open = [&](int box) {
    if (box != 2) return;
    // Before Ann's page 2: her page 1 is shown. The window system asks for a repaint while
    // the box is open; then Bob's job arrives.
    const QImage page_one = Shadow(state);
    Spoil(window);
    UpdateClientArea(window);
    QTimer::singleShot(100, [&, page_one] {
      repaint_differences = Differences(window, page_one);
      WriteFile(SpoolPath(installation_, "Bob"), BuildSpoolFile({SolidImage(kBlue, 40)}));
    });
  };
  user_.may_answer = [&](int box) { return box != 2 || state.job_count == 2; };

  StartAnnsJob(GetParam());
  RunUntil([&] { return state.page_count == 3; });

  // Box 3, Bob's, opened inside box 2, Ann's second, after Bob's job had started.
  ASSERT_EQ(user_.seen.size(), 3u);
  const std::vector<std::pair<int, int>> counts_at_open = {{1, 0}, {1, 1}, {2, 1}};
  for (std::size_t i = 0; i < user_.seen.size(); ++i) {
    SCOPED_TRACE("box " + std::to_string(i + 1));
    EXPECT_EQ(user_.seen[i].text, kPauseBox);
    EXPECT_EQ(std::make_pair(user_.seen[i].jobs, user_.seen[i].pages), counts_at_open[i]);
  }
  EXPECT_EQ(repaint_differences, 0) << "a repaint inside the box draws Ann's page 1";
  EXPECT_EQ(sleeps_in_a_box_, GetParam().sleeps_in_a_box);
  EXPECT_EQ(session_.titles,
            (std::vector<std::string>{"Printing...", "Printing image 1...", "Printing...",
                                      "Printing image 1...", kWindowTitle, "Printing image 2...",
                                      kWindowTitle}));
  EXPECT_EQ(state.job_count, 2);
  // Each job is told with its own pages, Bob's inside Ann's included.
  EXPECT_EQ(state.tally.jobs, 2);
  EXPECT_EQ(state.tally.pages, 3);
  EXPECT_EQ(state.tally.last_job.pages, 2);
  EXPECT_STREQ(state.tally.last_user, GetParam().from_tick ? "Ann" : "");
  // Ann's job ended last: her green page 2 is what the window and the shadow hold (the window
  // drawn directly, so compared to the shadow's 5 bits a channel).
  RECT outer;
  ASSERT_TRUE(GetWindowRect(window, &outer));
  const int resolution = WindowDrawingResolution(outer.right - outer.left);
  const QPoint inside(30 * resolution / 72 + 5, 10 * resolution / 72 + 5);
  EXPECT_EQ(Shadow(state).pixel(inside) & 0xF8F8F8u, 0x00F800u);
  EXPECT_EQ(SurfaceImage(window->raster).pixel(inside) & 0xF8F8F8u, 0x00F800u);
  EXPECT_TRUE(window->widget->isEnabled());
}

// Bob's settling wait comes inside Ann's box; Ann's own, when a tick started her job, before.
INSTANTIATE_TEST_SUITE_P(Cases, WindowLoopNestedJobTest,
                         ::testing::Values(FirstJob{"FromATick", true, {false, true}},
                                           FirstJob{"FromTheMenu", false, {true}}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
