// The nine persisted settings: one key of the current user's hive, each value REG_BINARY,
// 4-byte values a 32-bit signed little-endian integer, last_print_path a 512-byte text field.
// Read once at startup, each into a field that already holds its default, and written all
// together on the exit path; a failed read leaves the field's default in place.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/types.h"

// Software\Orrinvale Software\Scrivonel\v2.0 below HKEY_CURRENT_USER.
inline constexpr char kSettingsKey1[] = "Software";
inline constexpr char kSettingsKey2[] = "Orrinvale Software";
inline constexpr char kSettingsKey3[] = "Scrivonel";
inline constexpr char kSettingsKey4[] = "v2.0";

inline constexpr char kWindowX[] = "window_x";
inline constexpr char kWindowY[] = "window_y";
inline constexpr char kWindowW[] = "window_w";
inline constexpr char kWindowH[] = "window_h";
inline constexpr char kLastPrintPath[] = "last_print_path";
inline constexpr char kOpenMinimized[] = "open_minimized";
inline constexpr char kShowDialog[] = "show_dialog";
inline constexpr char kPausePages[] = "pause_pages";
inline constexpr char kPrintToScreen[] = "print_to_screen";

// The stored sizes: every value but last_print_path is an integer; the text field counts its
// terminator, and the spooler keeps the path in a field of that size.
inline constexpr platform::DWORD kIntSettingSize = 4;
inline constexpr platform::DWORD kLastPrintPathSize = 512;

struct SettingInfo {
  const char* name;
  platform::DWORD size;        // bytes stored
  std::int32_t default_value;  // for last_print_path: 0, the empty text
};

// In the order startup reads them.
inline constexpr SettingInfo kSettingsTable[] = {
    {kWindowX, kIntSettingSize, 25},         {kWindowY, kIntSettingSize, 25},
    {kWindowW, kIntSettingSize, 618},        {kWindowH, kIntSettingSize, 825},
    {kLastPrintPath, kLastPrintPathSize, 0}, {kOpenMinimized, kIntSettingSize, 0},
    {kShowDialog, kIntSettingSize, 1},       {kPausePages, kIntSettingSize, 0},
    {kPrintToScreen, kIntSettingSize, 0},
};

// The table's default for the setting name; 0 for a name it does not hold.
constexpr std::int32_t SettingDefault(std::string_view name) {
  for (const SettingInfo& info : kSettingsTable)
    if (name == info.name) return info.default_value;
  return 0;
}

// Reads the value into buffer: 0, or -1 with the buffer untouched when the value is missing or
// longer than capacity. A shorter value fills only the leading bytes.
int ReadSetting(const char* name, void* buffer, platform::DWORD capacity);

// Writes size bytes as the value, creating the key where missing. 0 or -1.
int WriteSetting(const char* name, const void* data, platform::DWORD size);

// A 4-byte value as a little-endian integer. value keeps its bytes where the read fails, and
// those past a shorter stored value, so a default already in it stays.
int ReadIntSetting(const char* name, std::int32_t& value);
int WriteIntSetting(const char* name, std::int32_t value);
