#include <cstdio>

#include "app/help_request.h"
#include "app/spooler_app.h"
#include "platform/window.h"

namespace {

const char kNoPalmPathHint[] =
    "scrivonel-spooler: no Palm Desktop folder in the settings hive; scrivonel-setup finds "
    "your HotSync backup folders and names it\n";
// The same for a user who started the program from the desktop, who sees no standard error.
const char kNoPalmPathSummary[] = "Scrivonel Spooler: no HotSync folders set up";
const char kNoPalmPathBody[] =
    "Run scrivonel-setup, or the desktop entry's action \"Find HotSync Backup Folders\", to "
    "find your HotSync backup folders.";

}  // namespace

int main(int argc, char** argv) {
  // Answered before the application object exists, so no display is needed for them.
  if (const char* answer = HelpRequestAnswer(argc, argv)) {
    std::fputs(answer, stdout);
    return 0;
  }
  platform::Application application(argc, argv);
  // The state lasts until the process ends.
  static SpoolerState state;
  const int status = SpoolerMain(state);
  // The Registry Error box stays the handheld system's own; the way out goes beside it.
  if (status != 0 && state.main_window != nullptr && state.palm_path[0] == '\0') {
    std::fputs(kNoPalmPathHint, stderr);
    // The program ends: there is no window for a click to show.
    platform::NotifyDesktop(nullptr, kNoPalmPathSummary, kNoPalmPathBody,
                            platform::Urgency::Critical);
  }
  return status;
}
