// The program's entry, startup, window procedure and exit path, and the status view.
#pragma once

#include "platform/window.h"
#include "state/spooler_state.h"

inline constexpr const char* kWindowClassName = "SVSpoolClass";

// Fills pending_job_path from the whole command line, whose first program_path_length
// characters are the program's own path.
void ParseCommandLine(SpoolerState& state, const char* command_line,
                      std::size_t program_path_length);

// 0 on success; -1 when the window class cannot be registered or no Palm Desktop path is
// found; -2 when the main window cannot be created. From here on the window procedure works
// on state.
int StartUp(SpoolerState& state, platform::HINSTANCE instance, int show_command);

platform::LRESULT MainWindowProc(platform::HWND window, platform::UINT message,
                                 platform::WPARAM wparam, platform::LPARAM lparam);

// Stores the window placement and the options, then ends the message loop.
int SaveSettingsAndQuit(SpoolerState& state, platform::HWND window);

// The whole run: command line, startup, message loop. Returns the process exit code.
int SpoolerMain(SpoolerState& state);

int PaintStatusView(const SpoolerState& state, platform::HDC dc);
