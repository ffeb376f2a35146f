// Basic types and handles shared by every platform service. The system code speaks in
// these, so it never sees a Qt, CUPS or POSIX type.
#pragma once

#include <cstdint>

namespace platform {

using DWORD = std::uint32_t;
using UINT = std::uint32_t;
using WORD = std::uint16_t;
using BYTE = std::uint8_t;
using LONG = std::int32_t;
using BOOL = int;
using COLORREF = std::uint32_t;  // 0x00BBGGRR
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;

constexpr COLORREF RGB(int r, int g, int b) {
  return static_cast<COLORREF>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
constexpr int GetRValue(COLORREF c) { return c & 0xFF; }
constexpr int GetGValue(COLORREF c) { return (c >> 8) & 0xFF; }
constexpr int GetBValue(COLORREF c) { return (c >> 16) & 0xFF; }

// Opaque handles; each service defines what stands behind its own.
struct Surface;
struct Bitmap;
struct Font;
struct Window;
struct Cursor;
struct Instance;
struct KernelObject;  // files, searches and change notifications

using HDC = Surface*;
using HBITMAP = Bitmap*;
using HFONT = Font*;
using HWND = Window*;
using HCURSOR = Cursor*;
using HINSTANCE = Instance*;
using HANDLE = KernelObject*;

struct RECT {
  LONG left = 0;
  LONG top = 0;
  LONG right = 0;
  LONG bottom = 0;
};

}  // namespace platform
