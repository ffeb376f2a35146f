// The hive text (parsing, writing back, where new keys and values go) and the registry
// functions over a real hive file in a temporary folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/registry.h"
#include "tests/support/platform_internals.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/unprivileged.h"

using namespace platform;

namespace {

// Works at two levels. The first tests hand text to ParseHive, look up or change entries with
// FindHiveValue, SetHiveValue and AddHiveKey, and compare what WriteHive gives back with the exact
// bytes wanted. The later ones go through the Reg calls, which reach the same kind of text in the
// file that SCRIVONEL_REGISTRY or its fallbacks name. The RegistryFile fixture points that
// variable into a temporary folder, so a test can write the file by hand, call the functions and
// read the bytes back. SetValue there bundles creating a key, setting a binary value and closing
// the key.
constexpr char kKeyA[] = "HKEY_CURRENT_USER\\Software\\A";

// Builds the string byte by byte, so zeros and values above 0x7f go in as they are. Bytes({0x19,
// 0, 0, 0}) is four bytes long, where a string made from a plain literal would end at the first
// zero.
std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (int v : values) bytes.push_back(static_cast<char>(v));
  return bytes;
}

// ---------------------------------------------------------------------------------------------
// Hive text

struct ValueCase {
  // Also becomes the end of the generated test's name, so it must be unique in the table and hold
  // only letters and digits.
  const char* label;
  const char* lines;  // the value's lines below a section for kKeyA
  // The name to look up, unescaped; it may differ in case from the one in the lines.
  const char* name;
  // When false, the lookup must give null, and type and data are not looked at.
  bool parses;
  DWORD type;
  // For text values this includes the ending zero, which is part of the stored data.
  std::string data;
};

// GoogleTest finds this by the argument's namespace, so it has to stay in the same one as
// ValueCase. Without it a failure would show the parameter as raw bytes.
void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.label; }

class HiveValueForms : public ::testing::TestWithParam<ValueCase> {};

// Puts the case's lines between a good section header and a good value. The case's lines must
// therefore end in a line break, or "after" would be glued to them. In ContinuationBreaksOff the
// trailing backslash points straight at the "after" line, which must still be read as a value of
// its own.
TEST_P(HiveValueForms, ReadAsTheirRawBytesOrAbsent) {
  const ValueCase& c = GetParam();
  std::string text = std::string("REGEDIT4\n\n[") + kKeyA + "]\n" + c.lines + "\"after\"=hex:07\n";
  HiveText hive = ParseHive(text);
  const HiveEntry* value = FindHiveValue(hive, kKeyA, c.name);
  if (!c.parses) {
    EXPECT_EQ(value, nullptr);
  } else {
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->type, c.type);
    EXPECT_EQ(value->data, c.data);
  }
  // Whatever the value was, the next line is read on its own and nothing is lost.
  const HiveEntry* after = FindHiveValue(hive, kKeyA, "after");
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(after->data, "\x07");
  // Holds for the malformed cases too: a line that gives no value is still kept as text and
  // written back.
  EXPECT_EQ(WriteHive(hive), text);
}

