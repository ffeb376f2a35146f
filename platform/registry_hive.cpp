// The registry functions over the hive file. A key handle holds only its path; every call reads
// the file anew (it is small), so two runs, or a user editing the file, never see stale keys.
#include <algorithm>
#include <string>
#include <string_view>

#include "platform/hive_file.h"
#include "platform/hive_text.h"
#include "platform/registry.h"

namespace platform {

struct RegistryKey {
  std::string path;  // the section path, root included
};

namespace {
RegistryKey g_current_user{"HKEY_CURRENT_USER"};

// Unreadable, oversized and missing hives all read as an empty one.
HiveText ReadHive() {
  HiveFile file = LoadHiveFile(HiveFilePath());
  return ParseHive(file.text);
}

// Parses the hive, applies change and saves it. A hive that could not be read whole is never
// rewritten, so nothing in it is lost.
template <typename Change>
LONG ChangeHive(Change change) {
  std::string path = HiveFilePath();
  HiveFile file = LoadHiveFile(path);
  if (path.empty() || file.state == HiveFile::State::Unusable) return ERROR_ACCESS_DENIED;
  HiveText hive = ParseHive(file.text);
  change(hive);
  return SaveHiveFile(path, WriteHive(hive)) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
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
  HiveText hive = ReadHive();
  const HiveEntry* value = FindHiveValue(hive, key->path, value_name ? value_name : "");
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
