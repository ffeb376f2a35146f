/*
 * Spares or removes the spool files found in a watched folder at the start, and words one desktop
 * notification about those removed to the Trash. PendingJobOf comes first, since its result tells
 * each sweep which file to spare. The caller sets both last-write fields to -1 before a sweep,
 * adds up the returned counts and passes the total to TellOfTrashedJobs after the last folder.
 */
#include "monitor/stale_sweep.h"

#include <cstdint>

#include "monitor/paths.h"
#include "platform/window.h"

namespace {

using platform::HANDLE;
using platform::INVALID_HANDLE_VALUE;

// Opens the file unless its writer still holds it open.
HANDLE OpenUnlessBeingWritten(const char* path) {
  return platform::CreateFileA(path, platform::GENERIC_READ, platform::FILE_SHARE_READ, nullptr,
                               platform::OPEN_EXISTING, platform::FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Whether the open file is the command-line job's, by whatever path either of them names it.
bool IsPendingJob(HANDLE file, const PendingJob& pending) {
  platform::FileIdentity identity;
  return pending.named && platform::GetFileIdentity(file, &identity) &&
         identity == pending.identity;
}

// "Ann", "Ann and Bob", "Ann, Bob and Cy".
std::string NameList(const std::vector<std::string>& names) {
  std::string list;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // With three names, i = 1 adds ", " and i = 2, the last, adds " and "; a single name gets no
    // separator.
    if (i > 0) list += i + 1 == names.size() ? " and " : ", ";
    list += names[i];
  }
  return list;
}

}  // namespace

PendingJob PendingJobOf(const SpoolerState& state) {
  PendingJob job;
  job.named = state.pending_job_path[0] != '\0' &&
              platform::GetPathIdentity(state.pending_job_path, &job.identity);
  return job;
}

int SweepStaleSpoolFiles(const char* watched, const PendingJob& pending, UserFolder& folder) {
  // last_write refers into folder, so a time recorded here lands in the caller's entry.
  struct SpoolName {
    const char* name;
    std::int32_t& last_write;
  };
  const SpoolName names[] = {{kSpoolFileUnderscore, folder.last_write_underscore},
                             {kSpoolFileSpace, folder.last_write_space}};
  int trashed = 0;
  for (const SpoolName& spool : names) {
    char path[kPathBufferSize];
    if (JoinPath(path, sizeof path, {watched, spool.name}) != 0) continue;
    HANDLE file = OpenUnlessBeingWritten(path);
    if (file == INVALID_HANDLE_VALUE) continue;
    // Asks the open handle, so this and the time below must be read before CloseHandle.
    const bool kept = IsPendingJob(file, pending);
    platform::FILETIME written;
    if (kept && platform::GetFileTime(file, nullptr, nullptr, &written)) {
      // CheckUserFolder compares these same low 32 bits and passes over an equal value; an
      // unreadable time leaves -1, which counts as new.
      spool.last_write = static_cast<std::int32_t>(written.dwLowDateTime);
    }
    platform::CloseHandle(file);
    if (kept) continue;
    if (platform::MoveFileToTrashA(path)) {
      ++trashed;
    } else {
      platform::DeleteFileA(path);
    }
  }
  return trashed;
}

TrashNotice NoticeOfTrashedJobs(const TrashedJobs& trashed) {
  // Counts files, not users: two files from Ann alone give "Jobs for Ann" and "Print one".
  const bool one = trashed.files == 1;
  return {one ? "Old job moved to the Trash" : "Old jobs moved to the Trash",
          std::string(one ? "A job for " : "Jobs for ") + NameList(trashed.users) +
              " arrived while the spooler was not running. Print " + (one ? "it" : "one") +
              " with scrivonel-spooler -t PATH."};
}

void TellOfTrashedJobs(platform::HWND window, const TrashedJobs& trashed) {
  if (trashed.files == 0) return;
  const TrashNotice notice = NoticeOfTrashedJobs(trashed);
  platform::NotifyDesktop(window, notice.summary.c_str(), notice.body.c_str(),
                          platform::Urgency::Normal);
}
