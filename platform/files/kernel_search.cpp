// Directory searches: "DIR/*" lists DIR in readdir order, any other path finds that one entry.
#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "platform/files.h"
#include "platform/files/kernel_object.h"

namespace platform {

namespace {

struct Search final : KernelObject {
  explicit Search(DIR* listing) : KernelObject(Kind::Search), dir(listing) {}
  ~Search() override {
    if (dir != nullptr) closedir(dir);
  }
  DIR* dir;  // null for a search that found its one entry
};

bool IsListing(const std::string& path) {
  return !path.empty() && path.back() == '*' && (path.size() == 1 || path[path.size() - 2] == '/');
}

// The folder a listing pattern names: "DIR/*" -> "DIR", "/*" -> "/", "*" -> ".".
std::string ListedFolder(const std::string& pattern) {
  if (pattern.size() == 1) return ".";
  if (pattern.size() == 2) return "/";
  return pattern.substr(0, pattern.size() - 2);
}

// The directory bit follows symbolic links; a link that leads nowhere is a plain entry.
DWORD AttributesOf(DIR* dir, const dirent& entry) {
  if (entry.d_type == DT_DIR) return FILE_ATTRIBUTE_DIRECTORY;
  if (entry.d_type != DT_LNK && entry.d_type != DT_UNKNOWN) return FILE_ATTRIBUTE_NORMAL;
  struct stat info {};
  if (fstatat(dirfd(dir), entry.d_name, &info, 0) == 0 && S_ISDIR(info.st_mode)) {
    return FILE_ATTRIBUTE_DIRECTORY;
  }
  return FILE_ATTRIBUTE_NORMAL;
}

bool FillName(const char* name, std::size_t length, WIN32_FIND_DATAA* data) {
  if (length >= sizeof data->cFileName) return false;
  std::memcpy(data->cFileName, name, length);
  data->cFileName[length] = '\0';
  return true;
}

// Next entry of a listing; names that do not fit cFileName are passed over.
bool NextListed(Search& search, WIN32_FIND_DATAA* data) {
  while (const dirent* entry = readdir(search.dir)) {
    if (!FillName(entry->d_name, std::strlen(entry->d_name), data)) continue;
    data->dwFileAttributes = AttributesOf(search.dir, *entry);
    return true;
  }
  return false;
}

HANDLE FindListing(const std::string& pattern, WIN32_FIND_DATAA* data) {
  DIR* dir = opendir(ListedFolder(pattern).c_str());
  if (dir == nullptr) return INVALID_HANDLE_VALUE;
  auto* search = new Search(dir);
  if (!NextListed(*search, data)) {
    delete search;
    return INVALID_HANDLE_VALUE;
  }
  return search;
}

// The one entry a path names, reported under its last component.
HANDLE FindEntry(const std::string& path, WIN32_FIND_DATAA* data) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return INVALID_HANDLE_VALUE;
  std::size_t end = path.find_last_not_of('/');
  if (end == std::string::npos) return INVALID_HANDLE_VALUE;
  std::size_t slash = path.rfind('/', end);
  std::size_t begin = slash == std::string::npos ? 0 : slash + 1;
  if (!FillName(path.data() + begin, end + 1 - begin, data)) return INVALID_HANDLE_VALUE;
  bool folder = stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  data->dwFileAttributes = folder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
  return new Search(nullptr);
}

}  // namespace

HANDLE FindFirstFileA(const char* path, WIN32_FIND_DATAA* data) {
  if (path == nullptr || data == nullptr) return INVALID_HANDLE_VALUE;
  std::string text(path);
  return IsListing(text) ? FindListing(text, data) : FindEntry(text, data);
}

BOOL FindNextFileA(HANDLE search, WIN32_FIND_DATAA* data) {
  if (!IsKernelObject(search, KernelObject::Kind::Search) || data == nullptr) return FALSE;
  auto* listing = static_cast<Search*>(search);
  return listing->dir != nullptr && NextListed(*listing, data) ? TRUE : FALSE;
}

BOOL FindClose(HANDLE search) {
  if (!IsKernelObject(search, KernelObject::Kind::Search)) return FALSE;
  delete search;
  return TRUE;
}

}  // namespace platform