// Dwords are stored low byte first, so dword:00000019 gives 19 00 00 00. The number in hex(...) is
// itself hexadecimal, so hex(b) is type 11. Strings get a zero added: C:\Palm "x" is 11 characters
// and 12 bytes. Such data is built with an explicit length, because the constructor without one
// would stop at the zero. The cases marked false have one malformed detail apiece, and the whole
// value then counts as absent rather than being cut short.
INSTANTIATE_TEST_SUITE_P(
    Table, HiveValueForms,
    ::testing::Values(
        ValueCase{"Binary", "\"v\"=hex:01,02,ff\n", "v", true, REG_BINARY, Bytes({1, 2, 0xff})},
        ValueCase{"EmptyBinary", "\"v\"=hex:\n", "v", true, REG_BINARY, ""},
        ValueCase{"Dword", "\"v\"=dword:00000019\n", "v", true, REG_DWORD, Bytes({0x19, 0, 0, 0})},
        ValueCase{"DwordHigh", "\"v\"=DWORD:FFFFFFFE\n", "v", true, REG_DWORD,
                  Bytes({0xfe, 0xff, 0xff, 0xff})},
        ValueCase{"StringEscapes", "\"v\"=\"C:\\\\Palm \\\"x\\\"\"\n", "v", true, REG_SZ,
                  std::string("C:\\Palm \"x\"\0", 12)},
        ValueCase{"TypedHex", "\"v\"=hex(2):41,00\n", "v", true, 2, Bytes({0x41, 0})},
        ValueCase{"TypedHexLetters", "\"v\"=hex(b):01,00,00,00,00,00,00,00\n", "v", true, 11,
                  Bytes({1, 0, 0, 0, 0, 0, 0, 0})},
        ValueCase{"DefaultValue", "@=\"d\"\n", "", true, REG_SZ, std::string("d\0", 2)},
        ValueCase{"NameEscapes", "\"a\\\\b\\\"c\"=hex:05\n", "a\\b\"c", true, REG_BINARY, "\x05"},
        ValueCase{"NameAnyCase", "\"Window_X\"=hex:05\n", "WINDOW_x", true, REG_BINARY, "\x05"},
        ValueCase{"Continued", "\"v\"=hex:01,02,\\\n  03,\\\n  04\n", "v", true, REG_BINARY,
                  Bytes({1, 2, 3, 4})},
        ValueCase{"ContinuedCrlf", "\"v\"=hex:01,\\\r\n  02\r\n", "v", true, REG_BINARY,
                  Bytes({1, 2})},
        ValueCase{"NonUtf8Bytes", "\"p\xe9\"=\"/home/\xff\"\n", "p\xe9", true, REG_SZ,
                  std::string("/home/\xff\0", 8)},
        ValueCase{"LaterDuplicateWins", "\"v\"=hex:01\n\"v\"=hex:02\n", "v", true, REG_BINARY,
                  "\x02"},
        ValueCase{"BadHexDigit", "\"v\"=hex:1g\n", "v", false, 0, ""},
        ValueCase{"ThreeDigitByte", "\"v\"=hex:123\n", "v", false, 0, ""},
        ValueCase{"EmptyByte", "\"v\"=hex:01,,02\n", "v", false, 0, ""},
        ValueCase{"LongDword", "\"v\"=dword:123456789\n", "v", false, 0, ""},
        ValueCase{"UnterminatedString", "\"v\"=\"abc\n", "v", false, 0, ""},
        ValueCase{"TextAfterString", "\"v\"=\"abc\" x\n", "v", false, 0, ""},
        ValueCase{"UnknownEscape", "\"v\"=\"a\\qb\"\n", "v", false, 0, ""},
        ValueCase{"BadTypeNumber", "\"v\"=hex(zz):01\n", "v", false, 0, ""},
        ValueCase{"DeletionMark", "\"v\"=-\n", "v", false, 0, ""},
        ValueCase{"NoEquals", "\"v\" hex:01\n", "v", false, 0, ""},
        ValueCase{"ContinuationBreaksOff", "\"v\"=hex:01,\\\n", "v", false, 0, ""},
        ValueCase{"ContinuationIntoGarbage", "\"v\"=hex:01,\\\n  zz\n", "v", false, 0, ""}),
    [](const auto& param_info) { return std::string(param_info.param.label); });

TEST(HiveText, ValuesBelongOnlyToTheirOwnKey) {
  // The third header lacks its closing bracket. The value below it must not fall to the key of an
  // earlier header, so it belongs to no key at all. The last header names the first key again in
  // other case, and values from both sections must be found under it.
  const std::string text =
      "\"orphan\"=hex:01\n"
      "[HKEY_CURRENT_USER\\Software\\A]\n"
      "\"own\"=hex:02\n"
      "[HKEY_LOCAL_MACHINE\\Software\\A]\n"
      "\"other_root\"=hex:03\n"
      "[HKEY_CURRENT_USER\\Software\\A\n"
      "\"after_broken_header\"=hex:04\n"
      "[hkey_current_user\\SOFTWARE\\a]\n"
      "\"second_section\"=hex:05\n";
  HiveText hive = ParseHive(text);
  EXPECT_NE(FindHiveValue(hive, kKeyA, "own"), nullptr);
  EXPECT_NE(FindHiveValue(hive, kKeyA, "second_section"), nullptr);
  for (const char* stray : {"orphan", "other_root", "after_broken_header"}) {
    EXPECT_EQ(FindHiveValue(hive, kKeyA, stray), nullptr) << stray;
  }
  // Values that no key owns are still part of the text and must survive a rewrite.
  EXPECT_EQ(WriteHive(hive), text);
}

