// scrivonel-setup: points the spooler at the user's HotSync backups without editing the hive by
// hand. It links J-Pilot's backup folder and any folders named into a Palm Desktop folder with
// one folder per user, and writes that folder's Path where the spooler reads it; it also lists
// and removes users, and makes the spooler start at login.
#include "platform/window.h"
#include "tools/setup_autostart.h"
#include "tools/setup_notify.h"
#include "tools/setup_options.h"
#include "tools/setup_palm.h"
#include "tools/setup_users.h"
#include "tools/setup_xdg.h"
#include "tools/tool_app.h"

namespace {

int SetUp(const SetupOptions& options) {
  if (!options.notify) return SetUpPalmFolder(options);
  const StandardErrorCopy errors;
  const int status = SetUpPalmFolder(options);
  NotifyOutcome(status, errors.Text());
  return status;
}

int Run(const SetupOptions& options) {
  IgnoreRelativeXdgFolders();
  switch (options.mode) {
    case SetupMode::List:
      return ListWatchedFolders();
    case SetupMode::Remove:
      return RemoveUser(options.remove_user);
    case SetupMode::Autostart:
      return WriteAutostart();
    case SetupMode::NoAutostart:
      return RemoveAutostart();
    case SetupMode::SetUp:
      break;
  }
  return SetUp(options);
}

}  // namespace

// The platform's application object, since its notifications greet the session bus with a
// time limit before they use it and are given their second to be answered before the end.
int main(int argc, char** argv) {
  return RunTool<SetupOptions, platform::Application>(argc, argv, "scrivonel-setup", kSetupUsage,
                                                      ParseSetupOptions, Run);
}
