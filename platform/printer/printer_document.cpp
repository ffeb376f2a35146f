// Printer surfaces and their documents: each document is one PDF drawn page by page onto its
// surface's sink, which takes it when the document ends.
#include <QMarginsF>
#include <QPageLayout>
#include <algorithm>
#include <cstddef>
#include <new>
#include <utility>

#include "platform/printer.h"
#include "platform/printer/printer_state.h"

namespace platform {

namespace {

PrinterState* StateOf(HDC dc) { return dc && dc->printer ? dc->printer.get() : nullptr; }

// Device pixels from the printable area's top-left, at the surface's resolutions. Images
// keep their pixels: no smoothing, no lossy compression.
void PreparePage(QPainter& painter, const SurfaceParams& caps, int resolution) {
  painter.resetTransform();
  painter.scale(qreal(resolution) / caps.dpi_x, qreal(resolution) / caps.dpi_y);
  painter.translate(caps.offset_x, caps.offset_y);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  painter.setRenderHint(QPainter::LosslessImageRendering, true);
}

// The PDF page as the painter's device pixels see it.
QRectF PaperInDevicePixels(const PdfDocument& document) {
  const QRect page = document.writer.pageLayout().fullRectPixels(document.writer.resolution());
  return document.painter.transform().inverted().mapRect(QRectF(page));
}

// Lets a document go, never throwing: the painter ended with the document's room. A painter
// whose end ran out of memory even so is leaked rather than ended again in its destructor.
void Release(std::unique_ptr<PdfDocument> document) noexcept {
  if (!document) return;
  try {
    document->room.reset();
    if (document->painter.isActive()) document->painter.end();
  } catch (const std::bad_alloc&) {
    static_cast<void>(document.release());
  }
}

// Ends an open document without sending it: what it wrote is dropped first, to give its end
// room, and its job cancelled once its memory is let go.
void Abandon(PrinterState& state) noexcept {
  state.sink->Drop();
  Release(std::move(state.document));
  state.sink->Cancel();
}

// The paper of a surface whose printable area is its page with the offsets on both sides.
// Qt keeps a PDF page's size in whole points, so a size between them is rounded.
QPageSize PaperAround(const SurfaceParams& caps) {
  const qreal width = 72.0 * (caps.width + 2.0 * caps.offset_x) / caps.dpi_x;
  const qreal height = 72.0 * (caps.height + 2.0 * caps.offset_y) / caps.dpi_y;
  return QPageSize(QSizeF(width, height), QPageSize::Point, QString(), QPageSize::ExactMatch);
}

}  // namespace

void PrinterStateDeleter::operator()(PrinterState* state) const {
  if (state) Abandon(*state);
  delete state;
}

// More than the engine takes to end a document: its 10 MiB compression buffer and the fonts.
constexpr std::size_t kEngineRoom = std::size_t{16} << 20;

PdfDocument::PdfDocument(DocumentSink& document_sink, QIODevice& output, const QPageSize& page_size,
                         const SurfaceParams& caps, const char* title)
    : sink(document_sink), room(new char[kEngineRoom]), writer(&output) {
  writer.setTitle(QString::fromLocal8Bit(title));
  writer.setCreator(QStringLiteral("Scrivonel PC Print Spooler"));
  writer.setResolution(std::max(caps.dpi_x, caps.dpi_y));
  writer.setPageLayout(
      QPageLayout(page_size, QPageLayout::Portrait, QMarginsF(), QPageLayout::Point, QMarginsF()));
}

bool PdfDocument::StartPage() {
  if (pages == 0) return painter.begin(&writer);
  room.reset();
  const bool started = writer.newPage();
  room.reset(new char[kEngineRoom]);
  return started;
}

bool PdfDocument::Finish() {
  room.reset();
  return painter.end();
}

HDC MakePrinterSurface(const SurfaceParams& caps, const QPageSize& paper,
                       std::unique_ptr<DocumentSink> sink) {
  auto state = std::make_unique<PrinterState>();
  state->sink = std::move(sink);
  state->paper = paper;
  auto dc = std::make_unique<Surface>();
  dc->kind = SurfaceKind::Printer;
  dc->backend = RefusingAsTestsAsk(std::make_unique<PrinterBackend>());
  dc->caps = caps;
  dc->printer.reset(state.release());
  return dc.release();
}

PdfDocument* PageDocument(Surface* dc) {
  PrinterState* state = StateOf(dc);
  if (!state || !state->document || !state->document->in_page) return nullptr;
  return state->document.get();
}

HDC CreatePdfPrinterSurface(const SurfaceParams& params, const char* path) {
  if (!path || !*path || params.width <= 0 || params.height <= 0 || params.dpi_x <= 0 ||
      params.dpi_y <= 0 || params.offset_x < 0 || params.offset_y < 0) {
    return nullptr;
  }
  return MakePrinterSurface(params, PaperAround(params), MakePdfFileSink(path));
}

// A document that cannot be made, or whose job is refused, is abandoned: it leaves nothing
// behind on its sink.
int PrinterBackend::StartDoc(Surface* dc, const char* name) {
  PrinterState& state = *dc->printer;
  if (state.document) return -1;
  QIODevice* output = state.sink->Open();
  if (!output) return -1;
  try {
    state.document =
        std::make_unique<PdfDocument>(*state.sink, *output, state.paper, dc->caps, name);
  } catch (const std::bad_alloc&) {
    Abandon(state);
    throw;
  }
  const int job = state.sink->StartJob(name);
  if (job <= 0) Abandon(state);
  return job > 0 ? job : -1;
}

int PrinterBackend::StartPage(Surface* dc) {
  PdfDocument* document = dc->printer->document.get();
  if (!document || document->in_page) return -1;
  if (!document->StartPage()) return -1;
  PreparePage(document->painter, dc->caps, document->writer.resolution());
  document->paper = PaperInDevicePixels(*document);
  ++document->pages;
  document->in_page = true;
  return 1;
}

int PrinterBackend::EndPage(Surface* dc) {
  PdfDocument* document = dc->printer->document.get();
  if (!document || !document->in_page) return -1;
  document->in_page = false;
  return 1;
}

// A document without pages has nothing to print; one that ran out of memory as it was written
// is abandoned before the failure goes on.
int PrinterBackend::EndDoc(Surface* dc) {
  PrinterState& state = *dc->printer;
  if (!state.document) return -1;
  if (state.document->pages == 0) {
    Abandon(state);
    return 1;
  }
  bool ended = false;
  try {
    ended = state.document->Finish();
  } catch (const std::bad_alloc&) {
    Abandon(state);
    throw;
  }
  if (!ended) {
    Abandon(state);
    return -1;
  }
  state.document.reset();
  return state.sink->Deliver() ? 1 : -1;
}

int PrinterBackend::AbortDoc(Surface* dc) {
  PrinterState& state = *dc->printer;
  if (!state.document) return -1;
  Abandon(state);
  return 1;
}

// The document calls refuse any surface but a printer's, then call through its backend.

int StartDocA(HDC dc, const DOCINFOA* info) {
  if (!StateOf(dc) || !info) return -1;
  return dc->backend->StartDoc(dc, info->lpszDocName ? info->lpszDocName : "");
}

int StartPage(HDC dc) { return StateOf(dc) ? dc->backend->StartPage(dc) : -1; }

int EndPage(HDC dc) { return StateOf(dc) ? dc->backend->EndPage(dc) : -1; }

int EndDoc(HDC dc) { return StateOf(dc) ? dc->backend->EndDoc(dc) : -1; }

int AbortDoc(HDC dc) { return StateOf(dc) ? dc->backend->AbortDoc(dc) : -1; }

}  // namespace platform
