#include <algorithm>
#include <cstring>

#include "app/spooler_app.h"

// The path is everything after the first "-t " of the arguments; the program's own path is not
// searched, since a folder named like "my-t x" would otherwise give the rest of it as a job. A
// line that begins with a quote loses its last character (the closing quote of a quoted path).
// A path that does not fit the field is ignored rather than cut, since a shortened path could
// name another file.
void ParseCommandLine(SpoolerState& state, const char* command_line,
                      std::size_t program_path_length) {
  state.pending_job_path[0] = '\0';
  if (!command_line) return;
  const bool quoted = command_line[0] == '"';
  const std::size_t line_length = std::strlen(command_line);
  const char* arguments = command_line + std::min(program_path_length, line_length);
  const char* option = std::strstr(arguments, "-t ");
  if (!option) return;
  const char* path = option + 3;
  std::size_t length = std::strlen(path);
  if (quoted && length > 0) --length;
  if (length >= sizeof(state.pending_job_path)) return;
  std::memcpy(state.pending_job_path, path, length);
  state.pending_job_path[length] = '\0';
}
