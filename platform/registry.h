// The current user's registry hive, kept as a text file in the registry editor's export
// format (REGEDIT4) at $SCRIVONEL_REGISTRY, else $XDG_CONFIG_HOME/scrivonel/registry.reg
// (~/.config/... when XDG_CONFIG_HOME is unset or relative). Key and value names match without
// regard to ASCII case. Every write is atomic and keeps every other key, value and unparsed line.
#pragma once

#include "platform/types.h"

namespace platform {

struct RegistryKey;
using HKEY = RegistryKey*;
extern HKEY const HKEY_CURRENT_USER;

constexpr DWORD KEY_READ = 0x20019;
constexpr DWORD KEY_ALL_ACCESS = 0xF003F;
constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;

constexpr LONG ERROR_SUCCESS = 0;
constexpr LONG ERROR_FILE_NOT_FOUND = 2;
constexpr LONG ERROR_ACCESS_DENIED = 5;
constexpr LONG ERROR_INVALID_PARAMETER = 87;
constexpr LONG ERROR_MORE_DATA = 234;

LONG RegOpenKeyExA(HKEY parent, const char* sub_key, DWORD options, DWORD access, HKEY* result);
LONG RegCreateKeyExA(HKEY parent, const char* sub_key, DWORD reserved, const char* key_class,
                     DWORD options, DWORD access, void* security, HKEY* result, DWORD* disposition);
// A value larger than *size fails with ERROR_MORE_DATA and leaves data untouched.
LONG RegQueryValueExA(HKEY key, const char* value_name, DWORD* reserved, DWORD* type, BYTE* data,
                      DWORD* size);
LONG RegSetValueExA(HKEY key, const char* value_name, DWORD reserved, DWORD type, const BYTE* data,
                    DWORD size);
LONG RegCloseKey(HKEY key);

}  // namespace platform
