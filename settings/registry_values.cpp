/*
 * Reads or writes one registry value by walking four nested keys down from HKEY_CURRENT_USER, each
 * opened relative to the one before. Both directions stop the walk at the first failure, touch the
 * value only if the innermost key was reached, then close the chain and reduce the status to 0 or
 * -1.
 */
#include "settings/registry_values.h"

#include "platform/registry.h"

using platform::DWORD;
using platform::HKEY;
using platform::LONG;

namespace {

constexpr int kLevels = 4;

// Closes the keys that were opened, innermost first.
void CloseChain(HKEY (&keys)[kLevels]) {
  // A null entry is a level the walk did not reach. The predefined root is not in the array, so it
  // is not closed here.
  for (int level = kLevels - 1; level >= 0; --level) {
    if (keys[level] != nullptr) platform::RegCloseKey(keys[level]);
  }
}

}  // namespace

int ReadRegistryValue(const char* key1, const char* key2, const char* key3, const char* key4,
                      const char* value_name, void* buffer, DWORD capacity) {
  const char* names[kLevels] = {key1, key2, key3, key4};
  HKEY keys[kLevels] = {};
  HKEY parent = platform::HKEY_CURRENT_USER;
  LONG status = platform::ERROR_SUCCESS;
  for (int level = 0; level < kLevels && status == platform::ERROR_SUCCESS; ++level) {
    status = platform::RegOpenKeyExA(parent, names[level], 0, platform::KEY_READ, &keys[level]);
    // After a failed open this handle is not used, as the loop condition ends the walk first.
    parent = keys[level];
  }
  if (status == platform::ERROR_SUCCESS) {
    // The query call overwrites size with the value's stored length, which is not passed on to the
    // caller.
    DWORD size = capacity;
    status = platform::RegQueryValueExA(keys[kLevels - 1], value_name, nullptr, nullptr,
                                        static_cast<platform::BYTE*>(buffer), &size);
  }
  CloseChain(keys);
  return status == platform::ERROR_SUCCESS ? 0 : -1;
}

int WriteRegistryValue(const char* key1, const char* key2, const char* key3, const char* key4,
                       const char* value_name, const void* data, DWORD size) {
  // Tested before the walk so that a bad name creates no keys; Windows would take it as the key's
  // unnamed default value.
  if (value_name == nullptr || *value_name == '\0') return -1;
  const char* names[kLevels] = {key1, key2, key3, key4};
  HKEY keys[kLevels] = {};
  HKEY parent = platform::HKEY_CURRENT_USER;
  LONG status = platform::ERROR_SUCCESS;
  for (int level = 0; level < kLevels && status == platform::ERROR_SUCCESS; ++level) {
    DWORD disposition = 0;
    // Opens the key if it already exists, so first and later writes share this path. Keys created
    // before a failure remain.
    status =
        platform::RegCreateKeyExA(parent, names[level], 0, "", platform::REG_OPTION_NON_VOLATILE,
                                  platform::KEY_ALL_ACCESS, nullptr, &keys[level], &disposition);
    parent = keys[level];
  }
  if (status == platform::ERROR_SUCCESS) {
    status = platform::RegSetValueExA(keys[kLevels - 1], value_name, 0, platform::REG_BINARY,
                                      static_cast<const platform::BYTE*>(data), size);
  }
  CloseChain(keys);
  return status == platform::ERROR_SUCCESS ? 0 : -1;
}
