// Stand-ins for what a test cannot drive for real: the user's answer to a message box, the save
// dialog or the print dialog, a printer that refuses, and the thread standing still in Sleep.
// Each hook is off (the real service) until set; setting an empty function turns it off again.
// Also counts a test may read.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/types.h"

namespace platform {
struct PRINTDLGA;
}

namespace platform::test {

using MessageBoxHook = std::function<void(const char* text, const char* caption)>;
void SetMessageBoxHook(MessageBoxHook hook);

using SleepHook = std::function<void(DWORD milliseconds)>;
void SetSleepHook(SleepHook hook);

// What the save dialog would show: its title, its name filters as listed, the suffix it adds
// to a name without one, and the proposed file name as the request gave it.
struct SaveDialogRequest {
  std::string title;
  std::vector<std::string> name_filters;
  std::string default_suffix;
  std::string file_name;
};
// Called in place of showing the save dialog; returns the path the user chose, or nothing for
// a cancel.
using SaveDialogHook = std::function<std::optional<std::string>(const SaveDialogRequest&)>;
void SetSaveDialogHook(SaveDialogHook hook);

// How often the registry functions have read the hive file whole (to load it or to compare
// it with what they hold) and parsed it, since the process started.
struct HiveReadCounts {
  long reads = 0;
  long parses = 0;
};
HiveReadCounts CountHiveReads();

// Stand-in for the user in the print dialog (platform/printer.h): called in place of showing
// it, with the request as PrintDlgA received it; its result is PrintDlgA's.
using PrintDialogHook = std::function<BOOL(PRINTDLGA* request)>;
void SetPrintDialogHook(PrintDialogHook hook);

// Stand-in for a printer that refuses: every printer surface made while it is set keeps it,
// and calls it before StartDocA, StartPage, EndPage and EndDoc with the operation's name
// ("StartDoc", "StartPage", "EndPage", "EndDoc"); returning false makes that call fail without
// reaching the print system (a refused EndDoc abandons the document, as AbortDoc does). Empty:
// surfaces made from then on refuse nothing.
using PrinterRefusalHook = std::function<bool(const char* operation)>;
void SetPrinterRefusalHook(PrinterRefusalHook hook);

}  // namespace platform::test
