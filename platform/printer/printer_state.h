// What stands behind a printer surface: where its documents go, its paper, and the document
// being drawn. Platform-internal.
#pragma once

#include <QIODevice>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRectF>
#include <memory>

#include "platform/gdi/gdi_objects.h"
#include "platform/printer/printer_sink.h"

namespace platform {

// One document: its pages drawn through one painter into a PDF on its sink's device.
// Ending the painter, and starting a page after the first, has the engine write what it holds,
// which takes memory (a 10 MiB buffer at least, and the fonts): room for that is set aside
// while the document is open, so that a document can always be ended, even when memory ran
// out on its page. Qt's engine does not check every allocation of its own; without the room it
// crashes there. A document is never destroyed with its painter active (~QPainter would end it
// inside a destructor): it is ended first, with its room.
struct PdfDocument {
  // Throws std::bad_alloc, having made nothing, when memory is short for the document or its
  // room.
  PdfDocument(DocumentSink& sink, QIODevice& output, const QPageSize& page_size,
              const SurfaceParams& caps, const char* title);
  // Starts the next page: the first begins the painter. False when the engine refused it;
  // throws std::bad_alloc when memory is short for it.
  bool StartPage();
  // Ends the painter, which writes the rest of the document. False when it could not; throws
  // std::bad_alloc when memory ran out for it, the document then to be abandoned.
  bool Finish();

  DocumentSink& sink;
  std::unique_ptr<char[]> room;  // let go just before the engine writes
  QPdfWriter writer;
  QPainter painter;
  int pages = 0;
  bool in_page = false;
  QRectF paper;  // the open page's paper in device pixels: where a drawing can show
};

struct PrinterState {
  std::unique_ptr<DocumentSink> sink;  // never null
  QPageSize paper;
  std::unique_ptr<PdfDocument> document;  // null between documents
};

// Drawing through the open page's painter in device pixels (printer_paint.cpp), nothing outside
// a page; documents as platform/printer.h says (printer_document.cpp).
class PrinterBackend final : public SurfaceBackend {
 public:
  void PatBlt(Surface* dc, int x, int y, int w, int h) override;
  // The part of the source rectangle that lies on src's bitmap, scaled into the destination
  // rectangle as it would be there, never smoothed. Only what can show on the paper is stored,
  // and a copy that shrinks stores the device pixels a raster surface would draw, so an image
  // never takes more room in the page than the paper's pixels. Throws std::bad_alloc, having
  // drawn nothing, when memory is short for the image.
  void StretchBlt(Surface* dc, int x, int y, int w, int h, const Surface* src, int sx, int sy,
                  int sw, int sh) override;
  COLORREF SetPixel(Surface* dc, int x, int y, COLORREF color) override;
  // An opaque white box, then the text: a cell font's characters at x + i * cell width.
  void TextOut(Surface* dc, Font& font, int x, int y, const char* text, int length) override;

  int StartDoc(Surface* dc, const char* name) override;
  int StartPage(Surface* dc) override;
  int EndPage(Surface* dc) override;
  int EndDoc(Surface* dc) override;
  int AbortDoc(Surface* dc) override;
};

// printer, or, while the tests' refusal hook is set, a wrapper that asks it before each
// document call it may refuse (printer_refusal.cpp).
std::unique_ptr<SurfaceBackend> RefusingAsTestsAsk(std::unique_ptr<SurfaceBackend> printer);

// A printer surface with these capabilities and paper whose documents go to sink.
HDC MakePrinterSurface(const SurfaceParams& caps, const QPageSize& paper,
                       std::unique_ptr<DocumentSink> sink);

// The document whose page is being drawn on dc, or null outside a page.
PdfDocument* PageDocument(Surface* dc);

}  // namespace platform