TEST(HiveText, KeyExistsThroughItsOwnOrADeeperSection) {
  // A single header is enough to make its parent keys exist, though none of them has a section of
  // its own.
  HiveText hive = ParseHive("[HKEY_CURRENT_USER\\Software\\Orrinvale Software\\Scrivonel]\n");
  EXPECT_TRUE(HiveKeyExists(hive, "HKEY_CURRENT_USER"));
  EXPECT_TRUE(HiveKeyExists(hive, "hkey_current_user\\software"));
  EXPECT_TRUE(HiveKeyExists(hive, "HKEY_CURRENT_USER\\Software\\Orrinvale Software\\Scrivonel"));
  // Paths match by whole components. "Soft" and, in the next check, "Orrinvale" are only the
  // beginnings of component names, so a plain prefix comparison would wrongly accept them.
  EXPECT_FALSE(HiveKeyExists(hive, "HKEY_CURRENT_USER\\Soft"));
  EXPECT_FALSE(HiveKeyExists(hive, "HKEY_CURRENT_USER\\Software\\Orrinvale"));
  // Existence runs upwards only: a section does not imply keys below it.
  EXPECT_FALSE(
      HiveKeyExists(hive, "HKEY_CURRENT_USER\\Software\\Orrinvale Software\\Scrivonel\\v2.0"));
}

TEST(HiveText, AnythingReadsBackByteForByte) {
  // The explicit length is needed because the string begins with a zero byte. It mixes the
  // characters the parser gives meaning to with lone and paired line ends.
  std::string binary("\x00\x01\xff[\"\\\n\r\r\n\x7f=", 12);
  // The inputs include an empty text, texts without a final line end, blank lines only, and a
  // continuation whose backslash is the very last byte.
  for (const std::string& text :
       {std::string(""), std::string("REGEDIT4"), std::string("\r\n\r\n"),
        std::string("REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\A]\r\n\"v\"=hex:01,\\\r\n  02\r\n; c"),
        binary, binary + binary + "\"v\"=hex:01,\\"}) {
    EXPECT_EQ(WriteHive(ParseHive(text)), text);
  }
}

// Mutants of a small hive: each reads back byte for byte, and setting a value leaves it
// readable while every other value reads as before.
TEST(HiveText, MutatedHivesKeepTheirBytesAndTakeAWrite) {
  // Holds both kinds of line end, a continued value, an escaped string, a default value and a
  // header that is not closed, so that small changes reach many branches of the parser.
  const std::string seed =
      "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\A]\r\n\"v\"=hex:01,\\\r\n  02\r\n\"s\"=\"a\\\\b\"\r\n"
      "@=dword:00000001\n[x\n\"w\"=hex(2):00\n";
  static const char kAlphabet[] =
      "[]\"\\=@,:;hexdword()0123456789abcdefHKEY_CURRENT_USER\r\n \t\0\xff";
  // Subtracting one drops only the literal's own terminator; the zero written inside the alphabet
  // stays in it.
  const std::string alphabet(kAlphabet, sizeof kAlphabet - 1);
  // Compares without regard to ASCII case, as the hive compares keys and names. The parameters are
  // copies because both are lowered in place.
  auto same = [](std::string a, std::string b) {
    for (std::string* t : {&a, &b}) {
      for (char& c : *t) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return a == b;
  };
  // A fixed seed makes the same mutants on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  for (int iteration = 0; iteration < 20000; ++iteration) {
    std::string text = seed;
    // One to eight changes, each an insertion or an overwrite with even odds.
    for (int m = 1 + static_cast<int>(rng() % 8); m > 0; --m) {
      // The position may equal the size, which is valid for an insertion at the end but not for an
      // overwrite; that is why the overwrite below checks it again.
      std::size_t at = rng() % (text.size() + 1);
      char c = alphabet[rng() % alphabet.size()];
      if (rng() % 2 == 0) {
        text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), c);
      } else if (at < text.size()) {
        text[at] = c;
      }
    }
    HiveText hive = ParseHive(text);
    ASSERT_EQ(WriteHive(hive), text);
    // SetHiveValue changes the hive in place, so the comparison further down needs this copy of
    // the earlier state.
    const HiveText before = hive;
    // The seed's own section is HKEY_CURRENT_USER\A, so neither of these keys is in the unmutated
    // seed and the write has to add a section there.
    const std::string key = rng() % 2 ? kKeyA : "HKEY_CURRENT_USER\\B\\C";
    // Picks "v", "s" or "w", names that the seed also uses.
    const std::string name = std::string("vsw").substr(rng() % 3, 1);
    // From 0 to 59 bytes, which covers an empty value as well as ones long enough to wrap over
    // several lines.
    const std::string data(rng() % 60, 'Z');
    SetHiveValue(hive, key, name, REG_BINARY, data);
    // Looks at the hive parsed again from its written text, not at the changed one in memory,
    // because that is what the next reader of a file would get.
    HiveText after = ParseHive(WriteHive(hive));
    const HiveEntry* set = FindHiveValue(after, key, name);
    ASSERT_TRUE(set && set->data == data) << text;
    // The path of the latest section header passed, as entries are walked in file order.
    std::string section;
    for (const HiveEntry& entry : before.entries) {
      if (entry.kind == HiveEntry::Kind::Section) section = entry.key_path;
      // Skips whatever is not a value, values under no section path, and the value that was just
      // set, which is meant to differ.
      if (entry.kind != HiveEntry::Kind::Value || section.empty() ||
          (same(section, key) && same(entry.name, name))) {
        continue;
      }
      // Looks the value up on both sides instead of using entry itself. With duplicates the later
      // one wins, so an earlier entry's data may rightly differ from what a lookup returns.
      const HiveEntry* was = FindHiveValue(before, section, entry.name);
      const HiveEntry* now = FindHiveValue(after, section, entry.name);
      ASSERT_TRUE(was && now && was->data == now->data && was->type == now->type) << text;
    }
  }
}

