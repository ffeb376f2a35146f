// The whole program (startup, message loop, exit path) over a hive that goes bad: one that
// cannot be written when the program quits, and one whose lines are partly damaged.
#include <gtest/gtest.h>

#include <QTimer>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/spooler_app.h"
#include "platform/files.h"
#include "platform/test_hooks.h"
#include "res/resources.h"
#include "settings/registry_values.h"
#include "tests/support/installation.h"
#include "tests/support/platform_internals.h"
#include "tests/support/scoped_env.h"

namespace {

using namespace platform;

class HiveFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    test::SetMessageBoxHook([this](const char* text, const char* caption) {
      messages_.push_back(std::string(caption) + ": " + text);
    });
  }
  void TearDown() override {
    test::SetMessageBoxHook(nullptr);
    EndRun();
  }

  // Every run's state, with the window it holds, lives until the process ends, as the
  // program's own does.
  static std::vector<std::unique_ptr<SpoolerState>>& Runs() {
    static auto* runs = new std::vector<std::unique_ptr<SpoolerState>>;
    return *runs;
  }

  // The program keeps its window class until the process ends; a test that runs it again
  // must let it go first.
  void EndRun() { UnregisterClassA(kWindowClassName, GetModuleInstance()); }

  // Runs the program; once its loop runs, `during` sees the live state, then the Exit
  // command ends it. Returns the exit code.
  int Run(const std::function<void(SpoolerState&)>& during) {
    EndRun();
    Runs().push_back(std::make_unique<SpoolerState>());
    SpoolerState& state = *Runs().back();
    QTimer::singleShot(50, [&state, during] {
      during(state);
      SendMessageA(state.main_window, WM_COMMAND, ID_EXIT, 0);
    });
    return SpoolerMain(state);
  }

  std::vector<std::string> messages_;
};

// A file's bytes, or a folder's entry names, to tell whether the exit path touched it.
std::string Snapshot(const std::filesystem::path& path) {
  if (!std::filesystem::is_directory(path)) return "file:" + ReadFileBytes(path.string());
  std::string names = "folder:";
  for (const auto& entry : std::filesystem::directory_iterator(path))
    names += entry.path().filename().string() + "/";
  return names;
}

// The hive is good at startup (it holds the Palm Desktop path) and turns unwritable while the
// program runs; the tests run as root, so file modes would not stop the writes.
TEST_F(HiveFaults, UnwritableHiveAtExitStillQuitsWithCodeZero) {
  struct Case {
    const char* label;
    // Makes the hive unwritable; returns what must be left unchanged.
    std::function<std::filesystem::path(const Installation&)> spoil;
  };
  const Case cases[] = {
      {"ParentIsAPlainFile",
       [](const Installation& installation) {
         const std::string blocker = installation.dir().Write("blocker", "not a folder");
         setenv("SCRIVONEL_REGISTRY", (blocker + "/registry.reg").c_str(), 1);
         return std::filesystem::path(blocker);
       }},
      {"FolderInTheFilesPlace",
       [](const Installation& installation) {
         std::filesystem::remove(installation.hive_path());
         std::filesystem::create_directory(installation.hive_path());
         return std::filesystem::path(installation.hive_path());
       }},
      {"GrownPastTheLimit",
       [](const Installation& installation) {
         installation.dir().Write("registry.reg", std::string(kMaxHiveBytes + 1, ';'));
         return std::filesystem::path(installation.hive_path());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Installation installation;
    std::filesystem::path spoiled;
    std::string before;
    const int code = Run([&](SpoolerState& state) {
      state.pause_pages = 1;  // a change that the failed save loses
      spoiled = c.spoil(installation);
      before = Snapshot(spoiled);
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(messages_.empty());
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(Snapshot(spoiled), before);
  }
}

// Lines that do not parse read as absent, so their settings keep the defaults; the values
// around them are used; after the exit path every damaged line is still in the file, in order,
// and all nine values read.
TEST_F(HiveFaults, DamagedHiveGivesDefaultsAndKeepsEveryBadLineThroughTheExit) {
  Installation installation;
  const std::vector<std::string> damaged = {
      "\"window_x\"=hex:zz,00",
      "\"window_w\"=dword:0000026g",
      "\"open_minimized\"=hex:01,00,\\",  // a continuation that never comes
      "this line means nothing",
      std::string("\x01\xfe\xff binary", 10),
      "\"last_print_path\"=\"unterminated",
      "[HKEY_CURRENT_USER\\Software\\Broken",  // last: what follows it would be in doubt
  };
  // A height the offscreen screen (800 x 800) holds, so that the placement is kept as stored.
  std::vector<std::string> lines = {"\"window_y\"=hex:28,00,00,00", "\"window_h\"=hex:58,02,00,00",
                                    "\"show_dialog\"=dword:00000000"};
  lines.insert(lines.end(), damaged.begin(), damaged.end() - 1);
  lines.push_back("\"pause_pages\"=hex:01,00,00,00");
  lines.push_back(damaged.back());
  installation.WriteHive(lines);

  RECT rect{};
  SpoolerState seen;
  const int code = Run([&](SpoolerState& state) {
    GetWindowRect(state.main_window, &rect);
    seen.show_dialog = state.show_dialog;
    seen.pause_pages = state.pause_pages;
    seen.open_minimized = state.open_minimized;
    seen.last_print_path[0] = state.last_print_path[0];
  });

  EXPECT_EQ(code, 0);
  EXPECT_TRUE(messages_.empty());
  EXPECT_EQ(rect.left, 25);
  EXPECT_EQ(rect.top, 40);
  EXPECT_EQ(rect.right - rect.left, 618);
  EXPECT_EQ(rect.bottom - rect.top, 600);
  EXPECT_EQ(seen.show_dialog, 0);
  EXPECT_EQ(seen.pause_pages, 1);
  EXPECT_EQ(seen.open_minimized, 0);
  EXPECT_EQ(seen.last_print_path[0], '\0');

  const std::string after = ReadFileBytes(installation.hive_path());
  std::size_t at = 0;
  for (const std::string& line : damaged) {
    const std::size_t found = after.find(line + "\n", at);
    ASSERT_NE(found, std::string::npos) << line;
    at = found + line.size();
  }
  for (const char* name : {"window_x", "window_y", "window_w", "window_h", "show_dialog",
                           "pause_pages", "print_to_screen", "open_minimized"}) {
    std::int32_t value = 0;
    EXPECT_EQ(ReadRegistryValue("Software", "Orrinvale Software", "Scrivonel", "v2.0", name, &value,
                                sizeof value),
              0)
        << name;
  }
  char path[512];
  EXPECT_EQ(ReadRegistryValue("Software", "Orrinvale Software", "Scrivonel", "v2.0",
                              "last_print_path", path, sizeof path),
            0);
}

}  // namespace
