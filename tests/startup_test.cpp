// The program's spine end to end with the real window (offscreen), the real hive file and a
// real Palm Desktop folder: start, place, menu, exit path.
#include <gtest/gtest.h>

#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/spooler_app.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/test_hooks.h"
#include "render/page_renderer.h"
#include "res/resources.h"
#include "tests/support/installation.h"
#include "tests/support/platform_internals.h"
#include "tools/spoolwriter/spool_writer.h"

namespace {

using namespace platform;

// A registry value kept as raw bytes plus its type, so that tests can tell a binary value from a
// dword and can compare content that holds zero bytes.
struct Stored {
  DWORD type = REG_NONE;
  std::string bytes;
};

// Reads a value of the settings key as the registry holds it, with its type.
bool ReadStored(const char* name, Stored* stored) {
  // Holds the path of open keys from the root down. The root counts as one entry, so five entries
  // mean that all four parts were opened.
  std::vector<HKEY> keys = {HKEY_CURRENT_USER};
  for (const char* part : {"Software", "Orrinvale Software", "Scrivonel", "v2.0"}) {
    HKEY next = nullptr;
    // A missing part ends the walk early. The size check below then makes the function return
    // false, while the keys opened so far are still closed.
    if (RegOpenKeyExA(keys.back(), part, 0, KEY_READ, &next) != ERROR_SUCCESS) break;
    keys.push_back(next);
  }
  bool ok = false;
  if (keys.size() == 5) {
    BYTE data[1024];
    DWORD size = sizeof(data);
    // Goes in as the buffer's capacity and comes back as the value's length. The longest value
    // these tests compare has 512 bytes, so 1024 leaves room.
    ok = RegQueryValueExA(keys.back(), name, nullptr, &stored->type, data, &size) == ERROR_SUCCESS;
    if (ok) stored->bytes.assign(reinterpret_cast<char*>(data), size);
  }
  // Closes the deepest key first and stops before index 0, the predefined root, which was not
  // opened here.
  for (std::size_t i = keys.size() - 1; i > 0; --i) RegCloseKey(keys[i]);
  return ok;
}

// The four bytes of v, lowest first, as the settings are stored: 618 is 0x26A and gives 6A 02 00
// 00. The shift works on the unsigned value, so negative numbers keep their two's complement
// bytes.
std::string Le32(std::int32_t v) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i)
    bytes[i] = static_cast<char>((static_cast<std::uint32_t>(v) >> (8 * i)) & 0xFF);
  return bytes;
}

// A hive line storing v as a 4-byte binary value.
std::string HexLine(const char* name, std::int32_t v) {
  char line[64];
  const auto u = static_cast<std::uint32_t>(v);
  // For window_h and 825 (0x339) this gives "window_h"=hex:39,03,00,00. Everything but the name
  // takes 18 characters and the final zero, so names of up to 45 characters fit the 64-byte line.
  std::snprintf(line, sizeof line, "\"%s\"=hex:%02x,%02x,%02x,%02x", name, u & 0xFF,
                (u >> 8) & 0xFF, (u >> 16) & 0xFF, u >> 24);
  return line;
}

// The menu bar as text: popups at the left, items indented, "-" for separators, "[x]" for a
// check mark.
std::vector<std::string> MenuRows(HWND window) {
  std::vector<std::string> rows;
  // Goes one level deep: each action on the bar must own a menu, and a submenu within a popup
  // would show as a plain row. Texts keep their ampersands, so the mnemonics are compared too.
  for (QAction* popup : window->widget->menuBar()->actions()) {
    rows.push_back(popup->text().toStdString());
    for (QAction* item : popup->menu()->actions()) {
      if (item->isSeparator()) {
        rows.push_back("  -");
      } else {
        rows.push_back(std::string("  ") + (item->isChecked() ? "[x] " : "") +
                       item->text().toStdString());
      }
    }
  }
  return rows;
}