// An empty HiveText gets the REGEDIT4 line and a blank line along with its first key. Values then
// follow their header in the order they were set.
TEST(HiveText, NewHiveHasTheEditorsLayout) {
  HiveText hive;
  SetHiveValue(hive, kKeyA, "v", REG_BINARY, Bytes({0x19, 0, 0, 0}));
  SetHiveValue(hive, kKeyA, "t", REG_SZ, std::string("x\0", 2));
  AddHiveKey(hive, "HKEY_CURRENT_USER\\Software");  // exists through A: nothing added
  EXPECT_EQ(WriteHive(hive),
            "REGEDIT4\n"
            "\n"
            "[HKEY_CURRENT_USER\\Software\\A]\n"
            "\"v\"=hex:19,00,00,00\n"
            "\"t\"=\"x\"\n");
}

// A string is written as text when it reads back as the same bytes, and as a hex list when not.
TEST(HiveText, StringsAreWrittenAsTextWhenTheyReadBackTheSame) {
  // The last three strings cannot take the quoted form. A line break would end the line, "no end"
  // has 6 bytes and would read back as 7 with the added zero, and the text form does not carry the
  // zero inside "a\0b\0". They are written as hex(1), the type number of REG_SZ.
  const struct {
    std::string data;
    const char* line;
  } cases[] = {
      {std::string("/home/a/Palm\0", 13), "\"s\"=\"/home/a/Palm\""},
      {std::string("say \"\\hi\"\0", 10), "\"s\"=\"say \\\"\\\\hi\\\"\""},
      {std::string("\0", 1), "\"s\"=\"\""},
      {std::string("two\nlines\0", 10), "\"s\"=hex(1):74,77,6f,0a,6c,69,6e,65,73,00"},
      {std::string("no end"), "\"s\"=hex(1):6e,6f,20,65,6e,64"},
      {std::string("a\0b\0", 4), "\"s\"=hex(1):61,00,62,00"},
  };
  for (const auto& c : cases) {
    HiveText hive;
    SetHiveValue(hive, kKeyA, "s", REG_SZ, c.data);
    const std::string text = WriteHive(hive);
    // The line breaks on both sides make this match a whole line, so extra text before or after
    // the value would fail it.
    EXPECT_NE(text.find(std::string("\n") + c.line + "\n"), std::string::npos) << text;
    const HiveText parsed = ParseHive(text);
    const HiveEntry* read = FindHiveValue(parsed, kKeyA, "s");
    ASSERT_TRUE(read) << text;
    EXPECT_EQ(read->type, REG_SZ);
    EXPECT_EQ(read->data, c.data) << text;
  }
}

TEST(HiveText, ChangingOneValueKeepsEveryOtherByte) {
  const std::string head =
      "REGEDIT4\r\n\r\n; kept comment\r\n[HKEY_CURRENT_USER\\Software\\A]\r\n\"x\"=hex:01\r\n";
  // Starts with a line that is no value and ends without a line break, so the edits below must
  // cope with both.
  const std::string tail =
      "garbage \xff line\r\n\"y\"=dword:00000002\r\n\r\n[HKEY_CURRENT_USER\\B]\r\n\"z\"=hex:03";
  HiveText hive = ParseHive(head + "\"v\"=hex:01,\\\r\n  02\r\n" + tail);

  // "V" finds the existing "v" whatever its case. The replacement takes the place of both physical
  // lines of the continued value and spells the name as this call does.
  SetHiveValue(hive, kKeyA, "V", REG_BINARY, Bytes({0xaa}));
  EXPECT_EQ(WriteHive(hive), head + "\"V\"=hex:aa\r\n" + tail);

  // A new value goes after the key's last value, in the file's own line ends; the last line,
  // which had none, gets one before the value added below it.
  SetHiveValue(hive, kKeyA, "w", REG_BINARY, Bytes({0xbb}));
  SetHiveValue(hive, "HKEY_CURRENT_USER\\B", "n", REG_BINARY, Bytes({0xcc}));
  // "w" goes directly below "y" and above the blank line, so the gap between the two sections
  // stays where it was.
  const std::string expected_tail =
      "garbage \xff line\r\n\"y\"=dword:00000002\r\n\"w\"=hex:bb\r\n\r\n"
      "[HKEY_CURRENT_USER\\B]\r\n\"z\"=hex:03\r\n\"n\"=hex:cc\r\n";
  EXPECT_EQ(WriteHive(hive), head + "\"V\"=hex:aa\r\n" + expected_tail);
}

