// The trace of a surface: one line of text per drawing operation, in the formats that
// TraceSurface documents. Called only when the surface has a trace.
#pragma once

#include <string>

#include "platform/gdi/gdi_objects.h"

namespace platform {

void TracePatBlt(Surface* dc, int x, int y, int w, int h);
void TraceBitBlt(Surface* dc, int x, int y, int w, int h, int sx, int sy);
void TraceStretchBlt(Surface* dc, int x, int y, int w, int h, int sx, int sy, int sw, int sh);
void TraceSetPixel(Surface* dc, int x, int y, COLORREF color);
void TraceSetTextColor(Surface* dc, COLORREF color);
void TraceTextOut(Surface* dc, int x, int y, const char* text, int length);

// Bytes below 0x20 or above 0x7E, '"' and '\' as \xHH; the rest as they are.
std::string EscapeTraceText(const char* text, int length);

}  // namespace platform
