#include "monitor/spool_watcher.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "app/spooler_app.h"
#include "monitor/paths.h"
#include "platform/files.h"
#include "platform/window.h"
#include "print/spool_job.h"

using namespace platform;

namespace {

constexpr std::int32_t kRetryTicks = 24;
constexpr DWORD kSettleMs = 5000;

// The low 32 bits of the file's last-write FILETIME and which file it is, or false (both left
// alone) when the file does not open without sharing (absent, or still held by its writer) or
// its time cannot be read.
bool ReadLastWrite(const char* path, std::int32_t& low, FileIdentity& identity) {
  HANDLE file =
      CreateFileA(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  FILETIME written;
  FileIdentity which;
  const bool read =
      GetFileTime(file, nullptr, nullptr, &written) != 0 && GetFileIdentity(file, &which) != 0;
  CloseHandle(file);
  if (!read) return false;
  low = static_cast<std::int32_t>(written.dwLowDateTime);
  identity = which;
  return true;
}

// One of a folder's spool file names with what the folder recorded of it.
struct SpoolSlot {
  const char* name;
  std::int32_t& last_write;
  FileIdentity& identity;
};

// The folder's two spool file names, in the order they are examined.
std::array<SpoolSlot, 2> SlotsOf(UserFolder& folder) {
  return {{{kSpoolFileSpace, folder.last_write_space, folder.file_space},
           {kSpoolFileUnderscore, folder.last_write_underscore, folder.file_underscore}}};
}

int SpoolPath(const SpoolerState& state, const UserFolder& folder, const char* name,
              char (&path)[kPathBufferSize]) {
  return JoinPath(path, sizeof path, {state.palm_path, folder.user_name, folder.backup_dir, name});
}

// Whether an entry has started this file at this time already and its folder still holds it:
// folders that are one through links reach the same file, which is one job. A file gone from
// that folder may have left its inode to a new file elsewhere, which is not taken for it.
bool StartedBefore(SpoolerState& state, const FileIdentity& identity, std::int32_t low) {
  for (std::int32_t i = 0; i < state.user_count; ++i) {
    for (const SpoolSlot& slot : SlotsOf(state.users[i])) {
      if (slot.last_write == -1 || slot.last_write != low || slot.identity != identity) continue;
      char path[kPathBufferSize];
      FileIdentity now;
      if (SpoolPath(state, state.users[i], slot.name, path) == 0 &&
          GetPathIdentity(path, &now) != 0 && now == identity)
        return true;
    }
  }
  return false;
}

// The job starts 5 s after the file was seen, with the window shown.
void StartFileJob(SpoolerState& state, const char* user, const char* path, std::int32_t& last_write,
                  FileIdentity& identity) {
  const bool minimized = IsIconic(state.main_window) != 0;
  ShowWindow(state.main_window, SW_SHOWNORMAL);
  Sleep(kSettleMs);
  // HotSync tools set the file's time after closing it, possibly during the wait: the job
  // prints the file as it stands now, so its time and identity now are the ones to remember.
  ReadLastWrite(path, last_write, identity);
  std::snprintf(state.last_print_path, sizeof state.last_print_path, "%s", path);
  RunSpoolJob(state, user);
  if (minimized) ShowWindow(state.main_window, SW_MINIMIZE);
}

// Returns true when the job ended the program.
bool RunCommandLineJob(SpoolerState& state) {
  state.watch_busy = 1;
  const DWORD length = GetFullPathNameA(state.pending_job_path, sizeof state.last_print_path,
                                        state.last_print_path, nullptr);
  // A full form that cannot be made or does not fit: the path as given names the same file
  // from the current folder, and it always fits.
  if (length == 0 || length >= sizeof state.last_print_path)
    std::strcpy(state.last_print_path, state.pending_job_path);
  state.pending_job_path[0] = '\0';
  RunSpoolJob(state, UserOfSpoolFile(state, state.last_print_path));
  if (state.open_minimized != 0) ShowWindow(state.main_window, SW_MINIMIZE);
  state.watch_busy = 0;
  if (state.print_to_screen != 0) return false;
  SaveSettingsAndQuit(state, state.main_window);
  return true;
}

// The folder a poll's result names: its index, or an abandoned one's past WAIT_ABANDONED_0.
std::int32_t FolderOf(DWORD signalled) {
  return static_cast<std::int32_t>(signalled < WAIT_ABANDONED_0 ? signalled
                                                                : signalled - WAIT_ABANDONED_0);
}

void ProcessFolder(SpoolerState& state, std::int32_t index) {
  if (CheckUserFolder(state, index) == 0) state.pending_index = -1;
  FindNextChangeNotification(state.notify_handles[index]);
}

}  // namespace

std::int32_t CheckUserFolder(SpoolerState& state, std::int32_t index) {
  UserFolder& folder = state.users[index];
  std::int32_t result = -1;
  for (const SpoolSlot& spool : SlotsOf(folder)) {
    char path[kPathBufferSize];
    if (SpoolPath(state, folder, spool.name, path) != 0) continue;
    std::int32_t low = 0;
    FileIdentity identity;
    if (!ReadLastWrite(path, low, identity)) continue;
    if (spool.last_write != -1 && spool.last_write == low) continue;
    const bool started = StartedBefore(state, identity, low);
    spool.last_write = low;
    spool.identity = identity;
    if (started) continue;
    result = 0;
    StartFileJob(state, folder.user_name, path, spool.last_write, spool.identity);
  }
  return result;
}

const char* UserOfSpoolFile(SpoolerState& state, const char* path) {
  FileIdentity file;
  if (GetPathIdentity(path, &file) == 0) return "";
  for (std::int32_t i = 0; i < state.user_count; ++i) {
    for (const SpoolSlot& slot : SlotsOf(state.users[i])) {
      char spool[kPathBufferSize];
      FileIdentity identity;
      if (SpoolPath(state, state.users[i], slot.name, spool) == 0 &&
          GetPathIdentity(spool, &identity) != 0 && identity == file)
        return state.users[i].user_name;
    }
  }
  return "";
}

void WatchTick(SpoolerState& state) {
  if (state.watch_busy != 0) return;
  if (state.pending_job_path[0] != '\0' && RunCommandLineJob(state)) return;

  const DWORD count = static_cast<DWORD>(state.user_count);
  const DWORD signalled = WaitForMultipleObjects(count, state.notify_handles, FALSE, 0);
  const bool abandoned = signalled >= WAIT_ABANDONED_0 && signalled < WAIT_ABANDONED_0 + count;
  if (signalled < count || abandoned) {
    state.pending_index = static_cast<std::int32_t>(signalled);
    state.retry_budget = kRetryTicks;
    ProcessFolder(state, FolderOf(signalled));
    return;
  }
  if (state.pending_index == -1 || state.retry_budget == 0) return;
  --state.retry_budget;
  ProcessFolder(state, FolderOf(static_cast<DWORD>(state.pending_index)));
}
