/*
 * Matches a lone argument against two fixed words and returns a constant text for the caller to
 * print, or null so that the normal start goes on.
 */
#include "app/help_request.h"

#include <cstring>

namespace {

// The five seconds and the 30 s repeat kWatchPeriodMs in app/startup.cpp and kHandOverMs in
// app/hand_over.cpp; the text has to change with them.
const char kSpoolerUsage[] =
    "Usage: scrivonel-spooler [-t PATH]\n"
    "       scrivonel-spooler --help | --version\n"
    "Watches the HotSync backup folders of the Palm Desktop users and prints every spool file\n"
    "that arrives in them through CUPS, or shows it in the window.\n"
    "\n"
    "  -t PATH    print the spool file PATH about five seconds after the start, then quit\n"
    "             (unless \"Print to screen only\" is on); everything after \"-t \" is the path,\n"
    "             blanks included\n"
    "  --help     show this help (only as the one argument)\n"
    "  --version  show the version (only as the one argument)\n"
    "\n"
    "The settings hive, which also names the Palm Desktop folder, is $SCRIVONEL_REGISTRY, else\n"
    "$XDG_CONFIG_HOME/scrivonel/registry.reg (~/.config/scrivonel/registry.reg);\n"
    "scrivonel-setup names the Palm Desktop folder in it.\n"
    "One spooler runs per hive: a later start shows the running one's window, hands it PATH\n"
    "and exits.\n"
    "Exit status: 0 after a normal quit or once the running spooler took the request, 1 when\n"
    "the spooler cannot start (no Palm Desktop path in the hive, or no window) or the running\n"
    "one did not take the request within 30 s.\n";

// SCRIVONEL_VERSION must be a string literal, since it is joined to its neighbours at compile
// time.
const char kSpoolerVersion[] = "scrivonel-spooler " SCRIVONEL_VERSION "\n";

}  // namespace

const char* HelpRequestAnswer(int argc, const char* const* argv) {
  // The program's path counts: "--help" alone gives 2, while "--help -t x" gives 4 and goes to the
  // spooler.
  if (argc != 2 || !argv[1]) return nullptr;
  if (std::strcmp(argv[1], "--help") == 0) return kSpoolerUsage;
  if (std::strcmp(argv[1], "--version") == 0) return kSpoolerVersion;
  return nullptr;
}
