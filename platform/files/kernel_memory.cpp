// The address space left to the process, asked of the kernel by mapping it for a moment.
#include <sys/mman.h>

#include <cstddef>

#include "platform/files.h"

namespace platform {

BOOL HasAddressRoom(DWORD megabytes) {
  const std::size_t bytes = std::size_t{megabytes} << 20;
  // Never touched, so it costs no memory: only the limit on mappings counts it.
  void* room =
      ::mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (room == MAP_FAILED) return FALSE;
  ::munmap(room, bytes);
  return TRUE;
}

}  // namespace platform
