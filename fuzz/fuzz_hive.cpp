// The hive parser on the bytes, then one value written through the registry functions into a
// hive file that holds them. The first byte picks the key and value name, the second the
// length of the value's data that follows; the rest is the hive file.
//
// Checked: parsing and writing back gives the same bytes; the written value reads back the
// same; every other value reads as it did before; every line that did not parse is still in
// the file.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_app.h"
#include "settings/registry_values.h"
#include "tests/support/platform_internals.h"

namespace {

struct KeyPath {
  const char* levels[4];
};

constexpr KeyPath kKeys[] = {
    {{"Software", "Orrinvale Software", "Scrivonel", "v2.0"}},
    {{"Software", "U.S. Robotics", "Pilot Desktop", "Core"}},
};
constexpr const char* kNames[] = {
    "window_x", "last_print_path", "Path", "WINDOW_X", "show_dialog", "a b", "x=y", "\"q\""};
constexpr unsigned kCapacity = 600;

std::string g_hive_path;

struct Read {
  int result;
  std::string bytes;
};

Read ReadValue(const KeyPath& key, const char* name) {
  std::string buffer(kCapacity, '\xA5');
  const int result = ReadRegistryValue(key.levels[0], key.levels[1], key.levels[2], key.levels[3],
                                       name, buffer.data(), kCapacity);
  return {result, buffer};
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return lower(x) == lower(y);
  });
}

// Without their line ends: a last line that had none gets one when the file grows.
std::vector<std::string> UnparsedLines(const platform::HiveText& hive) {
  std::vector<std::string> lines;
  for (const auto& entry : hive.entries) {
    if (entry.kind != platform::HiveEntry::Kind::Other) continue;
    const std::size_t end = entry.raw.find_last_not_of("\r\n");
    lines.push_back(entry.raw.substr(0, end == std::string::npos ? 0 : end + 1));
  }
  return lines;
}

std::string FileBytes() {
  std::ifstream in(g_hive_path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_hive_path = std::string(FuzzScratchDir()) + "/registry.reg";
  setenv("SCRIVONEL_REGISTRY", g_hive_path.c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2 || size - 2 < data[1]) return 0;
  const KeyPath& key = kKeys[data[0] & 1];
  const char* name = kNames[(data[0] >> 1) % std::size(kNames)];
  const std::string value(reinterpret_cast<const char*>(data + 2), data[1]);
  const std::string text(reinterpret_cast<const char*>(data + 2 + data[1]), size - 2 - data[1]);

  const platform::HiveText hive = platform::ParseHive(text);
  Check(platform::WriteHive(hive) == text);

  std::ofstream(g_hive_path, std::ios::binary | std::ios::trunc) << text;
  std::vector<Read> before;
  for (const char* other : kNames) before.push_back(ReadValue(key, other));

  const int written = WriteRegistryValue(key.levels[0], key.levels[1], key.levels[2], key.levels[3],
                                         name, value.data(), static_cast<unsigned>(value.size()));
  Check(written == 0);
  const Read back = ReadValue(key, name);
  Check(back.result == 0 && back.bytes.compare(0, value.size(), value) == 0 &&
        back.bytes.find_first_not_of('\xA5', value.size()) == std::string::npos);
  for (std::size_t i = 0; i < std::size(kNames); ++i) {
    if (SameIgnoringCase(kNames[i], name)) continue;
    const Read now = ReadValue(key, kNames[i]);
    Check(now.result == before[i].result && now.bytes == before[i].bytes);
  }

  std::vector<std::string> kept = UnparsedLines(platform::ParseHive(FileBytes()));
  for (const std::string& line : UnparsedLines(hive)) {
    const auto found = std::find(kept.begin(), kept.end(), line);
    Check(found != kept.end());
    kept.erase(found);
  }
  return 0;
}