TEST(HiveText, NewKeyIsAppendedAfterABlankLine) {
  // The last line has no line end, so the addition must supply one before the blank line;
  // otherwise the new header would run on from "hex:03".
  HiveText hive = ParseHive("REGEDIT4\n\n[HKEY_CURRENT_USER\\B]\n\"z\"=hex:03");
  SetHiveValue(hive, kKeyA, "v", REG_BINARY, "\x01");
  EXPECT_EQ(WriteHive(hive),
            "REGEDIT4\n\n[HKEY_CURRENT_USER\\B]\n\"z\"=hex:03\n\n[HKEY_CURRENT_USER\\Software\\A]\n"
            "\"v\"=hex:01\n");
}

TEST(HiveText, LastLineCutAfterItsCarriageReturnStillReadsAfterAnAddition) {
  // The text stops between the two characters of a line end. The leftover carriage return must not
  // become part of the value once more text follows it, as "hex:03" with a stray character would
  // no longer parse.
  HiveText hive = ParseHive("[HKEY_CURRENT_USER\\B]\r\n\"z\"=hex:03\r");
  SetHiveValue(hive, kKeyA, "v", REG_BINARY, "\x01");
  HiveText reread = ParseHive(WriteHive(hive));
  const HiveEntry* z = FindHiveValue(reread, "HKEY_CURRENT_USER\\B", "z");
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(z->data, "\x03");
  EXPECT_NE(FindHiveValue(reread, kKeyA, "v"), nullptr);
}

TEST(HiveText, LongValuesWrapAsTheEditorWrapsThemAndReadBack) {
  std::string data;
  // Since 7 is odd, multiplying by it runs through all 256 byte values before repeating, so the
  // 512 bytes hold each value twice.
  for (int i = 0; i < 512; ++i) data.push_back(static_cast<char>(i * 7));
  // Longer than the 78 columns allowed for continuation lines, so its first line is too long
  // whatever the writer does.
  const std::string long_name(90, 'n');
  for (const std::string& name : {std::string("last_print_path"), long_name}) {
    HiveText hive;
    SetHiveValue(hive, kKeyA, name, REG_BINARY, data);
    std::string text = WriteHive(hive);
    // The header holds no quote, so the first one found opens the value's name.
    std::string value_text = text.substr(text.find('"'));
    std::size_t start = 0;
    for (std::size_t end; (end = value_text.find('\n', start)) != std::string::npos;
         start = end + 1) {
      std::string line = value_text.substr(start, end - start);
      // Only continuation lines are checked, because a long name may push the first line past the
      // limit.
      if (start > 0) {
        EXPECT_EQ(line.substr(0, 2), "  ");
        // Two spaces, 25 bytes at three characters each and the backslash make 2 + 75 + 1 = 78.
        EXPECT_LE(line.size(), 78u) << line;
      }
    }
    HiveText parsed = ParseHive(text);
    const HiveEntry* value = FindHiveValue(parsed, kKeyA, name);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->data, data);
  }
  HiveText hive;
  SetHiveValue(hive, kKeyA, "last_print_path", REG_BINARY, data);
  // The quoted name, the equals sign and "hex:" take 22 columns. With 18 bytes and the backslash
  // the line is 22 + 54 + 1 = 77 long; a 19th byte would make it 80.
  std::string text = WriteHive(hive);
  // 18 bytes fit after the name on the first line, 25 on each line after it.
  EXPECT_NE(text.find("\"last_print_path\"=hex:00,07,0e,15,1c,23,2a,31,38,3f,46,4d,54,5b,62,69,70,"
                      "77,\\\n  7e,85,8c,93,9a,a1,a8,af,b6,bd,c4,cb,d2,d9,e0,e7,ee,f5,fc,03,0a,11,"
                      "18,1f,26,\\\n  2d,"),
            std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// Registry functions over the hive file

class RegistryFile : public ::testing::Test {
 protected:
  // The order of these members matters: hive is built from dir and env from hive, and they are
  // destroyed the other way round.
  TempDir dir;
  // Only a path; the file does not exist until a test or a registry call writes it.
  std::string hive = dir.File("registry.reg");
  ScopedEnv env{"SCRIVONEL_REGISTRY", hive.c_str()};
};

// Opens the key, creating it if needed, and sets one REG_BINARY value. A failed creation returns
// at once, as there is no key to close; after that the key is closed whether or not the value
// could be set, and the status of setting it is returned. With a new key, the creation is already
// a write to the file of its own.
LONG SetValue(const char* key_path, const char* name, const std::string& bytes) {
  HKEY key = nullptr;
  LONG status = RegCreateKeyExA(HKEY_CURRENT_USER, key_path, 0, "", REG_OPTION_NON_VOLATILE,
                                KEY_ALL_ACCESS, nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS) return status;
  status = RegSetValueExA(key, name, 0, REG_BINARY, reinterpret_cast<const BYTE*>(bytes.data()),
                          static_cast<DWORD>(bytes.size()));
  RegCloseKey(key);
  return status;
}

TEST_F(RegistryFile, MissingKeysFailToOpenUntilCreated) {
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  // Opening a missing key must not create the file as a side effect.
  EXPECT_FALSE(std::filesystem::exists(hive));

  DWORD disposition = 0;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\A", 0, "", 0, KEY_ALL_ACCESS, nullptr,
                            &key, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  RegCloseKey(key);
  // The file is written by the creation itself, before a value is set. "Software" gets no section
  // of its own, since the deeper one implies it.
  EXPECT_EQ(ReadFileBytes(hive), "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\A]\n");

  for (const char* path : {"Software", "SOFTWARE\\a"}) {
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, KEY_READ, &key), ERROR_SUCCESS) << path;
    RegCloseKey(key);
  }
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "software", 0, "", 0, KEY_ALL_ACCESS, nullptr, &key,
                            &disposition),
            ERROR_SUCCESS);
  // "software" exists through the section for Software\A, so this creation counts as an opening
  // and, as the next check shows, leaves the file as it was.
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  RegCloseKey(key);
  EXPECT_EQ(ReadFileBytes(hive), "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\A]\n");

  // Empty components at the start, the end or in the middle are refused. So is a line break, which
  // would split the section header in the file into two lines.
  for (const char* bad : {"\\Software", "Software\\", "Software\\\\A", "Soft\nware"}) {
    EXPECT_EQ(
        RegCreateKeyExA(HKEY_CURRENT_USER, bad, 0, "", 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
        ERROR_INVALID_PARAMETER)
        << bad;
  }
}

