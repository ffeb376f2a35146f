// What the desktop's notification says of a job that ended.
#pragma once

#include "state/spooler_state.h"

// A notification: "Printed N pages for USER" with no body, or for a failed job the caption
// and text of the message box that ended it. user is empty for a job from no user folder.
struct JobNotice {
  char summary[600];
  const char* body;
};
JobNotice NoticeOfJob(const JobReport& report, const char* user);
