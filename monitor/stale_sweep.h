// The start's sweep of the spool files delivered while the spooler was not running: they are
// not printed late, but go to the desktop's Trash, from where the user may still print one.
#pragma once

#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/window.h"
#include "state/spooler_state.h"

// The file the command-line job names (relative to the current folder, links followed); named
// is false when there is none or it names nothing.
struct PendingJob {
  bool named = false;
  platform::FileIdentity identity;
};
PendingJob PendingJobOf(const SpoolerState& state);

// Sweeps both spool file names of one watched folder. A file that a writer still holds open is
// not stale and stays. The command-line job's file stays too, its time recorded in folder as
// seen, so that the watcher does not print it again until it changes. Every other one goes to
// the Trash, or is deleted where no trash takes it. Returns how many went to the Trash.
int SweepStaleSpoolFiles(const char* watched, const PendingJob& pending, UserFolder& folder);

// What the start's sweep put in the Trash: how many files, and the users they came from in the
// order they were swept (deleted files count for nothing).
struct TrashedJobs {
  int files = 0;
  std::vector<std::string> users;
};

// The start's one notification: whose jobs went to the Trash and how to print one.
struct TrashNotice {
  std::string summary;
  std::string body;
};
// For at least one file.
TrashNotice NoticeOfTrashedJobs(const TrashedJobs& trashed);
// Sends it, a click on it showing window; nothing when no file went to the Trash.
void TellOfTrashedJobs(platform::HWND window, const TrashedJobs& trashed);
