// The text of a registry hive in the registry editor's export format (REGEDIT4), held as the
// file's own lines so that a rewrite keeps every byte it did not change. No file I/O here:
// the hive file lives in registry_hive.cpp, and a fuzzer can drive this part alone.
//
// What parses: "[ROOT\key\path]" sections; below a section, values "name"=..., @=... (the
// default value) as "string" (\\ and \" escapes; raw bytes are the text and a terminating 0),
// dword:XXXXXXXX (4 bytes little-endian), hex:xx,xx (REG_BINARY) and hex(N):xx,xx (type N),
// hex lists continuing over lines that end in a backslash. Every other line, and a value that
// does not parse, is kept as it is and reads as absent. Names and strings are bytes as they
// are; names match without regard to ASCII case.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/types.h"

namespace platform {

struct HiveEntry {
  enum class Kind { Other, Section, Value };
  Kind kind = Kind::Other;
  std::string raw;       // the entry's bytes in the file, line ends included
  std::string key_path;  // Section: the path between the brackets, e.g. HKEY_CURRENT_USER\Software
  std::string name;      // Value: the unescaped name, empty for @
  DWORD type = 0;        // Value: its registry type
  std::string data;      // Value: its raw bytes
};

struct HiveText {
  // In file order. Lines that parse as nothing come as one Other entry per run of them, so the
  // entries of a hive cost about its size in bytes plus one HiveEntry per section and value.
  std::vector<HiveEntry> entries;
};

// Time and memory linear in the size of text.
HiveText ParseHive(std::string_view text);
// The file's bytes: every entry's raw text in order.
std::string WriteHive(const HiveText& hive);

// A key exists when its section, or a section below it, exists.
bool HiveKeyExists(const HiveText& hive, std::string_view key_path);
// The value that an import would leave: the last one of that name in any section of the key.
const HiveEntry* FindHiveValue(const HiveText& hive, std::string_view key_path,
                               std::string_view name);

// Appends a section for key_path unless the key exists. An empty hive gets the REGEDIT4 header.
void AddHiveKey(HiveText& hive, std::string_view key_path);
// Replaces the value in place, or adds it at the end of the key's last section (the section is
// appended when the key has none of its own). REG_BINARY is written as hex:, wrapped as the
// registry editor wraps it; other types as hex(N):.
void SetHiveValue(HiveText& hive, std::string_view key_path, std::string_view name, DWORD type,
                  std::string_view data);

// Whether a key or value name can be written without breaking the file's lines.
bool IsWritableHiveName(std::string_view name);

}  // namespace platform
