// ParseCommandLine on the bytes as one zero-terminated command line whose program path ends at
// its first blank: the captured path must be terminated inside its field and be the text after
// a "-t " of the arguments.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "app/spooler_app.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string line(reinterpret_cast<const char*>(data), size);
  const auto state = std::make_unique<SpoolerState>();
  std::memset(state->pending_job_path, 'x', sizeof(state->pending_job_path));
  const std::size_t program = std::min(line.find(' '), std::strlen(line.c_str()));
  ParseCommandLine(*state, line.c_str(), program);
  const char* path = state->pending_job_path;
  const std::size_t length = strnlen(path, sizeof(state->pending_job_path));
  if (length == sizeof(state->pending_job_path)) __builtin_trap();
  if (length > 0 && line.find("-t " + std::string(path, length), program) == std::string::npos) {
    __builtin_trap();
  }
  return 0;
}