// Runs the whole program inside the test process. A test acts on the live state from within the
// event loop, copies what it needs into locals, and checks those and the saved registry values
// after the run has ended.
class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::SetMessageBoxHook([this](const char* text, const char* caption) {
      messages_.push_back(std::string(caption) + ": " + text);
    });
  }
  void TearDown() override {
    // The hook captures this fixture, so it must be gone before the fixture is destroyed.
    test::SetMessageBoxHook(nullptr);
    // The window class belongs to the process, not to a run; removing it lets the next start
    // register it again.
    UnregisterClassA(kWindowClassName, GetModuleInstance());
  }

  // Runs the whole program; while its loop runs, `during` sees the live state, then `leave`
  // (by default the Exit command) ends it.
  int Run(const std::function<void(SpoolerState&)>& during,
          const std::function<void(SpoolerState&)>& leave = {}) {
    SpoolerState& state = NewState();
    // Queued before the program starts, the callback fires only once an event loop is running, so
    // by then the start has got as far as its loop. It may hold the state by reference because
    // NewState never frees it.
    QTimer::singleShot(50, [&state, during, leave] {
      during(state);
      if (leave) {
        leave(state);
      } else {
        // SendMessageA returns only after the window has handled the command, so the exit is
        // already under way when the callback ends.
        SendMessageA(state.main_window, WM_COMMAND, ID_EXIT, 0);
      }
    });
    return SpoolerMain(state);
  }

  // Every run's state lasts for the whole process, as the program's own does, so that what it
  // holds until the process ends (its window among them) stays reachable.
  static SpoolerState& NewState() {
    // The vector is allocated once and never deleted. Its elements are pointers, so references
    // handed out earlier stay valid when it grows.
    static auto* states = new std::vector<std::unique_ptr<SpoolerState>>;
    states->push_back(std::make_unique<SpoolerState>());
    return *states->back();
  }

  std::vector<std::string> messages_;
};

TEST_F(StartupTest, FirstRunShowsTheWindowWithDefaultsAndExitSavesAllNineValues) {
  Installation installation;
  RECT rect;
  std::string title;
  std::vector<std::string> menu;
  const int code = Run([&](SpoolerState& state) {
    GetWindowRect(state.main_window, &rect);
    title = state.main_window->widget->windowTitle().toStdString();
    menu = MenuRows(state.main_window);
  });

  EXPECT_EQ(code, 0);
  EXPECT_TRUE(messages_.empty());
  EXPECT_EQ(title, "Scrivonel PC Print Spooler");
  EXPECT_EQ(rect.left, 25);
  EXPECT_EQ(rect.top, 25);
  // The default size is not fitted to the screen: from top 25 a height of 825 reaches down to 850,
  // past the 800 rows of the offscreen screen.
  EXPECT_EQ(rect.right - rect.left, 618);
  EXPECT_EQ(rect.bottom - rect.top, 825);
  const std::vector<std::string> expected = {
      "&Print",
      "  &Display status",
      "  -",
      "  Scan for \"&missed\" jobs",
      "  &Reprint last job",
      "  &Save last job as BMP (graphic jobs only)...",
      "  -",
      "  E&xit",
      "&Options",
      "  Open program minimized",
      "  -",
      "  Pause for confirmation between pages",
      "  Use &default printer",
      "  Print to screen only",
      "  -",
      "&Help",
      "  &About Scrivonel Spooler...",
  };
  EXPECT_EQ(menu, expected);

  const std::vector<std::pair<const char*, std::string>> saved = {
      {"window_x", Le32(25)},
      {"window_y", Le32(25)},
      {"window_w", Le32(618)},
      {"window_h", Le32(825)},
      {"show_dialog", Le32(1)},
      {"pause_pages", Le32(0)},
      {"print_to_screen", Le32(0)},
      {"open_minimized", Le32(0)},
      {"last_print_path", std::string(512, '\0')},
  };
  // Comparing whole strings checks the length as well: four bytes for each number, and all 512
  // bytes for the path although no job was printed.
  for (const auto& [name, bytes] : saved) {
    Stored stored;
    ASSERT_TRUE(ReadStored(name, &stored)) << name;
    EXPECT_EQ(stored.type, REG_BINARY) << name;
    EXPECT_EQ(stored.bytes, bytes) << name;
  }
}

