#include "app/spooler_app.h"
#include "platform/application.h"

int main(int argc, char** argv) {
  platform::Application application(argc, argv);
  // The state lasts until the process ends.
  static SpoolerState state;
  return SpoolerMain(state);
}
