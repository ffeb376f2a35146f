// Reads and writes one value under a four-level key path of the current user's hive.
#pragma once

#include "platform/types.h"

// Returns 0 when the value was read into buffer, -1 on any failure (a missing key or value, or
// a stored value larger than capacity); on failure the buffer keeps its content. A shorter
// value fills only the leading bytes. The stored type is not checked.
int ReadRegistryValue(const char* key1, const char* key2, const char* key3, const char* key4,
                      const char* value_name, void* buffer, platform::DWORD capacity);

// Creates the key path where missing and writes size bytes as a REG_BINARY value.
// Returns 0 or -1 (also -1 at once when value_name is null or empty).
int WriteRegistryValue(const char* key1, const char* key2, const char* key3, const char* key4,
                       const char* value_name, const void* data, platform::DWORD size);
