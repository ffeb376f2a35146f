// The registry functions over the hive file. A key handle holds only its path. The hive is
// parsed once per change of its file: every call first asks whether the file still is what
// this process last read or wrote (its stamp, hive_file.h), and reads it again only when it is
// not, or when the stamp is too recent to tell; a re-read that finds the same bytes keeps the
// parsed hive. So two runs, or a user editing the file, never see stale keys.
#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "platform/registry.h"
#include "platform/registry/hive_file.h"
#include "platform/registry/hive_text.h"
#include "platform/test_hooks.h"

namespace platform {

struct RegistryKey {
  std::string path;  // the section path, root included
};

namespace {
RegistryKey g_current_user{"HKEY_CURRENT_USER"};

// The hive file as this process last read or wrote it, and its parse.
struct CachedHive {
  bool filled = false;
  std::string path;
  HiveFile file;
  HiveText hive;
};
CachedHive g_cached;
test::HiveReadCounts g_counts;

// The hive at path as the file holds it now. Unreadable, oversized and missing hives all read
// as an empty one.
const CachedHive& CurrentHive(const std::string& path) {
  const bool same_path = g_cached.filled && g_cached.path == path;
  if (same_path && StampStillHolds(path, g_cached.file.stamp)) return g_cached;
  if (same_path && g_cached.file.state == HiveFile::State::Loaded) {
    ++g_counts.reads;
    if (HiveFileStillHolds(path, g_cached.file)) return g_cached;
  }
  HiveFile file = LoadHiveFile(path);
  ++g_counts.reads;
  if (!same_path || file.state != g_cached.file.state || file.text != g_cached.file.text) {
    g_cached.hive = ParseHive(file.text);
    ++g_counts.parses;
  }
  g_cached.filled = true;
  g_cached.path = path;
  g_cached.file = std::move(file);
  return g_cached;
}

const HiveText& ReadHive() { return CurrentHive(HiveFilePath()).hive; }

// Applies change to the hive and saves it. A hive that could not be read whole is never
// rewritten, so nothing in it is lost. The change is made to the cached hive, which the saved
// text then stands for, so a write costs no parse; after a failed save the next call reads the
// file again.
template <typename Change>
LONG ChangeHive(Change change) {
  const std::string path = HiveFilePath();
  if (path.empty() || CurrentHive(path).file.state == HiveFile::State::Unusable) {
    return ERROR_ACCESS_DENIED;
  }
  change(g_cached.hive);
  std::string text = WriteHive(g_cached.hive);
  if (!SaveHiveFile(path, text)) {
    g_cached.filled = false;
    return ERROR_ACCESS_DENIED;
  }
  g_cached.file.state = HiveFile::State::Loaded;
  g_cached.file.text = std::move(text);
  g_cached.file.stamp = StampHiveFile(path);
  return ERROR_SUCCESS;
}

// The key below parent named by sub_key, whose backslashes separate levels; empty or null
// names the parent itself. False for names that no section line could hold.
bool SubKeyPath(HKEY parent, const char* sub_key, std::string& path) {
  path = parent->path;
  if (sub_key == nullptr || *sub_key == '\0') return true;
  std::string_view name(sub_key);
  if (!IsWritableHiveName(name) || name.front() == '\\' || name.back() == '\\' ||
      name.find("\\\\") != std::string_view::npos) {
    return false;
  }
  path += '\\';
  path += name;
  return true;
}

LONG OpenPath(const std::string& path, HKEY* result) {
  *result = new RegistryKey{path};
  return ERROR_SUCCESS;
}

}  // namespace

HKEY const HKEY_CURRENT_USER = &g_current_user;

LONG RegOpenKeyExA(HKEY parent, const char* sub_key, DWORD, DWORD, HKEY* result) {
  if (parent == nullptr || result == nullptr) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  std::string path;
  if (!SubKeyPath(parent, sub_key, path)) return ERROR_INVALID_PARAMETER;
  if (path != parent->path && !HiveKeyExists(ReadHive(), path)) return ERROR_FILE_NOT_FOUND;
  return OpenPath(path, result);
}

LONG RegCreateKeyExA(HKEY parent, const char* sub_key, DWORD, const char*, DWORD, DWORD, void*,
                     HKEY* result, DWORD* disposition) {
  if (parent == nullptr || result == nullptr) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  std::string path;
  if (!SubKeyPath(parent, sub_key, path)) return ERROR_INVALID_PARAMETER;
  bool exists = path == parent->path || HiveKeyExists(ReadHive(), path);
  if (!exists) {
    LONG status = ChangeHive([&](HiveText& hive) { AddHiveKey(hive, path); });
    if (status != ERROR_SUCCESS) return status;
  }
  if (disposition) *disposition = exists ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
  return OpenPath(path, result);
}

LONG RegQueryValueExA(HKEY key, const char* value_name, DWORD*, DWORD* type, BYTE* data,
                      DWORD* size) {
  if (key == nullptr || (data != nullptr && size == nullptr)) return ERROR_INVALID_PARAMETER;
  const HiveEntry* value = FindHiveValue(ReadHive(), key->path, value_name ? value_name : "");
  if (value == nullptr) return ERROR_FILE_NOT_FOUND;
  // The hive's bound keeps every value far below 4 GiB.
  auto stored = static_cast<DWORD>(value->data.size());
  if (data != nullptr && stored > *size) {
    *size = stored;
    return ERROR_MORE_DATA;
  }
  if (data != nullptr) std::copy(value->data.begin(), value->data.end(), data);
  if (size) *size = stored;
  if (type) *type = value->type;
  return ERROR_SUCCESS;
}

LONG RegSetValueExA(HKEY key, const char* value_name, DWORD, DWORD type, const BYTE* data,
                    DWORD size) {
  if (key == nullptr || (data == nullptr && size > 0)) return ERROR_INVALID_PARAMETER;
  std::string_view name = value_name ? value_name : "";
  if (!IsWritableHiveName(name)) return ERROR_INVALID_PARAMETER;
  // Written as hex, a value takes three bytes of file per byte.
  if (size > kMaxHiveBytes / 3) return ERROR_ACCESS_DENIED;
  std::string_view bytes(reinterpret_cast<const char*>(data), data ? size : 0);
  return ChangeHive([&](HiveText& hive) { SetHiveValue(hive, key->path, name, type, bytes); });
}

LONG RegCloseKey(HKEY key) {
  if (key == nullptr) return ERROR_INVALID_PARAMETER;
  if (key != HKEY_CURRENT_USER) delete key;
  return ERROR_SUCCESS;
}

}  // namespace platform

namespace platform::test {

HiveReadCounts CountHiveReads() { return g_counts; }

}  // namespace platform::test
