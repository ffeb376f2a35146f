// The settings store over a real hive file: what each of the nine values reads as, what a
// save leaves in the file, and what a damaged hive still yields.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>

#include "platform/registry.h"
#include "settings/registry_values.h"
#include "settings/settings.h"
#include "state/spooler_state.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

using platform::DWORD;

namespace {

// Runs the settings store against a hive in a fresh temporary folder, which the fixture names
// through SCRIVONEL_REGISTRY. Tests either write hive text by hand and read it back through the
// store, or save through the store and then check the file's bytes and the registry calls. Fields
// are compared as whole byte strings, so a byte that a read should have left alone counts as much
// as one it filled. A result of 0 means done and -1 means failed, and a failed read must leave the
// field as it was.
const std::string kSection = "[HKEY_CURRENT_USER\\Software\\Orrinvale Software\\Scrivonel\\v2.0]\n";

// Low byte first, so 500 (0x1f4) gives f4 01 00 00. The cast to unsigned lets a negative value
// shift as its bit pattern: -10 gives f6 ff ff ff.
std::string LE32(std::int32_t value) {
  std::string bytes;
  for (int i = 0; i < 4; ++i)
    bytes.push_back(static_cast<char>(static_cast<std::uint32_t>(value) >> (8 * i)));
  return bytes;
}

// "hex:" text for bytes, unwrapped (the reader does not care).
std::string HexList(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  // The bytes are taken as unsigned because a plain char of 0x80 or more may be negative, and
  // would then index before the start of digits.
  for (unsigned char b : bytes) {
    if (!text.empty()) text += ',';
    text += digits[b >> 4];
    text += digits[b & 0xF];
  }
  return text;
}

// The bytes a field holds before its read: the table's default.
std::string DefaultBytes(const SettingInfo& info) {
  // A size of 4 marks an integer setting; a field of another width starts as zeros.
  return info.size == 4 ? LE32(info.default_value) : std::string(info.size, '\0');
}

// Compares the text of the name, in exact case. An unknown name throws, so a mistyped one fails
// the test instead of passing as a value that is not stored.
const SettingInfo& Setting(const char* name) {
  for (const SettingInfo& info : kSettingsTable) {
    if (std::string(info.name) == name) return info;
  }
  throw std::invalid_argument(name);
}

// The members depend on their order: hive is built from dir, and env takes its text from hive.
// They are destroyed in reverse, so env goes before the folder does.
class SettingsStore : public ::testing::Test {
 protected:
  TempDir dir;
  std::string hive = dir.File("registry.reg");
  ScopedEnv env{"SCRIVONEL_REGISTRY", hive.c_str()};

  // Reads a setting into a field holding initial; returns the result and the field after.
  std::pair<int, std::string> Read(const SettingInfo& info, std::string field) {
    // The field's own length is the limit given to the read. The field is a copy, so callers can
    // compare the result with the string they passed in.
    int result = ReadSetting(info.name, field.data(), static_cast<DWORD>(field.size()));
    return {result, field};
  }

