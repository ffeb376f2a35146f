// The save-file dialog: Qt's own (not the desktop's native one), modal, owned by the main
// window, so that paints and timer ticks go on while it is open.
#pragma once

#include "platform/types.h"

namespace platform {

constexpr DWORD OFN_OVERWRITEPROMPT = 0x2;
constexpr DWORD OFN_HIDEREADONLY = 0x4;
constexpr DWORD OFN_PATHMUSTEXIST = 0x800;
constexpr DWORD OFN_EXPLORER = 0x80000;

// The request and, on success, the chosen file. Text fields are zero-terminated bytes in the
// file system's encoding; lpstrFilter is a list of description and pattern pairs, each text
// zero-terminated, ended by an extra zero.
struct OPENFILENAMEA {
  DWORD lStructSize = 0;
  HWND hwndOwner = nullptr;
  HINSTANCE hInstance = nullptr;
  const char* lpstrFilter = nullptr;
  char* lpstrCustomFilter = nullptr;
  DWORD nMaxCustFilter = 0;
  DWORD nFilterIndex = 0;
  char* lpstrFile = nullptr;  // in: the proposed name; out: the chosen full path
  DWORD nMaxFile = 0;         // capacity of lpstrFile, the terminating zero included
  char* lpstrFileTitle = nullptr;
  DWORD nMaxFileTitle = 0;
  const char* lpstrInitialDir = nullptr;
  const char* lpstrTitle = nullptr;
  DWORD Flags = 0;
  WORD nFileOffset = 0;
  WORD nFileExtension = 0;
  const char* lpstrDefExt = nullptr;  // added to a chosen name that has no suffix
  LPARAM lCustData = 0;
  void* lpfnHook = nullptr;
  const char* lpTemplateName = nullptr;
};

// Shows the dialog on lpstrFile (a bare name starts in the current folder). Nonzero when a
// file was chosen: its full path is then in lpstrFile. 0 when the user cancels or the path
// does not fit nMaxFile; lpstrFile is then left alone. An existing file is replaced without a
// question unless OFN_OVERWRITEPROMPT is set. With OFN_PATHMUSTEXIST the dialog refuses a name
// whose folder does not exist: it says so in a box and stays open. The test hook's answer
// stands for what the user finally chose and is taken as it is.
BOOL GetSaveFileNameA(OPENFILENAMEA* request);

}  // namespace platform
