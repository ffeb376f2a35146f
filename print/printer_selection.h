// Which printer a printer-mode job goes to: the default printer, or the one the user chooses
// in the print dialog. Nothing is remembered from one job to the next.
#pragma once

#include "platform/types.h"
#include "state/spooler_state.h"

// The printer surface for one printer-mode run, or null when the run is to be abandoned (the
// dialog cancelled, or it gave no printer). The caller deletes it (DeleteDC).
platform::HDC SelectPrinter(SpoolerState& state, platform::HWND window);

// The system's default printer, or null when there is none or it cannot be opened.
platform::HDC OpenDefaultPrinter();
