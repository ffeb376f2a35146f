// The spooler as built, with the user's answer to its message boxes stood in for: each box is
// written to standard error as "caption: text" and answered at once, so that a test can run the
// whole program (entry, message loop, command-line job, exit path) where nobody can answer a
// box, as under the offscreen platform.
#include <cstdio>

#include "app/spooler_app.h"
#include "platform/test_hooks.h"
#include "platform/window.h"

int main(int argc, char** argv) {
  platform::test::SetMessageBoxHook([](const char* text, const char* caption) {
    std::fprintf(stderr, "%s: %s\n", caption, text);
  });
  platform::Application application(argc, argv);
  static SpoolerState state;
  return SpoolerMain(state);
}
