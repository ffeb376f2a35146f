/*
 * Builds the path left to right in the caller's buffer, measuring each part before copying it.
 */
#include "monitor/paths.h"

#include <cstring>

int JoinPath(char* out, std::size_t size, std::initializer_list<const char*> parts) {
  if (size == 0) return -1;
  std::size_t length = 0;
  bool first = true;
  for (const char* part : parts) {
    bool separator = !first && (length == 0 || out[length - 1] != '/');
    std::size_t part_length = std::strlen(part);
    std::size_t needed = (separator ? 1 : 0) + part_length;
    // The equal case fails to leave room for the terminator: size 8 holds "abc/def", not
    // "abc/defg".
    if (needed >= size - length) {
      out[0] = '\0';
      return -1;
    }
    if (separator) out[length++] = '/';
    std::memcpy(out + length, part, part_length);
    length += part_length;
    first = false;
  }
  out[length] = '\0';
  return 0;
}
