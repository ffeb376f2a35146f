#include "monitor/user_discovery.h"

#include <cstring>

#include "monitor/paths.h"
#include "monitor/stale_sweep.h"
#include "platform/files.h"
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
  if (EntryExists(state.palm_path, user, kBackupFolder)) {
    return CopyField(folder.backup_dir, sizeof folder.backup_dir, kBackupFolder);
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

bool SpoolPathsFit(const char* watched) {
  char path[kPathBufferSize];
  return JoinPath(path, sizeof path, {watched, kSpoolFileSpace}) == 0 &&
         JoinPath(path, sizeof path, {watched, kSpoolFileUnderscore}) == 0;
}

// What the sweep of every accepted folder needs and tells.
struct StartSweep {
  PendingJob pending;
  TrashedJobs trashed;
};

// Accepts the candidate as the next entry when it qualifies and every name fits.
void ExamineCandidate(SpoolerState& state, const char* user, StartSweep& sweep) {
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
  const int trashed = SweepStaleSpoolFiles(watched, sweep.pending, folder);
  if (trashed > 0) {
    sweep.trashed.files += trashed;
    sweep.trashed.users.push_back(folder.user_name);
  }
  state.users[i] = folder;
  ++state.user_count;
}

void FindUsers(SpoolerState& state, StartSweep& sweep) {
  state.user_count = 0;
  char pattern[kPathBufferSize];
  if (JoinPath(pattern, sizeof pattern, {state.palm_path, "*"}) != 0) return;
  WIN32_FIND_DATAA entry;
  HANDLE search = platform::FindFirstFileA(pattern, &entry);
  if (search == INVALID_HANDLE_VALUE) return;
  sweep.pending = PendingJobOf(state);
  do {
    if (IsFolderCandidate(entry)) ExamineCandidate(state, entry.cFileName, sweep);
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
  StartSweep sweep;
  FindUsers(state, sweep);
  TellOfTrashedJobs(state.main_window, sweep.trashed);
  if (state.user_count == 0) {
    Tell(state, "Can't find any valid user folders", "Scrivonel Spooler");
  }
  return 0;
}
