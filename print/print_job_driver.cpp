#include "print/print_job_driver.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "platform/files.h"
#include "platform/printer.h"
#include "platform/window.h"
#include "print/job_failure.h"
#include "print/printer_selection.h"
#include "render/page_renderer.h"
#include "spool/spool_database.h"

using namespace platform;

namespace {

constexpr DWORD kPagePauseMs = 500;

constexpr const char kMissingFile[] = "The spooling queue file is empty or no longer exists.\n";
constexpr const char kDocumentError[] =
    "Windows returned an error when starting the print job.  Check your printer connection "
    "and driver settings.";
constexpr const char kPageError[] =
    "The Windows printer driver returned an error.  Check your printer connection and driver "
    "settings.";
constexpr const char kMemoryError[] = "There is not enough memory to draw this page.";

// What one run works with; the printer is null outside Printer mode.
struct JobRun {
  SpoolerState& state;
  OutputMode mode;
  HWND window;
  HDC window_dc;
  HDC printer;
  std::ostream* bmp;
  std::int32_t image_number = 1;
};

void PrintError(SpoolerState& state, const char* text) {
  TellJobFailure(state, text, "Print Error");
}

void PauseBeforePage(const SpoolerState& state) {
  if (state.pause_pages != 0) {
    BringWindowToTop(state.main_window);
    MessageBoxA(nullptr, "Press OK to print page", "Pausing between pages is On", MB_OK);
    BringWindowToTop(state.main_window);
  } else {
    Sleep(kPagePauseMs);
  }
}

void RenderOnPrinter(JobRun& run, std::istream& spool, std::int32_t page, std::int32_t count) {
  std::int32_t x_dpi = 0, y_dpi = 0;
  PrinterResolution(run.printer, x_dpi, y_dpi);
  RenderTarget target;
  target.surface = run.printer;
  target.origin_x = -GetDeviceCaps(run.printer, PHYSICALOFFSETX);
  target.origin_y = -GetDeviceCaps(run.printer, PHYSICALOFFSETY);
  target.x_resolution = x_dpi;
  target.y_resolution = y_dpi;
  target.page_width = GetDeviceCaps(run.printer, HORZRES);
  target.page_height = GetDeviceCaps(run.printer, VERTRES);
  PageRenderer(run.state, target, spool, page, count);
}

bool RenderInWindow(JobRun& run, std::istream& spool, std::int32_t page, std::int32_t count,
                    std::int32_t width, std::int32_t height) {
  RECT outer;
  GetWindowRect(run.state.main_window, &outer);
  RenderTarget target;
  target.surface = run.window_dc;
  target.x_resolution = target.y_resolution = WindowDrawingResolution(outer.right - outer.left);
  target.page_width = width;
  target.page_height = height;
  target.shadow = true;
  target.fit = true;
  target.bmp = run.bmp;
  return PageRenderer(run.state, target, spool, page, count) == 0;
}

// One page, in its own printer document. Returns false when the printer refused it; the
// message has been shown then.
bool DrawPage(JobRun& run, std::istream& spool, std::int32_t page, std::int32_t count) {
  if (run.mode != OutputMode::Preview) PauseBeforePage(run.state);
  if (run.printer) {
    DOCINFOA document;
    document.lpszDocName = "";
    if (StartDocA(run.printer, &document) <= 0) {
      PrintError(run.state, kDocumentError);
      return false;
    }
    if (StartPage(run.printer) < 0) {
      PrintError(run.state, kPageError);
      EndDoc(run.printer);
      return false;
    }
  }
  const std::int32_t width = GetDeviceCaps(run.window_dc, HORZRES);
  const std::int32_t height = GetDeviceCaps(run.window_dc, VERTRES);
  char title[64];
  std::snprintf(title, sizeof title, "Printing image %d...", run.image_number);
  SetWindowTextA(run.state.main_window, title);

  spool.clear();
  const std::streampos start = spool.tellg();
  if (run.printer) {
    RenderOnPrinter(run, spool, page, count);
    spool.clear();
    spool.seekg(start);
  }
  const bool drawn = RenderInWindow(run, spool, page, count, width, height);
  if (drawn) {
    ++run.image_number;
    ++run.state.page_count;
  }
  if (run.printer) {
    EndPage(run.printer);
    // A document the print system refused after it began must not pass as printed.
    if (EndDoc(run.printer) <= 0) {
      PrintError(run.state, kDocumentError);
      return false;
    }
  }
  // A page is printed once its document has ended, or, on the screen only, once it is drawn.
  if (run.printer || (drawn && run.mode == OutputMode::ScreenOnly)) ++run.state.job_report.pages;
  return true;
}

// A page for which memory ran out, on the printer or in the window, fails as a page the printer
// refused: nothing of it is printed and the job ends there, while the program goes on. Its
// document is aborted before the message is shown, so that its memory is let go and its CUPS
// job cancelled while the box is open. Without a printer the message says what happened.
bool RunPage(JobRun& run, std::istream& spool, std::int32_t page, std::int32_t count) {
  try {
    return DrawPage(run, spool, page, count);
  } catch (const std::bad_alloc&) {
    if (run.printer) AbortDoc(run.printer);
  }
  PrintError(run.state, run.printer ? kPageError : kMemoryError);
  return false;
}

// Only a regular file is a job: anything else at the path is told as a missing file.
std::int32_t RunPages(JobRun& run, const char* path) {
  const std::unique_ptr<std::istream> opened = OpenFileStream(path);
  if (!opened) {
    TellJobFailure(run.state, kMissingFile, path);
    return -1;
  }
  std::istream& spool = *opened;
  const std::int32_t count = ReadRecordCount(spool);
  SeekTo(spool, 0);
  ++run.state.job_count;
  for (std::int32_t page = 0; page < count; page = NextPageStart(spool, page, count)) {
    if (run.mode == OutputMode::Preview && page > 0) break;
    if (!RunPage(run, spool, page, count)) return -1;
  }
  return 0;
}

}  // namespace