TEST_F(RegistryFile, QueryCopiesOnlyWhatFits) {
  dir.Write("registry.reg",
            "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\A]\n\"v\"=hex:01,02,03\n\"s\"=\"ab\"\n");
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\A", 0, KEY_READ, &key), ERROR_SUCCESS);

  // Filled with nines so that bytes the call did not touch can be told apart.
  BYTE buffer[4] = {9, 9, 9, 9};
  DWORD type = 0, size = 2;
  EXPECT_EQ(RegQueryValueExA(key, "v", nullptr, &type, buffer, &size), ERROR_MORE_DATA);
  // size goes in as the room available and comes out as the length of the value: 2 in, 3 out. It
  // has to be set again before the next call.
  EXPECT_EQ(size, 3u);
  // A value that does not fit is not copied in part.
  EXPECT_EQ(std::string(buffer, buffer + 4), Bytes({9, 9, 9, 9}));

  size = 4;
  EXPECT_EQ(RegQueryValueExA(key, "V", nullptr, &type, buffer, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(type, REG_BINARY);
  // Three bytes are copied and the fourth keeps its nine.
  EXPECT_EQ(std::string(buffer, buffer + 4), Bytes({1, 2, 3, 9}));

  // An exact fit: "ab" takes three bytes with its ending zero.
  size = 3;
  EXPECT_EQ(RegQueryValueExA(key, "s", nullptr, nullptr, buffer, &size), ERROR_SUCCESS);
  EXPECT_EQ(std::string(buffer, buffer + 3), std::string("ab\0", 3));

  size = 4;
  EXPECT_EQ(RegQueryValueExA(key, "missing", nullptr, &type, buffer, &size), ERROR_FILE_NOT_FOUND);

  // Every call reads the file anew: a value added behind the open key is seen.
  dir.Write("registry.reg", "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\A]\n\"new\"=hex:05\n");
  size = 4;
  EXPECT_EQ(RegQueryValueExA(key, "new", nullptr, nullptr, buffer, &size), ERROR_SUCCESS);
  EXPECT_EQ(buffer[0], 5);
  RegCloseKey(key);
}

TEST_F(RegistryFile, BinaryGarbageReadsAsAbsentAndSurvivesAWrite) {
  std::string garbage;
  // Mixes the index into bytes that look random but are the same on each run, control characters
  // and line ends among them.
  for (int i = 0; i < 70000; ++i) garbage.push_back(static_cast<char>((i * 131) ^ (i >> 3)));
  dir.Write("registry.reg", garbage);
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(SetValue("Software\\A", "v", "\x01"), ERROR_SUCCESS);
  std::string after = ReadFileBytes(hive);
  EXPECT_EQ(after.substr(0, garbage.size()), garbage);
  // The two bytes before the header are the line end that closes the last garbage line and the
  // blank line after it. No REGEDIT4 line is put in.
  EXPECT_EQ(after.substr(garbage.size()).find("[HKEY_CURRENT_USER\\Software\\A]"), 2u);
}

TEST_F(RegistryFile, RewriteIsAtomicAndKeepsTheFilesMode) {
  dir.Write("registry.reg", "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\A]\n\"v\"=hex:01\n");
  // Set explicitly so that the result does not hang on the umask. A file newly made for the
  // rewrite would not have this mode unless it was carried over.
  ASSERT_EQ(chmod(hive.c_str(), 0640), 0);
  ASSERT_EQ(SetValue("Software\\A", "v", "\x02"), ERROR_SUCCESS);
  EXPECT_EQ(ReadFileBytes(hive), "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\A]\n\"v\"=hex:02\n");
  struct stat info {};
  ASSERT_EQ(stat(hive.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  // Counts the entries of the folder: only the hive may remain, without a temporary file beside
  // it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            1);
}

// A hive kept elsewhere (a dotfiles folder) behind a link: the write lands in the file at the
// end of the chain, beside it, and every link stays as it was.
TEST_F(RegistryFile, WriteGoesThroughLinksToTheirTarget) {
  namespace fs = std::filesystem;
  struct Case {
    const char* label;
    std::vector<std::pair<std::string, std::string>> links;  // link (in dir) -> its text
    std::string target;                                      // where the hive ends up, in dir
    // Whether the hive is written at the target before the call; if not, the last link dangles and
    // the call has to make the folders as well.
    bool target_exists;
  };
  const std::string absolute = dir.File("dotfiles/scrivonel.reg");
  // A relative link is resolved from the folder that holds it, not from the first link's. From
  // links/hop.reg, "../dotfiles/scrivonel.reg" therefore leads to dotfiles beside links.
  const Case cases[] = {
      {"Absolute", {{"registry.reg", absolute}}, "dotfiles/scrivonel.reg", true},
      {"Relative", {{"registry.reg", "dotfiles/scrivonel.reg"}}, "dotfiles/scrivonel.reg", true},
      {"ChainOfRelativeAndAbsolute",
       {{"registry.reg", "links/hop.reg"}, {"links/hop.reg", "../dotfiles/scrivonel.reg"}},
       "dotfiles/scrivonel.reg",
       true},
      {"DanglingIntoAMissingFolder",
       {{"registry.reg", "links/hop.reg"}, {"links/hop.reg", "../new/deeper/scrivonel.reg"}},
       "new/deeper/scrivonel.reg",
       false},
  };
  const std::string old_text =
      "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\A]\n\"v\"=hex:01\n\"keep\"=hex:07\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    for (const auto& [link, text] : c.links) {
      // A symbolic link may point at nothing, but the folder it is placed in must exist.
      fs::create_directories(fs::path(dir.File(link)).parent_path());
      fs::create_symlink(text, dir.File(link));
    }
    if (c.target_exists) dir.Write(c.target, old_text);

    ASSERT_EQ(SetValue("Software\\A", "v", "\x02"), ERROR_SUCCESS);

    for (const auto& [link, text] : c.links) {
      const std::string path = dir.File(link);
      // If the write had put a plain file in the link's place, the fallback words would appear in
      // the failure message, and read_symlink would not throw.
      EXPECT_EQ(fs::is_symlink(path) ? fs::read_symlink(path).string() : "a plain file", text)
          << link;
    }
    const std::string target = dir.File(c.target);
    // "keep" shows that the old hive was read through the links before it was rewritten, not
    // merely replaced.
    EXPECT_EQ(ReadFileBytes(target),
              c.target_exists
                  ? "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\A]\n\"v\"=hex:02\n\"keep\"=hex:07\n"
                  : "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\A]\n\"v\"=hex:02\n");
    // Nothing is left beside the link or the target: no temporary file, no stray copy.
    EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(target).parent_path()),
                            fs::directory_iterator()),
              1);
    // Empties the folder for the next case, because create_symlink fails where registry.reg
    // already exists.
    for (const fs::path& entry : fs::directory_iterator(dir.path())) fs::remove_all(entry);
  }
}

