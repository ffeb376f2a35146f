// How much a parsed hive holds: about the file's bytes, however many lines parse as nothing.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "platform/hive_text.h"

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

}  // namespace
