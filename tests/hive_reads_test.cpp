// How often the hive file is read and parsed: once per change of the file, however many values
// a run reads and writes, and however large the hive; and what the registry sees when another
// program changes the file between two calls.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <QTimer>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/spooler_app.h"
#include "platform/files.h"
#include "platform/test_hooks.h"
#include "res/resources.h"
#include "settings/registry_values.h"
#include "settings/settings.h"
#include "tests/support/installation.h"
#include "tests/support/platform_internals.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace platform;

// The bytes the entries of a parsed hive hold: the entries themselves and their texts.
std::size_t HeldBytes(const HiveText& hive) {
  std::size_t bytes = hive.entries.capacity() * sizeof(HiveEntry);
  for (const HiveEntry& entry : hive.entries) {
    for (const std::string* text : {&entry.raw, &entry.key_path, &entry.name, &entry.data}) {
      if (text->capacity() > std::string().capacity()) bytes += text->capacity() + 1;
    }
  }
  return bytes;
}

// A section and its value around a large block of lines that parse as nothing: the parse holds
// little more than the file's bytes, and gives them back unchanged.
TEST(HiveText, UnparsedLinesCostAboutTheirBytes) {
  const std::string head = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\A]\n\"v\"=hex:01\n";
  struct Case {
    const char* label;
    std::string line;
  };
  const Case cases[] = {
      {"BlankLines", "\n"},
      {"BlankLinesCrlf", "\r\n"},
      {"Comments", "; x\n"},
      {"BadValues", "\"v\"=hex:zz\n"},
      {"Binary", std::string("\x01\xff\0\n", 4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string text = head;
    while (text.size() < (4u << 20)) text += c.line;
    text += "\"after\"=hex:02\n";
    const HiveText hive = ParseHive(text);
    EXPECT_LT(HeldBytes(hive), text.size() + text.size() / 8);
    EXPECT_EQ(WriteHive(hive), text);
    const HiveEntry* after = FindHiveValue(hive, "HKEY_CURRENT_USER\\Software\\A", "after");
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->data, "\x02");
  }
}

class HiveReads : public ::testing::Test {
 protected:
  void TearDown() override { UnregisterClassA(kWindowClassName, GetModuleInstance()); }

  // Runs the whole program, from startup through its loop to the Exit command. Returns the
  // exit code. The state, with the window it holds, lives until the process ends, as the
  // program's own does.
  static int StartAndQuit() {
    static auto* runs = new std::vector<std::unique_ptr<SpoolerState>>;
    runs->push_back(std::make_unique<SpoolerState>());
    SpoolerState& state = *runs->back();
    QTimer::singleShot(50, [&state] { SendMessageA(state.main_window, WM_COMMAND, ID_EXIT, 0); });
    return SpoolerMain(state);
  }
};

// 15 MiB of blank lines, just inside the hive's bound: startup reads its values and the exit
// path writes all nine (eighteen registry calls and more), yet the file is parsed once.
TEST_F(HiveReads, StartAndQuitOverAHugeHiveParseItOnce) {
  Installation installation;
  const std::string blank_lines(15u << 20, '\n');
  installation.WriteHive({"\"pause_pages\"=hex:01,00,00,00", blank_lines});

  const test::HiveReadCounts before = test::CountHiveReads();
  EXPECT_EQ(StartAndQuit(), 0);
  EXPECT_EQ(test::CountHiveReads().parses - before.parses, 1);

  const std::string after = ReadFileBytes(installation.hive_path());
  EXPECT_NE(after.find(blank_lines), std::string::npos);
  for (const SettingInfo& info : kSettingsTable) {
    std::string field(info.size, '\xA5');
    EXPECT_EQ(ReadSetting(info.name, field.data(), info.size), 0) << info.name;
  }
  std::int32_t pause_pages = 0;
  EXPECT_EQ(ReadIntSetting(kPausePages, pause_pages), 0);
  EXPECT_EQ(pause_pages, 1);
}

