// Full path names: absolute against the current directory and normalised by text alone, so
// a symbolic link on the way is kept as it was written.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files.h"

namespace platform {

namespace {

bool Absolute(const char* name, std::string* out) {
  if (name[0] == '/') {
    *out = name;
    return true;
  }
  char* cwd = getcwd(nullptr, 0);
  if (cwd == nullptr) return false;
  *out = std::string(cwd) + '/' + name;
  std::free(cwd);
  return true;
}

// Drops empty and "." components, lets ".." remove the one before (never above the root) and
// keeps a trailing slash that the name was written with.
std::string Normalise(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t begin = 0;
  while (begin <= path.size()) {
    std::size_t end = path.find('/', begin);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(begin, end - begin);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    begin = end + 1;
  }
  std::string result;
  for (const std::string& part : parts) result += '/' + part;
  if (result.empty() || path.back() == '/') result += '/';
  return result;
}

}  // namespace

DWORD GetFullPathNameA(const char* name, DWORD buffer_size, char* buffer, char** file_part) {
  if (name == nullptr || name[0] == '\0') return 0;
  std::string absolute;
  if (!Absolute(name, &absolute)) return 0;
  std::string full = Normalise(absolute);
  if (full.size() >= UINT32_MAX) return 0;
  if (buffer == nullptr || full.size() + 1 > buffer_size)
    return static_cast<DWORD>(full.size() + 1);
  std::memcpy(buffer, full.c_str(), full.size() + 1);
  if (file_part != nullptr) {
    *file_part = full.back() == '/' ? nullptr : buffer + full.rfind('/') + 1;
  }
  return static_cast<DWORD>(full.size());
}

}  // namespace platform