  // What the exit path writes, in its order.
  void SaveAll(std::int32_t flag_value, const std::string& path) {
    // The path lies over the front of 512 zeros and the length stays 512, so a shorter path, or an
    // empty one, is still saved at full width. The path must not be longer than 512 bytes.
    std::string field(512, '\0');
    field.replace(0, path.size(), path);
    for (const char* name : {kWindowX, kWindowY, kWindowW, kWindowH, kShowDialog, kPausePages,
                             kPrintToScreen, kOpenMinimized}) {
      // The four names that begin with 'w' are the window numbers and get 618; the flags get
      // flag_value. ASSERT_EQ returns from the function on failure, which is why SaveAll must be
      // void.
      ASSERT_EQ(WriteIntSetting(name, name[0] == 'w' ? 618 : flag_value), 0) << name;
    }
    ASSERT_EQ(WriteSetting(kLastPrintPath, field.data(), 512), 0);
  }
};

TEST_F(SettingsStore, FirstRunReadsNothingAndEveryDefaultStays) {
  for (const SettingInfo& info : kSettingsTable) {
    auto [result, field] = Read(info, DefaultBytes(info));
    EXPECT_EQ(result, -1) << info.name;
    EXPECT_EQ(field, DefaultBytes(info)) << info.name;
  }
  std::int32_t value = 825;
  EXPECT_EQ(ReadIntSetting(kWindowH, value), -1);
  EXPECT_EQ(value, 825);
  // Reading alone must not create the hive file.
  EXPECT_FALSE(std::filesystem::exists(hive));

  // The state's text field holds the whole stored value.
  EXPECT_EQ(Setting(kLastPrintPath).size, sizeof SpoolerState::last_print_path);
}

struct StoredCase {
  const char* label;
  std::string stored;  // lines below the settings section
  const char* name;
  std::string field;  // the field before the read
  int result;
  std::string after;  // the field after the read
};

// GoogleTest finds this overload by the argument's type and prints the label in place of the
// struct's raw bytes.
void PrintTo(const StoredCase& c, std::ostream* os) { *os << c.label; }

// WithParamInterface adds only GetParam. TestWithParam would bring in a second ::testing::Test
// base beside the one from SettingsStore.
class StoredValues : public SettingsStore, public ::testing::WithParamInterface<StoredCase> {};

TEST_P(StoredValues, ReadAsRawBytesIntoTheLeadingBytesOrNotAtAll) {
  const StoredCase& c = GetParam();
  dir.Write("registry.reg", "REGEDIT4\n\n" + kSection + c.stored);
  auto [result, field] = Read(Setting(c.name), c.field);
  EXPECT_EQ(result, c.result);
  EXPECT_EQ(field, c.after);
}

const std::string kPath = "/home/ann/palm/Ann/backup/Scrivonel Spool File.pdb";
// Filled with 'x' and not zeros, so that bytes a read cleared can be told from bytes it never
// touched.
const std::string kFilled(512, 'x');

// ShorterFillsLeadingBytes starts from 825 (0x339); the single byte 01 replaces only the lowest
// one, which leaves 0x301. AnyNonzeroFlag stores 07 01, which reads as 0x107 or 263 and is not
// reduced to 1. PathAsString fills 51 bytes, the 50 of the path and its closing NUL, and the 'x'
// bytes after them stay. 512 bytes just fit, while 513 fail as a whole with nothing copied in
// part.
INSTANTIATE_TEST_SUITE_P(
    Table, StoredValues,
    ::testing::Values(
        StoredCase{"DwordAsRawBytes", "\"window_x\"=dword:000001f4\n", kWindowX, LE32(25), 0,
                   LE32(500)},
        StoredCase{"Negative", "\"window_y\"=hex:f6,ff,ff,ff\n", kWindowY, LE32(25), 0, LE32(-10)},
        StoredCase{"ShorterFillsLeadingBytes", "\"window_h\"=hex:01\n", kWindowH, LE32(825), 0,
                   LE32(0x301)},
        StoredCase{"LongerFlagFails", "\"show_dialog\"=hex:00,00,00,00,00\n", kShowDialog, LE32(1),
                   -1, LE32(1)},
        StoredCase{"AnyNonzeroFlag", "\"pause_pages\"=hex:07,01,00,00\n", kPausePages, LE32(0), 0,
                   LE32(263)},
        StoredCase{"NameInAnyCase", "\"PRINT_TO_SCREEN\"=hex:01,00,00,00\n", kPrintToScreen,
                   LE32(0), 0, LE32(1)},
        StoredCase{"PathAsString", "\"last_print_path\"=\"" + kPath + "\"\n", kLastPrintPath,
                   kFilled, 0, kPath + '\0' + kFilled.substr(kPath.size() + 1)},
        StoredCase{"PathOf512", "\"last_print_path\"=hex:" + HexList(std::string(512, 'p')) + "\n",
                   kLastPrintPath, kFilled, 0, std::string(512, 'p')},
        StoredCase{"PathOver512Fails",
                   "\"last_print_path\"=hex:" + HexList(std::string(513, 'p')) + "\n",
                   kLastPrintPath, kFilled, -1, kFilled},
        StoredCase{"OtherValueOnly", "\"window_x\"=hex:01,00,00,00\n", kOpenMinimized, LE32(0), -1,
                   LE32(0)}),
    [](const auto& param_info) { return std::string(param_info.param.label); });

TEST_F(SettingsStore, SectionNamesMatchInAnyCase) {
  dir.Write("registry.reg",
            "REGEDIT4\n\n[hkey_current_user\\SOFTWARE\\orrinvale software\\SCRIVONEL\\V2.0]\n"
            "\"Window_X\"=hex:02,00,00,00\n");
  std::int32_t x = 25;
  EXPECT_EQ(ReadIntSetting(kWindowX, x), 0);
  EXPECT_EQ(x, 2);
}

TEST_F(SettingsStore, SaveLeavesNineBinaryValuesOfTheirWidths) {
  // Both rounds use the same hive, so the second must replace the long path with 512 zeros and
  // leave no trace of it.
  for (const std::string& path : {kPath, std::string()}) {
    SaveAll(7, path);
    platform::HKEY key = nullptr;
    ASSERT_EQ(platform::RegOpenKeyExA(platform::HKEY_CURRENT_USER,
                                      "Software\\Orrinvale Software\\Scrivonel\\v2.0", 0,
                                      platform::KEY_READ, &key),
              platform::ERROR_SUCCESS);
    for (const SettingInfo& info : kSettingsTable) {
      DWORD type = 0, size = 0;
      // With no data buffer the query reports just the type and the stored size.
      ASSERT_EQ(platform::RegQueryValueExA(key, info.name, nullptr, &type, nullptr, &size),
                platform::ERROR_SUCCESS)
          << info.name;
      // Integers too are stored as binary, not as REG_DWORD, which is why the file shows them as
      // hex: lists.
      EXPECT_EQ(type, platform::REG_BINARY) << info.name;
      EXPECT_EQ(size, info.size) << info.name;
    }
    platform::RegCloseKey(key);

    // The next run reads back what was written; a flag of 7 stays 7.
    std::int32_t flag = 0, width = 0;
    EXPECT_EQ(ReadIntSetting(kShowDialog, flag), 0);
    EXPECT_EQ(flag, 7);
    EXPECT_EQ(ReadIntSetting(kWindowW, width), 0);
    EXPECT_EQ(width, 618);
    auto [result, field] = Read(Setting(kLastPrintPath), kFilled);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(field, path + std::string(512 - path.size(), '\0'));
  }
  std::string text = ReadFileBytes(hive);
  // 618 is 0x26a, hence 6a,02. The line feeds on both sides pin the match to a whole line, so a
  // fifth byte would fail it.
  EXPECT_NE(text.find("\n\"window_w\"=hex:6a,02,00,00\n"), std::string::npos);
  EXPECT_NE(text.find("\n\"show_dialog\"=hex:07,00,00,00\n"), std::string::npos);
}

TEST_F(SettingsStore, WriteCreatesTheKeyPathBesideOtherKeys) {
  const std::string palm =
      "REGEDIT4\n\n; written by hand\n[HKEY_CURRENT_USER\\Software\\3Com\\Palm Desktop\\Core]\n"
      "\"Path\"=\"/home/ann/palm\"\n";
  dir.Write("registry.reg", palm);
  ASSERT_EQ(WriteIntSetting(kWindowX, 25), 0);
  ASSERT_EQ(WriteIntSetting(kWindowY, 30), 0);
  // The old text must stay byte for byte, with the new sections after it. The two missing parent
  // keys get empty sections of their own, Software gets none, and the second write joins the
  // section that the first one made.
  EXPECT_EQ(ReadFileBytes(hive),
            palm +
                "\n[HKEY_CURRENT_USER\\Software\\Orrinvale Software]\n"
                "\n[HKEY_CURRENT_USER\\Software\\Orrinvale Software\\Scrivonel]\n"
                "\n" +
                kSection +
                "\"window_x\"=hex:19,00,00,00\n"
                "\"window_y\"=hex:1e,00,00,00\n");

  char path[512] = "unchanged";
  EXPECT_EQ(
      ReadRegistryValue("Software", "3Com", "Palm Desktop", "Core", "Path", path, sizeof path), 0);
  EXPECT_STREQ(path, "/home/ann/palm");
  // The key is absent, so the buffer must still hold the path from the read before.
  EXPECT_EQ(ReadRegistryValue("Software", "U.S. Robotics", "Pilot Desktop", "Core", "Path", path,
                              sizeof path),
            -1);
  EXPECT_STREQ(path, "/home/ann/palm");
}

// The binary piece is given its length because its first byte is NUL, which would otherwise end
// the string at once. The continuation that breaks off is followed directly by print_to_screen,
// which must still be read as a value of its own.
TEST_F(SettingsStore, DamagedHiveYieldsWhatParsesAndKeepsTheRest) {
  // Pieces that a save must keep, in this order and byte for byte.
  const std::string kept[] = {
      "REGEDIT4\r\n\r\n",
      "; comment\r\n",
      "this line is not a hive line\r\n",
      std::string("\x00\x01\xfe binary \x7f\r\n", 14),
      kSection,
      "\"pause_pages\"=hex:01,00,\\\n",  // a continuation that breaks off
      "\"window_y\"=hex:zz\n",
      "[HKEY_CURRENT_USER\\Software\\Other]\n\"keep\"=hex:01\n",
  };
  // Between them, values that parse: of another type, over 512 bytes, and plain.
  const std::string hive_text = kept[0] + kept[1] + kept[2] + kept[3] + kept[4] +
                                "\"show_dialog\"=dword:00000000\n" + kept[5] +
                                "\"print_to_screen\"=hex:01,00,00,00\n" +
                                "\"last_print_path\"=hex:" + HexList(std::string(600, 'q')) + "\n" +
                                kept[6] + "\"window_x\"=hex:0a,00,00,00\n" + kept[7];
  dir.Write("registry.reg", hive_text);

  struct Expected {
    const char* name;
    int result;
    std::int32_t value;
  };
  for (const Expected& e :
       {Expected{kShowDialog, 0, 0}, Expected{kPausePages, -1, 0}, Expected{kPrintToScreen, 0, 1},
        Expected{kWindowY, -1, 25}, Expected{kWindowX, 0, 10}, Expected{kOpenMinimized, -1, 0}}) {
    // Starts from the table's default, so where a read fails the expected value is that default,
    // such as 25 for window_y.
    std::int32_t value = Setting(e.name).default_value;
    EXPECT_EQ(ReadIntSetting(e.name, value), e.result) << e.name;
    EXPECT_EQ(value, e.value) << e.name;
  }
  // The 600 stored bytes exceed the field's 512, so the read fails and every 'x' stays.
  auto [result, field] = Read(Setting(kLastPrintPath), kFilled);
  EXPECT_EQ(result, -1);
  EXPECT_EQ(field, kFilled);

  SaveAll(3, kPath);
  const std::string after = ReadFileBytes(hive);
  std::size_t at = 0;
  for (const std::string& piece : kept) {
    std::size_t found = after.find(piece, at);
    ASSERT_NE(found, std::string::npos) << piece;
    // Each search starts where the last piece ended, so pieces that were reordered or overlap do
    // not pass.
    at = found + piece.size();
  }
  for (const SettingInfo& info : kSettingsTable) {
    std::string bytes(info.size, '\0');
    EXPECT_EQ(ReadSetting(info.name, bytes.data(), info.size), 0) << info.name;
  }
  std::int32_t value = 0;
  // The broken pause_pages line is still in the file, as checked above, yet the value just saved
  // is the one that must be read.
  EXPECT_EQ(ReadIntSetting(kPausePages, value), 0);
  EXPECT_EQ(value, 3);
}

TEST_F(SettingsStore, FailedWritesTouchNothing) {
  EXPECT_EQ(WriteRegistryValue("Software", "A", "B", "C", nullptr, "x", 1), -1);
  // A missing or empty value name is refused before the hive file is created.
  EXPECT_EQ(WriteRegistryValue("Software", "A", "B", "C", "", "x", 1), -1);
  EXPECT_FALSE(std::filesystem::exists(hive));

  // A plain file stands where the hive's folder would have to be, so the write fails whatever the
  // permissions of the account running the test.
  const std::string blocker = dir.Write("blocker", "not a folder");
  const std::string inside = blocker + "/registry.reg";
  ScopedEnv unwritable("SCRIVONEL_REGISTRY", inside.c_str());
  EXPECT_EQ(WriteIntSetting(kWindowX, 1), -1);
  EXPECT_EQ(ReadFileBytes(blocker), "not a folder");
}

}  // namespace