constexpr char kKeyText[] = "[HKEY_CURRENT_USER\\Software\\A\\B\\C]\n";

int ReadByte(const char* name, std::string& value) {
  char byte = 0;
  const int result = ReadRegistryValue("Software", "A", "B", "C", name, &byte, 1);
  value = result == 0 ? std::string(1, byte) : "absent";
  return result;
}

int WriteByte(const char* name, char byte) {
  return WriteRegistryValue("Software", "A", "B", "C", name, &byte, 1);
}

void WriteThrough(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Another program changes the hive between the registry's calls, in every way a file can
// change; the next read sees the change, and the next write keeps it.
TEST(HiveChangedBehindTheRegistry, IsSeenByTheNextReadAndKeptByTheNextWrite) {
  struct Case {
    const char* label;
    std::function<void(const TempDir&, const std::string& hive)> change;
    std::string v_after;     // "v" as read after the change
    bool write_succeeds;     // whether a write of "w" then succeeds
    std::string file_after;  // the file after that write; empty: as the change left it
    int parses;              // parses from the change to after the write
  };
  const std::string start = std::string("REGEDIT4\n\n") + kKeyText + "\"v\"=hex:01\n";
  const std::string same_size = std::string("REGEDIT4\n\n") + kKeyText + "\"v\"=hex:02\n";
  const std::string added = std::string("REGEDIT4\n\n") + kKeyText + "\"v\"=hex:03\n\"x\"=hex:04\n";
  const std::string other = std::string("REGEDIT4\n\n") + kKeyText + "\"v\"=hex:05\n";
  const Case cases[] = {
      {"RewrittenInPlaceToTheSameSize",
       [&](const TempDir&, const std::string& hive) { WriteThrough(hive, same_size); }, "\x02",
       true, same_size + "\"w\"=hex:77\n", 1},
      {"ReplacedByARename",
       [&](const TempDir& dir, const std::string& hive) {
         std::filesystem::rename(dir.Write("new.reg", added), hive);
       },
       "\x03", true, added + "\"w\"=hex:77\n", 1},
      {"Removed", [](const TempDir&, const std::string& hive) { std::filesystem::remove(hive); },
       "absent", true,
       "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software]\n\n[HKEY_CURRENT_USER\\Software\\A]\n\n"
       "[HKEY_CURRENT_USER\\Software\\A\\B]\n\n" +
           std::string(kKeyText) + "\"w\"=hex:77\n",
       1},
      {"GrownPastTheLimit",
       [](const TempDir&, const std::string& hive) {
         WriteThrough(hive, std::string(kMaxHiveBytes + 1, ';'));
       },
       "absent", false, "", 1},
      {"LinkPointedElsewhere",
       [&](const TempDir& dir, const std::string& hive) {
         dir.Write("elsewhere.reg", other);
         std::filesystem::remove(hive);
         std::filesystem::create_symlink(dir.File("elsewhere.reg"), hive);
       },
       "\x05", true, other + "\"w\"=hex:77\n", 1},
      {"TouchedWithoutChange",
       [](const TempDir&, const std::string& hive) { ASSERT_EQ(utime(hive.c_str(), nullptr), 0); },
       "\x01", true, start + "\"w\"=hex:77\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const std::string hive = dir.Write("registry.reg", start);
    ScopedEnv env("SCRIVONEL_REGISTRY", hive.c_str());
    std::string v;
    ASSERT_EQ(ReadByte("v", v), 0);
    ASSERT_EQ(v, "\x01");

    c.change(dir, hive);
    const long parses = test::CountHiveReads().parses;
    ReadByte("v", v);
    EXPECT_EQ(v, c.v_after);
    const std::string before_write = ReadFileBytes(hive);
    EXPECT_EQ(WriteByte("w", 0x77), c.write_succeeds ? 0 : -1);
    EXPECT_EQ(ReadFileBytes(hive), c.file_after.empty() ? before_write : c.file_after);
    EXPECT_EQ(test::CountHiveReads().parses - parses, c.parses);
  }
}

}  // namespace
