// Drawing surfaces: the device-context operations the renderer, the status view and the
// driver ask for. Raster surfaces are our own pixel code (exact, testable); text goes through
// Qt and fontconfig. A surface may carry a trace that logs each operation as one line. A
// drawing operation throws std::bad_alloc when memory runs out for it (a printer page's image,
// a copy's rows); bitmaps and surfaces that cannot be made are refused with null instead.
#pragma once

#include <string>
#include <vector>

#include "platform/types.h"

namespace platform {

// GetDeviceCaps indexes
constexpr int HORZRES = 8;
constexpr int VERTRES = 10;
constexpr int NUMCOLORS = 24;
constexpr int LOGPIXELSX = 88;
constexpr int LOGPIXELSY = 90;
constexpr int PHYSICALOFFSETX = 112;
constexpr int PHYSICALOFFSETY = 113;

// raster operations
constexpr DWORD WHITENESS = 0x00FF0062;
constexpr DWORD SRCCOPY = 0x00CC0020;

constexpr UINT DIB_RGB_COLORS = 0;
constexpr DWORD BI_RGB = 0;
constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;

// stock objects
constexpr int SYSTEM_FIXED_FONT = 16;
constexpr int DEFAULT_GUI_FONT = 17;

// CreateFontA arguments
constexpr int FW_DONTCARE = 0;
constexpr DWORD ANSI_CHARSET = 0;
constexpr DWORD OUT_DEFAULT_PRECIS = 0;
constexpr DWORD CLIP_DEFAULT_PRECIS = 0;
constexpr DWORD DEFAULT_QUALITY = 0;
constexpr DWORD FIXED_PITCH = 1;

struct BITMAPINFOHEADER {
  DWORD biSize = 40;
  LONG biWidth = 0;
  LONG biHeight = 0;  // positive: bottom-up rows
  WORD biPlanes = 1;
  WORD biBitCount = 0;  // 16 (5-5-5) or 24
  DWORD biCompression = BI_RGB;
  DWORD biSizeImage = 0;
  LONG biXPelsPerMeter = 0;
  LONG biYPelsPerMeter = 0;
  DWORD biClrUsed = 0;
  DWORD biClrImportant = 0;
};

struct TEXTMETRICA {
  LONG tmHeight = 0;
  LONG tmAscent = 0;
  LONG tmDescent = 0;
  LONG tmAveCharWidth = 0;
  LONG tmMaxCharWidth = 0;
};

int GetDeviceCaps(HDC dc, int index);
BOOL PatBlt(HDC dc, int x, int y, int w, int h, DWORD rop);
BOOL BitBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, DWORD rop);
// Nearest-neighbour for every scale, no smoothing; w or h of 0 or below draws nothing.
BOOL StretchBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh,
                DWORD rop);
COLORREF SetPixel(HDC dc, int x, int y, COLORREF color);
COLORREF GetPixel(HDC dc, int x, int y);
// What count SetPixel calls with colours[i] at (x + i, y) do, in one call: a plain bitmap's
// row is written straight, any other surface gets the SetPixel calls themselves.
void SetPixelRow(HDC dc, int x, int y, const COLORREF* colours, int count);

// A memory surface with the capabilities of dc (the screen's when dc is null) and a 1 x 1
// bitmap of its own until another is selected.
HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);
// 16 (5-5-5) or 24 bits per pixel, uncompressed, of undefined contents (callers whiten it
// before drawing); null when the size is refused (0 or negative, or over the raster limit).
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFOHEADER* header, UINT usage);

HBITMAP SelectObject(HDC dc, HBITMAP bitmap);  // returns the previous bitmap
HFONT SelectObject(HDC dc, HFONT font);        // returns the previous font
BOOL DeleteObject(HBITMAP bitmap);             // fails while the bitmap is selected
BOOL DeleteObject(HFONT font);                 // stock fonts are never deleted

// A fixed-pitch font: every character takes a cell exactly -width wide with an em of -height,
// in "Courier New" through fontconfig. Bytes drawn in it are Windows-1252.
HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strike_out, DWORD charset, DWORD out_precision,
                  DWORD clip_precision, DWORD quality, DWORD pitch_and_family,
                  const char* face_name);
// SYSTEM_FIXED_FONT or DEFAULT_GUI_FONT; texts drawn in them are UTF-8 (invalid bytes as
// Windows-1252).
HFONT GetStockObject(int stock_font);
COLORREF SetTextColor(HDC dc, COLORREF color);
BOOL GetTextMetricsA(HDC dc, TEXTMETRICA* metrics);
// Top-left corner at (x, y), opaque white background.
BOOL TextOutA(HDC dc, int x, int y, const char* text, int length);

// n * numerator / denominator rounded to nearest, halves away from zero; -1 when the
// denominator is 0 or the result does not fit.
int MulDiv(int n, int numerator, int denominator);

// The display's size where there is no display to ask.
constexpr int kDefaultDisplayWidth = 1920;
constexpr int kDefaultDisplayHeight = 1080;

// The screen's surface: the display's size (the default without a display), 96 dpi.
HDC GetScreenDC();

// --- Surfaces of our own making, for the tools, the tests and the window ---

struct SurfaceParams {
  int width = 0;
  int height = 0;
  int dpi_x = 96;
  int dpi_y = 96;
  int offset_x = 0;     // PHYSICALOFFSETX
  int offset_y = 0;     // PHYSICALOFFSETY
  int num_colors = -1;  // NUMCOLORS: 2 makes a two-colour device
};

// A 24-bit raster surface of the given size, white; HORZRES and VERTRES are its size.
// Released with DeleteDC.
HDC CreateRasterSurface(const SurfaceParams& params);

// The pixels of a raster surface as a PNG file's bytes, exactly the surface's size; empty for
// a surface without pixels or when encoding fails.
std::string SurfacePng(HDC dc);

// From now on every operation on dc appends one line to *log (until dc is deleted):
//   PatBlt X Y W H WHITENESS
//   BitBlt X Y W H <- SX SY
//   StretchBlt X Y W H <- SX SY SW SH
//   SetPixel X Y RRGGBB
//   SetTextColor RRGGBB
//   TextOut X Y font=WxH "text"        (a CreateFontA font: cell width x em height)
//   TextOut X Y font=stockN "text"     (a stock font)
// Texts are written byte for byte, with bytes below 0x20, above 0x7E, '"' and '\' as \xHH.
// The surface still draws as before.
void TraceSurface(HDC dc, std::vector<std::string>* log);

}  // namespace platform
