#include "print/printer_selection.h"

#include "platform/printer.h"
#include "print/job_failure.h"

using namespace platform;

HDC OpenDefaultPrinter() {
  char name[kPrinterNameSize] = {};
  DWORD size = kPrinterNameSize;
  if (!GetDefaultPrinterA(name, &size)) return nullptr;
  return CreateDCA(nullptr, name, nullptr, nullptr);
}

// The request starts on the system's default printer with its default settings every time:
// no device mode or names are handed in.
HDC SelectPrinter(SpoolerState& state, HWND window) {
  if (state.show_dialog == 0) {
    if (HDC printer = OpenDefaultPrinter()) return printer;
  }
  PRINTDLGA request;
  request.lStructSize = 66;
  request.hwndOwner = window;
  request.Flags = PD_RETURNDC | PD_COLLATE;
  request.nCopies = 1;
  if (!PrintDlgA(&request)) return nullptr;
  if (request.hDC == nullptr) {
    TellJobFailure(state, "Error setting printer from print dialog", "Print Error");
    return nullptr;
  }
  return request.hDC;
}