TEST_F(StartupTest, StoredOptionsSetTheCheckMarksAndTheCloseBoxSavesLikeExit) {
  Installation installation;
  // Three kinds of flag: a zero, a nonzero value other than 1, and a dword where the program
  // itself writes binary.
  installation.WriteHive({"\"show_dialog\"=hex:00,00,00,00", "\"pause_pages\"=hex:07,00,00,00",
                          "\"print_to_screen\"=dword:00000001"});
  std::vector<std::string> menu;
  const int code = Run([&](SpoolerState& state) { menu = MenuRows(state.main_window); },
                       [](SpoolerState& state) { state.main_window->widget->close(); });

  EXPECT_EQ(code, 0);
  // Row 8 is the "&Options" title, so its items start at row 9 and the separator is row 10.
  EXPECT_EQ(menu[9], "  Open program minimized");
  EXPECT_EQ(menu[11], "  [x] Pause for confirmation between pages");
  // This mark is the inverse of its setting: show_dialog is 0, so the default printer is used
  // without asking.
  EXPECT_EQ(menu[12], "  [x] Use &default printer");
  EXPECT_EQ(menu[13], "  [x] Print to screen only");
  // Any nonzero flag is written back as it was read.
  Stored pause;
  ASSERT_TRUE(ReadStored("pause_pages", &pause));
  EXPECT_EQ(pause.bytes, Le32(7));
  Stored to_screen;
  ASSERT_TRUE(ReadStored("print_to_screen", &to_screen));
  // The dword was accepted on reading, but the exit replaced it with a 4-byte binary value.
  EXPECT_EQ(to_screen.type, REG_BINARY);
  EXPECT_EQ(to_screen.bytes, Le32(1));
}

TEST_F(StartupTest, ASecondStartRestoresThePlacementTheFirstSaved) {
  Installation installation;
  ASSERT_EQ(
      Run([](SpoolerState& state) { MoveWindow(state.main_window, 100, 120, 500, 400, TRUE); }), 0);
  // TearDown runs only once, after both starts, so the class must be removed here in between. The
  // installation stays the same, which is how the second start finds what the first saved.
  UnregisterClassA(kWindowClassName, GetModuleInstance());

  RECT rect;
  ASSERT_EQ(Run([&](SpoolerState& state) { GetWindowRect(state.main_window, &rect); }), 0);
  EXPECT_EQ(rect.left, 100);
  EXPECT_EQ(rect.top, 120);
  EXPECT_EQ(rect.right - rect.left, 500);
  EXPECT_EQ(rect.bottom - rect.top, 400);
}

// Stored placements on the offscreen platform's one screen of 800 x 800, as stored and then as
// placed (and saved again at exit).
TEST_F(StartupTest, AStoredPlacementIsKeptOnTheScreens) {
  ASSERT_EQ(GetSystemMetrics(SM_CXVIRTUALSCREEN), 800);
  ASSERT_EQ(GetSystemMetrics(SM_CYVIRTUALSCREEN), 800);
  struct Case {
    const char* name;
    std::int32_t x, y, w, h;
    RECT placed;
  };
  const Case cases[] = {
      {"FitsAsItIs", 100, 120, 500, 400, {100, 120, 600, 520}},
      {"FillsTheScreen", 0, 0, 800, 800, {0, 0, 800, 800}},
      {"PastTheRightAndBottom", 5000, 4000, 500, 400, {300, 400, 800, 800}},
      {"PastTheLeftAndTop", -300, INT32_MIN, 500, 400, {0, 0, 500, 400}},
      {"LargestSizes", 10, 10, INT32_MAX, INT32_MAX, {0, 0, 800, 800}},
      {"WiderThanTheScreen", 0, 0, 801, 400, {0, 0, 800, 400}},
      {"TallerThanTheScreen", 30, 40, 500, 801, {30, 0, 530, 800}},
      {"WiderAndPastTheLeft", -50, 100, 900, 400, {0, 100, 800, 500}},
      {"NegativeWidth", 10, 10, INT32_MIN, 400, {25, 25, 643, 850}},
      {"NoHeight", 10, 10, 500, 0, {25, 25, 643, 850}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Installation installation;
    installation.WriteHive({HexLine("window_x", c.x), HexLine("window_y", c.y),
                            HexLine("window_w", c.w), HexLine("window_h", c.h)});
    RECT rect;
    ASSERT_EQ(Run([&](SpoolerState& state) { GetWindowRect(state.main_window, &rect); }), 0);
    UnregisterClassA(kWindowClassName, GetModuleInstance());
    EXPECT_EQ(rect.left, c.placed.left);
    EXPECT_EQ(rect.top, c.placed.top);
    EXPECT_EQ(rect.right, c.placed.right);
    EXPECT_EQ(rect.bottom, c.placed.bottom);
    Stored stored;
    ASSERT_TRUE(ReadStored("window_w", &stored));
    EXPECT_EQ(stored.bytes, Le32(c.placed.right - c.placed.left));
  }
}

TEST_F(StartupTest, OpenMinimizedMinimizesBeforeDiscoveryAndStartupGoesOn) {
  Installation installation({"Ann"});
  installation.WriteHive({"\"open_minimized\"=hex:01,00,00,00"});
  bool minimized = false;
  int users = 0;
  ASSERT_EQ(Run([&](SpoolerState& state) {
              // Read while the loop runs. The user count shows that a minimized start still looked
              // for the user folders.
              minimized = IsIconic(state.main_window);
              users = state.user_count;
            }),
            0);
  EXPECT_TRUE(minimized);
  EXPECT_EQ(users, 1);
}

TEST_F(StartupTest, NoPalmDesktopPathEndsWithTheRegistryMessageAndExitCodeOne) {
  Installation installation({"Ann"}, /*palm_key=*/false);
  const std::string hive_before = ReadFileBytes(installation.hive_path());
  // Called directly, since this start ends before any loop runs and a callback queued by Run would
  // have nothing to act on.
  EXPECT_EQ(SpoolerMain(NewState()), 1);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0],
            "Registry Error: Cannot locate a path to the Palm Desktop backup files.  Make sure "
            "Palm Desktop software is installed.");
  // The failed start leaves the hive untouched: unlike a normal exit, it saves no settings.
  EXPECT_EQ(ReadFileBytes(installation.hive_path()), hive_before);
}