TEST_F(RegistryFile, UnwritableLocationFailsTheWriteAndKeepsTheOldFile) {
  const std::string old_text = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\A]\n\"v\"=hex:01\n";
  const std::filesystem::path folder = dir.path() / "locked";
  const std::string file = dir.Write("locked/registry.reg", old_text);
  // The outer folder must be open to other users, or the unprivileged calls would fail on the way
  // to the hive and not at the locked folder.
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(file.c_str(), 0644), 0);
  // Without write permission on the folder no file can be created or renamed in it, even though
  // the hive itself can be read.
  ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
  ScopedEnv locked("SCRIVONEL_REGISTRY", file.c_str());

  // Run through AsUnprivileged because root is not held back by permission bits and the write
  // would succeed. This call changes a value of an existing key; the next one already fails on
  // creating its key.
  EXPECT_EQ(AsUnprivileged([] { return SetValue("Software\\A", "v", "\x02"); }),
            ERROR_ACCESS_DENIED);
  EXPECT_EQ(AsUnprivileged([] { return SetValue("Software\\New", "v", "\x02"); }),
            ERROR_ACCESS_DENIED);
  EXPECT_EQ(ReadFileBytes(file), old_text);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder),
                          std::filesystem::directory_iterator()),
            1);
  // Reading is still fine.
  HKEY key = nullptr;
  EXPECT_EQ(AsUnprivileged(
                [&] { return RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\A", 0, KEY_READ, &key); }),
            ERROR_SUCCESS);
  RegCloseKey(key);
  // Gives back write permission, without which an ordinary user could not delete the folder's
  // contents.
  chmod(folder.c_str(), 0755);
}

TEST_F(RegistryFile, HiveThatCannotBeReadWholeIsNeverRewritten) {
  struct Case {
    const char* label;
    std::string location;
  };
  // One byte over the limit, the smallest size that must be refused.
  std::string huge(kMaxHiveBytes + 1, ';');
  std::string huge_path = dir.Write("huge.reg", huge);
  std::filesystem::create_directories(dir.path() / "folder.reg");
  dir.Write("plain_file", "x");
  // In these three cases something is there but cannot be read as a hive. Reading reports the key
  // as missing, yet a write must not take that for an empty hive and start a new one, since that
  // would destroy what is there.
  for (const Case& c :
       {Case{"OverSize", huge_path}, Case{"IsAFolder", (dir.path() / "folder.reg").string()},
        Case{"ParentIsAFile", dir.File("plain_file") + "/registry.reg"}}) {
    ScopedEnv location("SCRIVONEL_REGISTRY", c.location.c_str());
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND)
        << c.label;
    EXPECT_EQ(SetValue("Software", "v", "\x01"), ERROR_ACCESS_DENIED) << c.label;
  }
  EXPECT_EQ(std::filesystem::file_size(huge_path), huge.size());
  EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "folder.reg"));
  EXPECT_EQ(ReadFileBytes(dir.File("plain_file")), "x");
}

