#include "monitor/user_discovery.h"

#include <cstdint>
#include <cstring>

#include "monitor/paths.h"
#include "platform/kernel.h"
#include "platform/window.h"
#include "settings/registry_values.h"

namespace {

using platform::HANDLE;
using platform::INVALID_HANDLE_VALUE;
using platform::WIN32_FIND_DATAA;

constexpr const char* kMonitorFail = "Monitor Fail: ";
constexpr platform::DWORD kNotifyFilter =
    platform::FILE_NOTIFY_CHANGE_FILE_NAME | platform::FILE_NOTIFY_CHANGE_LAST_WRITE;

void Tell(SpoolerState& state, const char* text, const char* caption) {
  platform::ShowWindow(state.main_window, platform::SW_SHOWNORMAL);
  platform::MessageBoxA(nullptr, text, caption, platform::MB_OK);
}

// Copies text into a field of size bytes; false (field untouched) when it does not fit.
bool CopyField(char* field, std::size_t size, const char* text) {
  std::size_t length = std::strlen(text);
  if (length >= size) return false;
  std::memcpy(field, text, length + 1);
  return true;
}

// One registry key's Path; a value that fills all 512 bytes without a terminator does not fit.
bool ReadPalmPath(SpoolerState& state, const char* vendor, const char* product) {
  char value[sizeof state.palm_path] = {};
  if (ReadRegistryValue("Software", vendor, product, "Core", "Path", value, sizeof value) != 0 ||
      std::memchr(value, '\0', sizeof value) == nullptr) {
    return false;
  }
  std::memcpy(state.palm_path, value, sizeof value);
  return true;
}

bool IsFolderCandidate(const WIN32_FIND_DATAA& entry) {
  return (entry.dwFileAttributes & platform::FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         std::strcmp(entry.cFileName, ".") != 0 && std::strcmp(entry.cFileName, "..") != 0;
}

// An entry exists when a search on its exact path finds it, file or folder.
bool EntryExists(const char* folder, const char* sub, const char* name) {
  char path[kPathBufferSize];
  if (JoinPath(path, sizeof path, {folder, sub, name}) != 0) return false;
  WIN32_FIND_DATAA entry;
  HANDLE search = platform::FindFirstFileA(path, &entry);
  if (search == INVALID_HANDLE_VALUE) return false;
  platform::FindClose(search);
  return true;
}

// The first subfolder, in search order, that holds "Saved_Preferences.PRC"; false when none
// does, the folder cannot be searched, or that subfolder's name does not fit backup_dir.
bool FindPreferencesFolder(const char* user_path, char* backup_dir, std::size_t size) {
  char pattern[kPathBufferSize];
  if (JoinPath(pattern, sizeof pattern, {user_path, "*"}) != 0) return false;
  WIN32_FIND_DATAA entry;
  HANDLE search = platform::FindFirstFileA(pattern, &entry);
  if (search == INVALID_HANDLE_VALUE) return false;
  bool found = false;
  do {
    found = IsFolderCandidate(entry) &&
            EntryExists(user_path, entry.cFileName, "Saved_Preferences.PRC");
  } while (!found && platform::FindNextFileA(search, &entry));
  platform::FindClose(search);
  return found && CopyField(backup_dir, size, entry.cFileName);
}

// Chooses the folder to watch in a candidate user folder: "backup", else the fallback.
bool ChooseWatchedFolder(const SpoolerState& state, const char* user, UserFolder& folder) {
  char user_path[kPathBufferSize];
  if (JoinPath(user_path, sizeof user_path, {state.palm_path, user}) != 0) return false;
  if (EntryExists(state.palm_path, user, "backup")) {
    return CopyField(folder.backup_dir, sizeof folder.backup_dir, "backup");
  }
  return FindPreferencesFolder(user_path, folder.backup_dir, sizeof folder.backup_dir);
}

// The status line: the path, or the failure mark and the path, cut to the field.
void SetDisplayText(UserFolder& folder, const char* path, bool armed) {
  char text[kPathBufferSize + 16];
  std::strcpy(text, armed ? "" : kMonitorFail);
  std::strcat(text, path);
  std::size_t length = std::strlen(text);
  if (length >= sizeof folder.display_text) length = sizeof folder.display_text - 1;
  std::memcpy(folder.display_text, text, length);
  folder.display_text[length] = '\0';
}

// Opens the file unless its writer still holds it open.
HANDLE OpenUnlessBeingWritten(const char* path) {
  return platform::CreateFileA(path, platform::GENERIC_READ, platform::FILE_SHARE_READ, nullptr,
                               platform::OPEN_EXISTING, platform::FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The file the command-line job names (relative to the current folder, links followed).
struct PendingJob {
  bool named = false;
  platform::FileIdentity identity;
};

PendingJob PendingJobOf(const SpoolerState& state) {
  PendingJob job;
  job.named = state.pending_job_path[0] != '\0' &&
              platform::GetPathIdentity(state.pending_job_path, &job.identity);
  return job;
}

// Whether the open file is the command-line job's, by whatever path either of them names it.
bool IsPendingJob(HANDLE file, const PendingJob& pending) {
  platform::FileIdentity identity;
  return pending.named && platform::GetFileIdentity(file, &identity) &&
         identity == pending.identity;
}

// A spool file that opens while others may read it is not being written: delete it, unless it
// is the command-line job's, whose job prints it; its time is then recorded as seen, so that
// the watcher does not print it again until it changes.
void DeleteStaleSpoolFiles(const char* watched, const PendingJob& pending, UserFolder& folder) {
  struct SpoolName {
    const char* name;
    std::int32_t& last_write;
  };
  const SpoolName names[] = {{kSpoolFileUnderscore, folder.last_write_underscore},
                             {kSpoolFileSpace, folder.last_write_space}};
  for (const SpoolName& spool : names) {
    char path[kPathBufferSize];
    if (JoinPath(path, sizeof path, {watched, spool.name}) != 0) continue;
    HANDLE file = OpenUnlessBeingWritten(path);
    if (file == INVALID_HANDLE_VALUE) continue;
    const bool kept = IsPendingJob(file, pending);
    platform::FILETIME written;
    if (kept && platform::GetFileTime(file, nullptr, nullptr, &written)) {
      spool.last_write = static_cast<std::int32_t>(written.dwLowDateTime);
    }
    platform::CloseHandle(file);
    if (!kept) platform::DeleteFileA(path);
  }
}

bool SpoolPathsFit(const char* watched) {
  char path[kPathBufferSize];
  return JoinPath(path, sizeof path, {watched, kSpoolFileSpace}) == 0 &&
         JoinPath(path, sizeof path, {watched, kSpoolFileUnderscore}) == 0;
}

// Accepts the candidate as the next entry when it qualifies and every name fits.
void ExamineCandidate(SpoolerState& state, const char* user, const PendingJob& pending) {
  UserFolder folder;
  char watched[kPathBufferSize];
  if (!CopyField(folder.user_name, sizeof folder.user_name, user) ||
      !ChooseWatchedFolder(state, user, folder) ||
      JoinPath(watched, sizeof watched, {state.palm_path, user, folder.backup_dir}) != 0 ||
      !SpoolPathsFit(watched)) {
    return;
  }
  int i = state.user_count;
  HANDLE notification =
      platform::FindFirstChangeNotificationA(watched, platform::FALSE, kNotifyFilter);
  state.notify_handles[i] = notification;
  SetDisplayText(folder, watched, notification != INVALID_HANDLE_VALUE);
  folder.last_write_underscore = -1;
  folder.last_write_space = -1;
  DeleteStaleSpoolFiles(watched, pending, folder);
  state.users[i] = folder;
  ++state.user_count;
}

void FindUsers(SpoolerState& state) {
  state.user_count = 0;
  char pattern[kPathBufferSize];
  if (JoinPath(pattern, sizeof pattern, {state.palm_path, "*"}) != 0) return;
  WIN32_FIND_DATAA entry;
  HANDLE search = platform::FindFirstFileA(pattern, &entry);
  if (search == INVALID_HANDLE_VALUE) return;
  const PendingJob pending = PendingJobOf(state);
  do {
    if (IsFolderCandidate(entry)) ExamineCandidate(state, entry.cFileName, pending);
  } while (state.user_count < kMaxUsers && platform::FindNextFileA(search, &entry));
  platform::FindClose(search);
}

}  // namespace

int DiscoverUserFolders(SpoolerState& state) {
  if (!ReadPalmPath(state, "U.S. Robotics", "Pilot Desktop") &&
      !ReadPalmPath(state, "3Com", "Palm Desktop")) {
    Tell(state,
         "Cannot locate a path to the Palm Desktop backup files.  Make sure Palm Desktop "
         "software is installed.",
         "Registry Error");
    return -1;
  }
  FindUsers(state);
  if (state.user_count == 0) {
    Tell(state, "Can't find any valid user folders", "Scrivonel Spooler");
  }
  return 0;
}
