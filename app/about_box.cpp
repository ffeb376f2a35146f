/*
 * Shows one message box whose caption and body are fixed at compile time, so nothing here reads or
 * changes the spooler's state.
 */
#include "app/menu_commands.h"
#include "platform/window.h"

namespace {

constexpr char kAboutCaption[] = "About Scrivonel Desktop Spooler";

// The compiler joins adjacent literals, so SCRIVONEL_VERSION has to be a macro that expands to a
// string literal.
constexpr char kAboutText[] =
    "Scrivonel(tm) Desktop Spooler, version " SCRIVONEL_VERSION
    ", released 2026-12-22\n"
    "\n"
    "The desktop print companion of the Scrivonel handheld printing application: it prints "
    "the jobs that HotSync brings to this PC.\n"
    "\n"
    "     1. Run the install program VEDazid to install the Palm Desktop printing component.\n"
    "     2. Print on the handheld with the \"DedUved Ezizori\" printer driver selected.\n"
    "     3. HotSync to send the print job to the PC.\n"
    "\n"
    "     Scrivonel for the handheld, Scrivonel Desktop Spooler for the PC.\n"
    "Find more PalmOS software online.";

}  // namespace

void ShowAboutBox() { platform::MessageBoxA(nullptr, kAboutText, kAboutCaption, platform::MB_OK); }
