#include "app/spooler_app.h"
#include "platform/application.h"

int main(int argc, char** argv) {
  platform::Application application(argc, argv);
  // The state, with the window, notifications and shadow bitmap it holds, lasts until the
  // process ends: the program releases none of them on its way out.
  static SpoolerState state;
  return SpoolerMain(state);
}
