// The refusing printer of the tests: a backend that wraps a printer's, as the trace wraps
// any backend, and fails the document calls that the refusal hook refuses before they reach
// it. Surfaces made while no hook is set have no wrapper at all.
#include <memory>
#include <utility>

#include "platform/printer/printer_state.h"
#include "platform/test_hooks.h"

namespace platform {

namespace {

test::PrinterRefusalHook& RefusalHook() {
  static test::PrinterRefusalHook hook;
  return hook;
}

class RefusingBackend final : public SurfaceBackend {
 public:
  RefusingBackend(std::unique_ptr<SurfaceBackend> printer, test::PrinterRefusalHook admits)
      : printer_(std::move(printer)), admits_(std::move(admits)) {}

  void PatBlt(Surface* dc, int x, int y, int w, int h) override {
    printer_->PatBlt(dc, x, y, w, h);
  }
  void BitBlt(Surface* dc, int x, int y, int w, int h, const Surface* src, int sx,
              int sy) override {
    printer_->BitBlt(dc, x, y, w, h, src, sx, sy);
  }
  void StretchBlt(Surface* dc, int x, int y, int w, int h, const Surface* src, int sx, int sy,
                  int sw, int sh) override {
    printer_->StretchBlt(dc, x, y, w, h, src, sx, sy, sw, sh);
  }
  COLORREF SetPixel(Surface* dc, int x, int y, COLORREF color) override {
    return printer_->SetPixel(dc, x, y, color);
  }
  COLORREF SetTextColor(Surface* dc, COLORREF color) override {
    return printer_->SetTextColor(dc, color);
  }
  void TextOut(Surface* dc, Font& font, int x, int y, const char* text, int length) override {
    printer_->TextOut(dc, font, x, y, text, length);
  }

  int StartDoc(Surface* dc, const char* name) override {
    return admits_("StartDoc") ? printer_->StartDoc(dc, name) : -1;
  }
  int StartPage(Surface* dc) override {
    return admits_("StartPage") ? printer_->StartPage(dc) : -1;
  }
  int EndPage(Surface* dc) override { return admits_("EndPage") ? printer_->EndPage(dc) : -1; }
  // A refused end ends the document all the same, unprinted, as a failed one does.
  int EndDoc(Surface* dc) override {
    if (admits_("EndDoc")) return printer_->EndDoc(dc);
    printer_->AbortDoc(dc);
    return -1;
  }
  int AbortDoc(Surface* dc) override { return printer_->AbortDoc(dc); }

 private:
  std::unique_ptr<SurfaceBackend> printer_;
  test::PrinterRefusalHook admits_;
};

}  // namespace

std::unique_ptr<SurfaceBackend> RefusingAsTestsAsk(std::unique_ptr<SurfaceBackend> printer) {
  if (!RefusalHook()) return printer;
  return std::make_unique<RefusingBackend>(std::move(printer), RefusalHook());
}

}  // namespace platform

namespace platform::test {

void SetPrinterRefusalHook(PrinterRefusalHook hook) { RefusalHook() = std::move(hook); }

}  // namespace platform::test
