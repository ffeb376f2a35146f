// The trace: a backend that writes each operation as one line of text, in the formats that
// TraceSurface documents, then passes it on to the backend it wraps.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/gdi_objects.h"

namespace platform {

namespace {

// Joins the values with single blanks: {3, 4} gives "3 4". The test on out leaves the first number
// without a blank before it.
std::string Numbers(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) {
    if (!out.empty()) out += ' ';
    out += std::to_string(v);
  }
  return out;
}

// Writes red first, although COLORREF keeps red in its lowest byte: 0x000000FF gives "FF0000". Six
// digits and the terminator fit in text.
std::string HexColor(COLORREF color) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X%02X%02X", GetRValue(color), GetGValue(color),
                GetBValue(color));
  return text;
}

// A stock_id of 0 marks a font that is not a stock font; such a font with cell_width 8 and em 16
// gives "8x16".
std::string FontName(const Font& font) {
  if (font.stock_id) return "stock" + std::to_string(font.stock_id);
  return std::to_string(font.cell_width) + "x" + std::to_string(font.em);
}

// Bytes below 0x20 or above 0x7E, '"' and '\' as \xHH; the rest as they are.
std::string Quoted(const char* text, int length) {
  std::string out = "\"";
  for (int i = 0; i < length; ++i) {
    // Without the cast, a byte such as 0xE9 would be negative where char is signed; %02X would
    // then print FFFFFFE9, which the buffer would cut to \xFF.
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte > 0x7E || byte == '"' || byte == '\\') {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      out += escaped;
    } else {
      out += static_cast<char>(byte);
    }
  }
  return out + "\"";
}

// Each override logs before it forwards the unchanged arguments, so a call that the wrapped
// backend refuses still leaves its line. Results come from the wrapped backend, so callers get the
// same answers with or without a trace.
class TraceBackend final : public SurfaceBackend {
 public:
  TraceBackend(std::unique_ptr<SurfaceBackend> traced, std::vector<std::string>* log)
      : traced_(std::move(traced)), log_(log) {}

  // The backend it wraps, which the surface takes back when the trace ends.
  std::unique_ptr<SurfaceBackend> Unwrap() { return std::move(traced_); }

  void PatBlt(Surface* dc, int x, int y, int w, int h) override {
    Log("PatBlt " + Numbers({x, y, w, h}) + " WHITENESS");
    traced_->PatBlt(dc, x, y, w, h);
  }
  void BitBlt(Surface* dc, int x, int y, int w, int h, const Surface* src, int sx,
              int sy) override {
    Log("BitBlt " + Numbers({x, y, w, h}) + " <- " + Numbers({sx, sy}));
    traced_->BitBlt(dc, x, y, w, h, src, sx, sy);
  }
  void StretchBlt(Surface* dc, int x, int y, int w, int h, const Surface* src, int sx, int sy,
                  int sw, int sh) override {
    Log("StretchBlt " + Numbers({x, y, w, h}) + " <- " + Numbers({sx, sy, sw, sh}));
    traced_->StretchBlt(dc, x, y, w, h, src, sx, sy, sw, sh);
  }
  COLORREF SetPixel(Surface* dc, int x, int y, COLORREF color) override {
    Log("SetPixel " + Numbers({x, y}) + " " + HexColor(color));
    return traced_->SetPixel(dc, x, y, color);
  }
  COLORREF SetTextColor(Surface* dc, COLORREF color) override {
    Log("SetTextColor " + HexColor(color));
    return traced_->SetTextColor(dc, color);
  }
  void TextOut(Surface* dc, Font& font, int x, int y, const char* text, int length) override {
    Log("TextOut " + Numbers({x, y}) + " font=" + FontName(font) + " " + Quoted(text, length));
    traced_->TextOut(dc, font, x, y, text, length);
  }

  // The name is measured with strlen, so it must be non-null and terminated, unlike the text of
  // TextOut, which comes with its length.
  int StartDoc(Surface* dc, const char* name) override {
    Log("StartDoc " + Quoted(name, static_cast<int>(std::strlen(name))));
    return traced_->StartDoc(dc, name);
  }
  int StartPage(Surface* dc) override {
    Log("StartPage");
    return traced_->StartPage(dc);
  }
  int EndPage(Surface* dc) override {
    Log("EndPage");
    return traced_->EndPage(dc);
  }
  int EndDoc(Surface* dc) override {
    Log("EndDoc");
    return traced_->EndDoc(dc);
  }
  int AbortDoc(Surface* dc) override {
    Log("AbortDoc");
    return traced_->AbortDoc(dc);
  }

 private:
  void Log(std::string line) { log_->push_back(std::move(line)); }

  // Null once Unwrap has run; every drawing or document call dereferences it, so an unwrapped
  // trace may only be destroyed.
  std::unique_ptr<SurfaceBackend> traced_;
  // Borrowed: the caller's vector must outlive the trace, or be detached first by TraceSurface
  // with a null log.
  std::vector<std::string>* log_;
};

// The backend under any trace.
std::unique_ptr<SurfaceBackend> Untraced(std::unique_ptr<SurfaceBackend> backend) {
  // The cast only looks at the object, which backend still owns. When it is a trace, the wrapped
  // backend is moved out first and the emptied trace dies with the parameter.
  auto* trace = dynamic_cast<TraceBackend*>(backend.get());
  return trace ? trace->Unwrap() : std::move(backend);
}

}  // namespace

// A null log ends tracing. A second log replaces the first instead of nesting, so no operation is
// logged twice.
void TraceSurface(HDC dc, std::vector<std::string>* log) {
  if (!dc) return;
  std::unique_ptr<SurfaceBackend> drawing = Untraced(std::move(dc->backend));
  dc->backend = log ? std::make_unique<TraceBackend>(std::move(drawing), log) : std::move(drawing);
  UpdatePlain(dc);
}

}  // namespace platform