TEST(RegistryLocation, FallsBackFromTheVariableToXdgToHome) {
  TempDir dir;
  // None of these folders exists yet, so the writes below have to create them.
  const std::string explicit_path = (dir.path() / "own" / "hive.reg").string();
  const std::string xdg = (dir.path() / "xdg").string();
  const std::string home = (dir.path() / "home").string();
  struct Case {
    const char* label;
    const char* registry;
    const char* config;
    std::string expected;
  };
  // The first case sets all three variables, so it shows that the explicit path wins. An empty or
  // relative XDG_CONFIG_HOME is passed over in favour of the home folder.
  for (const Case& c :
       {Case{"Variable", explicit_path.c_str(), xdg.c_str(), explicit_path},
        Case{"Xdg", nullptr, xdg.c_str(), xdg + "/scrivonel/registry.reg"},
        Case{"EmptyXdg", nullptr, "", home + "/.config/scrivonel/registry.reg"},
        Case{"RelativeXdg", nullptr, "rel/config", home + "/.config/scrivonel/registry.reg"},
        Case{"Home", nullptr, nullptr, home + "/.config/scrivonel/registry.reg"}}) {
    ScopedEnv registry("SCRIVONEL_REGISTRY", c.registry);
    ScopedEnv config("XDG_CONFIG_HOME", c.config);
    ScopedEnv home_env("HOME", home.c_str());
    EXPECT_EQ(HiveFilePath(), c.expected) << c.label;
    // The label serves as the value's name. Three cases end in the same file under home, so only a
    // name of its own shows that this case's write arrived there.
    ASSERT_EQ(SetValue("Software", c.label, "\x01"), ERROR_SUCCESS) << c.label;
    EXPECT_NE(ReadFileBytes(c.expected).find(c.label), std::string::npos) << c.label;
  }
}

}  // namespace
