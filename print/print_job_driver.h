// Runs one job from a spool file, page by page: on the printer and in the main window
// (Printer), in the window only (ScreenOnly), or the first page in the window only (Preview).
#pragma once

#include <cstdint>
#include <ostream>

#include "platform/types.h"
#include "state/spooler_state.h"

// Returns 0 when the run went through (an empty path and a job without records included);
// -1 when no printer was chosen, the file did not open, the printer refused a document or a
// page, or memory ran out drawing a page (shown as the printer's page error in Printer mode, as
// "There is not enough memory to draw this page." in the others); each failure but
// a cancelled print dialog is kept in state.job_report, with the pages printed. bmp, when
// given, goes with every window drawing (the BMP save passes one with Preview).
std::int32_t PrintJobDriver(SpoolerState& state, const char* path, OutputMode mode,
                            platform::HCURSOR normal_cursor, platform::HCURSOR busy_cursor,
                            platform::HWND window, std::ostream* bmp);

// Runs the job at last_print_path as a new job runs: its first page shown in the window
// (Preview), then the whole job sent to the printer; with print to screen on, drawn in the
// window only (ScreenOnly).
// Returns what the last run of the driver returned.
std::int32_t PreviewAndPrint(SpoolerState& state);

// The window drawing's resolution, across and down: the page 8 inches wide across the main
// window's outer width.
constexpr std::int32_t WindowDrawingResolution(std::int32_t outer_width) {
  return (outer_width + 1) / 8;
}

// The resolutions a printer is driven at: LOGPIXELSX and LOGPIXELSY, each standing in for the
// other when it is 0, and platform::kFallbackPrinterDpi both ways when both are.
void PrinterResolution(platform::HDC printer, std::int32_t& x, std::int32_t& y);