TEST_F(StartupTest, NoUserFolderShowsItsMessageAndTheProgramRunsOn) {
  Installation installation(std::vector<std::string>{});
  // An exit code of 0 shows that the loop was reached and the Exit command ended it, so the
  // message did not stop the start.
  EXPECT_EQ(Run([](SpoolerState&) {}), 0);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0], "Scrivonel Spooler: Can't find any valid user folders");
}

TEST_F(StartupTest, APageDrawnIntoTheWindowIsRepaintedFromTheShadow) {
  Installation installation;
  BitmapParams params;
  params.type = kRecord16Bit;
  params.width = 40;
  params.height = 40;
  std::string red;
  // Each pixel is 0xF800 with the low byte first: the top five bits, red, are full and the rest
  // are zero. The length 2 is needed because the leading zero byte would otherwise end the string.
  for (int i = 0; i < 40 * 40; ++i) red += std::string("\x00\xF8", 2);
  std::istringstream job(BuildSpoolFile({BitmapRecord(params, red)}));

  QColor drawn, repainted;
  // Starts as a different mode, so the check at the end can pass only if the renderer changed it.
  ViewMode mode = ViewMode::Status;
  ASSERT_EQ(Run([&](SpoolerState& state) {
              HWND window = state.main_window;
              HDC dc = GetDC(window);
              const int width = GetDeviceCaps(dc, HORZRES), height = GetDeviceCaps(dc, VERTRES);
              RenderTarget target;
              target.surface = dc;
              target.x_resolution = target.y_resolution = 77;
              target.page_width = width;
              target.page_height = height;
              target.shadow = target.fit = true;
              // A failed assertion leaves only this lambda; Run then still sends the Exit command,
              // so the program ends and the test does not hang.
              ASSERT_EQ(PageRenderer(state, target, job, 0, 1), 0);
              mode = state.view_mode;
              drawn = SurfaceImage(dc).pixelColor(20, 20);
              // The window loses its content; the repaint it asks for brings the page back.
              PatBlt(dc, 0, 0, width, height, WHITENESS);
              ReleaseDC(window, dc);
              // Marks the whole window for painting without erasing it first. UpdateWindow then
              // paints at once instead of waiting for the loop, so the next line already reads the
              // repainted page.
              InvalidateRect(window, nullptr, FALSE);
              UpdateWindow(window);
              repainted = SurfaceImage(GetDC(window)).pixelColor(20, 20);
            }),
            0);
  EXPECT_EQ(mode, ViewMode::BitmapPage);
  // Drawn directly, the five red bits are only shifted up: 31 * 8 = 248. The repaint gives 255
  // instead, and this difference shows that the second colour came from the shadow and is not a
  // leftover of the first drawing.
  EXPECT_EQ(drawn, QColor(248, 0, 0));
  // The shadow keeps 5 bits a component; full red widens back to 255.
  EXPECT_EQ(repainted, QColor(255, 0, 0));
}

}  // namespace
