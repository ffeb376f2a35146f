// What stands behind a HANDLE of the file services: a directory search, an open file or a
// change notification. Private to the platform layer; CloseHandle deletes any of them, and
// each kind releases what it holds in its destructor.
#pragma once

#include "platform/types.h"

struct stat;

namespace platform {

struct KernelObject {
  enum class Kind { Search, File, Notification };

  explicit KernelObject(Kind object_kind) : kind(object_kind) {}
  virtual ~KernelObject() = default;
  KernelObject(const KernelObject&) = delete;
  KernelObject& operator=(const KernelObject&) = delete;

  const Kind kind;
};

// True when handle is a live object of the given kind (never for null or INVALID_HANDLE_VALUE).
bool IsKernelObject(HANDLE handle, KernelObject::Kind kind);

// Opens path for reading without blocking and keeps the descriptor only when it names a
// regular file (a symbolic link to one included), with info its status then; -1 otherwise.
int OpenRegularFile(const char* path, struct stat& info);

}  // namespace platform
