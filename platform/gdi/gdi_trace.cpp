#include "platform/gdi/gdi_trace.h"

#include <cstdio>

namespace platform {

namespace {

void Append(Surface* dc, std::string line) { dc->trace->push_back(std::move(line)); }

std::string Numbers(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) {
    if (!out.empty()) out += ' ';
    out += std::to_string(v);
  }
  return out;
}

std::string HexColor(COLORREF color) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X%02X%02X", GetRValue(color), GetGValue(color),
                GetBValue(color));
  return text;
}

std::string FontName(const Font* font) {
  if (!font) return "none";
  if (font->stock_id) return "stock" + std::to_string(font->stock_id);
  return std::to_string(font->cell_width) + "x" + std::to_string(font->em);
}

}  // namespace

void TracePatBlt(Surface* dc, int x, int y, int w, int h) {
  Append(dc, "PatBlt " + Numbers({x, y, w, h}) + " WHITENESS");
}

void TraceBitBlt(Surface* dc, int x, int y, int w, int h, int sx, int sy) {
  Append(dc, "BitBlt " + Numbers({x, y, w, h}) + " <- " + Numbers({sx, sy}));
}

void TraceStretchBlt(Surface* dc, int x, int y, int w, int h, int sx, int sy, int sw, int sh) {
  Append(dc, "StretchBlt " + Numbers({x, y, w, h}) + " <- " + Numbers({sx, sy, sw, sh}));
}

void TraceSetPixel(Surface* dc, int x, int y, COLORREF color) {
  Append(dc, "SetPixel " + Numbers({x, y}) + " " + HexColor(color));
}

void TraceSetTextColor(Surface* dc, COLORREF color) {
  Append(dc, "SetTextColor " + HexColor(color));
}

void TraceTextOut(Surface* dc, int x, int y, const char* text, int length) {
  Append(dc, "TextOut " + Numbers({x, y}) + " font=" + FontName(CurrentFont(dc)) + " \"" +
                 EscapeTraceText(text, length) + "\"");
}

std::string EscapeTraceText(const char* text, int length) {
  std::string out;
  for (int i = 0; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte > 0x7E || byte == '"' || byte == '\\') {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      out += escaped;
    } else {
      out += static_cast<char>(byte);
    }
  }
  return out;
}

}  // namespace platform
