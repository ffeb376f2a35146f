#include <memory>

#include "app/spooler_app.h"
#include "platform/application.h"

int main(int argc, char** argv) {
  platform::Application application(argc, argv);
  auto state = std::make_unique<SpoolerState>();
  return SpoolerMain(*state);
}