// The option is read again after the preview: one turned on meanwhile keeps the job off the
// printer.
std::int32_t PreviewAndPrint(SpoolerState& state) {
  const auto run = [&state](OutputMode mode) {
    return PrintJobDriver(state, state.last_print_path, mode, state.normal_cursor,
                          state.busy_cursor, state.main_window, nullptr);
  };
  if (state.print_to_screen == 0) run(OutputMode::Preview);
  return run(state.print_to_screen != 0 ? OutputMode::ScreenOnly : OutputMode::Printer);
}

void PrinterResolution(HDC printer, std::int32_t& x, std::int32_t& y) {
  x = GetDeviceCaps(printer, LOGPIXELSX);
  if (x == 0) x = GetDeviceCaps(printer, LOGPIXELSY);
  y = GetDeviceCaps(printer, LOGPIXELSY);
  if (y == 0) y = x;
  if (x == 0) x = y = kFallbackPrinterDpi;
}

std::int32_t PrintJobDriver(SpoolerState& state, const char* path, OutputMode mode,
                            HCURSOR normal_cursor, HCURSOR busy_cursor, HWND window,
                            std::ostream* bmp) {
  JobRun run{state, mode, window, GetDC(window), nullptr, bmp};
  if (mode == OutputMode::Printer) {
    run.printer = SelectPrinter(state, window);
    if (run.printer == nullptr) {
      ReleaseDC(window, run.window_dc);
      return -1;
    }
  }
  SetWindowTextA(state.main_window, "Printing...");
  SetCursor(busy_cursor);
  EnableWindow(state.main_window, FALSE);

  const std::int32_t result = path[0] == '\0' ? 0 : RunPages(run, path);

  ReleaseDC(window, run.window_dc);
  if (run.printer) DeleteDC(run.printer);
  EnableWindow(state.main_window, TRUE);
  SetCursor(normal_cursor);
  SetWindowTextA(state.main_window, kWindowTitle);
  return result;
}
