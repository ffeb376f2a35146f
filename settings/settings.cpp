/*
 * Ties the registry reader and writer to the fixed settings key path, and converts integers to and
 * from four little-endian bytes whatever the host's byte order.
 */
#include "settings/settings.h"

#include "settings/registry_values.h"

int ReadSetting(const char* name, void* buffer, platform::DWORD capacity) {
  return ReadRegistryValue(kSettingsKey1, kSettingsKey2, kSettingsKey3, kSettingsKey4, name, buffer,
                           capacity);
}

int WriteSetting(const char* name, const void* data, platform::DWORD size) {
  return WriteRegistryValue(kSettingsKey1, kSettingsKey2, kSettingsKey3, kSettingsKey4, name, data,
                            size);
}

namespace {

void EncodeLE32(std::int32_t value, platform::BYTE (&bytes)[kIntSettingSize]) {
  // Shifting the unsigned form is well defined for negative values too: -2 is stored as FE FF FF
  // FF.
  auto bits = static_cast<std::uint32_t>(value);
  for (platform::DWORD i = 0; i < kIntSettingSize; ++i)
    bytes[i] = static_cast<platform::BYTE>(bits >> (8 * i));
}

std::int32_t DecodeLE32(const platform::BYTE (&bytes)[kIntSettingSize]) {
  std::uint32_t bits = 0;
  for (platform::DWORD i = 0; i < kIntSettingSize; ++i)
    bits |= static_cast<std::uint32_t>(bytes[i]) << (8 * i);
  return static_cast<std::int32_t>(bits);
}

}  // namespace

int ReadIntSetting(const char* name, std::int32_t& value) {
  platform::BYTE bytes[kIntSettingSize];
  // Filling the bytes from the caller's value first lets a shorter stored value replace only the
  // low ones: with 825 (39 03 00 00), a stored single byte 01 gives 769.
  EncodeLE32(value, bytes);
  if (ReadSetting(name, bytes, sizeof bytes) != 0) return -1;
  value = DecodeLE32(bytes);
  return 0;
}

int WriteIntSetting(const char* name, std::int32_t value) {
  platform::BYTE bytes[kIntSettingSize];
  EncodeLE32(value, bytes);
  return WriteSetting(name, bytes, sizeof bytes);
}
