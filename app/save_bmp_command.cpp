// Save last job as BMP: the first page of the last job, drawn again in the window, with the
// BMP export writing its image to the chosen file.
#include <sstream>

#include "app/menu_commands.h"
#include "platform/files.h"
#include "platform/window.h"
#include "print/print_job_driver.h"
#include "spool/spool_format.h"

using namespace platform;

namespace {

// Description and pattern pairs, the list ended by the literal's own zero.
constexpr char kBmpFilter[] = "Windows Bitmaps (*.bmp)\0*.bmp\0All Files (*.*)\0*.*\0";

// save_file_name keeps the chosen name for the next save of the run.
BOOL AskForFile(SpoolerState& state) {
  OPENFILENAMEA ofn;
  ofn.lStructSize = 76;
  ofn.hwndOwner = state.main_window;
  ofn.hInstance = state.instance;
  ofn.lpstrFilter = kBmpFilter;
  ofn.lpstrFile = state.save_file_name;
  ofn.nMaxFile = sizeof(state.save_file_name);
  ofn.lpstrTitle = "Select output bmp file";
  ofn.Flags = OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
  ofn.lpstrDefExt = "bmp";
  return GetSaveFileNameA(&ofn);
}

// Opening the job's own spool file for writing would empty it before it is read, so a name that
// reaches it (through a link, or spelled another way) counts as one that cannot be opened.
bool IsTheJobsSpoolFile(const SpoolerState& state) {
  FileIdentity target;
  FileIdentity spool;
  return GetPathIdentity(state.save_file_name, &target) &&
         GetPathIdentity(state.last_print_path, &spool) && target == spool;
}

// The file is made beside its name before the job runs, so that one that cannot be written is
// told first; the image is renamed over the name once drawn. What a replacement cannot stand
// for (a device, a file with other names, a folder where nothing can be made) is written in
// place, as an open for writing would. A write that fails goes without a message.
void WriteBmp(SpoolerState& state) {
  const auto cannot_open = [] {
    MessageBoxA(nullptr, "Cannot open specified file for write.", "test.bmp", MB_OK);
  };
  if (IsTheJobsSpoolFile(state)) return cannot_open();
  FileReplacement file(state.save_file_name, NewFileModeUnderUmask(), true);
  if (file.fd() < 0) return cannot_open();
  std::ostringstream out;
  PrintJobDriver(state, state.last_print_path, OutputMode::Preview, state.normal_cursor,
                 state.busy_cursor, state.main_window, &out);
  if (file.Write(out.str())) file.Commit();
}

}  // namespace

// A text job has no image to save. Any other last record, none rendered yet included, goes on
// to the dialog; a cancelled dialog leaves the window as it was.
void SaveLastJobAsBmp(SpoolerState& state) {
  if (state.last_record_type == kRecordText) {
    MessageBoxA(nullptr, "The previous print job was not a graphic", "Nothing to save", MB_OK);
    return;
  }
  const BOOL was_minimized = IsIconic(state.main_window);
  if (!AskForFile(state)) return;
  ShowWindow(state.main_window, SW_SHOWNORMAL);
  if (state.last_print_path[0] == '\0') {
    MessageBoxA(nullptr, "No previous print job found", "Nothing to spool", MB_OK);
  } else {
    WriteBmp(state);
  }
  if (was_minimized) ShowWindow(state.main_window, SW_MINIMIZE);
}
