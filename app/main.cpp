#include <cstdio>

#include "app/help_request.h"
#include "app/spooler_app.h"
#include "platform/application.h"

int main(int argc, char** argv) {
  // Answered before the application object exists, so no display is needed for them.
  if (const char* answer = HelpRequestAnswer(argc, argv)) {
    std::fputs(answer, stdout);
    return 0;
  }
  platform::Application application(argc, argv);
  // The state lasts until the process ends.
  static SpoolerState state;
  return SpoolerMain(state);
}
