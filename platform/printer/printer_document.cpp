// Printer surfaces and their documents: each document is one PDF drawn page by page, in memory
// and sent to its CUPS job when the document ends, or into the file it replaces then.
#include <QMarginsF>
#include <QPageLayout>
#include <algorithm>
#include <cstddef>
#include <new>
#include <utility>

#include "platform/file_replace.h"
#include "platform/printer.h"
#include "platform/printer/printer_state.h"

namespace platform {

namespace {

test::PrinterRefusalHook& RefusalHook() {
  static test::PrinterRefusalHook hook;
  return hook;
}

PrinterState* StateOf(HDC dc) { return dc && dc->printer ? dc->printer.get() : nullptr; }

// Asks the refusal hook; false when the call is to fail.
bool Admit(const char* operation) { return !RefusalHook() || RefusalHook()(operation); }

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

// Ends an open document without sending it; its CUPS job, if any, is cancelled once the
// document's memory is let go, since cancelling takes memory too.
void Abandon(PrinterState& state) noexcept {
  Release(std::move(state.document));
  if (state.queue && state.job) CancelCupsJob(*state.queue, state.job);
  state.job = 0;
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

PdfDocument::PdfDocument(const std::string& pdf_path, const QPageSize& page_size,
                         const SurfaceParams& caps, const char* title)
    : room(new char[kEngineRoom]),
      replacement(pdf_path.empty()
                      ? nullptr
                      : std::make_unique<FileReplacement>(pdf_path, NewFileModeUnderUmask(), true)),
      output(replacement ? static_cast<QIODevice&>(file) : buffer),
      writer(&output) {
  if (!replacement) {
    buffer.open(QIODevice::WriteOnly);
  } else if (replacement->fd() >= 0) {
    file.open(replacement->fd(), QIODevice::WriteOnly, QFileDevice::DontCloseHandle);
  }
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
  if (!painter.end()) return false;
  if (!replacement) return true;
  return file.flush() && file.error() == QFileDevice::NoError && replacement->Commit();
}

void Release(std::unique_ptr<PdfDocument> document) noexcept {
  if (!document) return;
  try {
    document->buffer.close();
    document->bytes = QByteArray();
    document->buffer.open(QIODevice::WriteOnly);
    document->room.reset();
    if (document->painter.isActive()) document->painter.end();
  } catch (const std::bad_alloc&) {
    // Leaked, all but its file: one left uncommitted removes itself.
    document->replacement.reset();
    static_cast<void>(document.release());
  }
}

HDC MakePrinterSurface(const SurfaceParams& caps, std::unique_ptr<PrinterState> state) {
  auto dc = std::make_unique<Surface>();
  dc->kind = SurfaceKind::Printer;
  dc->backend = std::make_unique<PrinterBackend>();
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
  auto state = std::make_unique<PrinterState>();
  state->pdf_path = path;
  state->paper = PaperAround(params);
  return MakePrinterSurface(params, std::move(state));
}

// The document is made before its CUPS job, so that a document that cannot be made leaves no
// job behind.
int PrinterBackend::StartDoc(Surface* dc, const char* name) {
  PrinterState* state = dc->printer.get();
  if (!Admit("StartDoc") || state->document) return -1;
  state->document = std::make_unique<PdfDocument>(state->pdf_path, state->paper, dc->caps, name);
  if (!state->document->ready()) {
    Abandon(*state);
    return -1;
  }
  if (!state->queue) return 1;
  state->job = CreateCupsJob(*state->queue, name);
  if (state->job <= 0) {
    Abandon(*state);
    return -1;
  }
  return state->job;
}

int PrinterBackend::StartPage(Surface* dc) {
  if (!Admit("StartPage")) return -1;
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
  PrinterState* state = dc->printer.get();
  if (!Admit("EndPage")) return -1;
  if (!state->document || !state->document->in_page) return -1;
  state->document->in_page = false;
  return 1;
}

// A document without pages has nothing to print; one that ran out of memory as it was written
// is abandoned before the failure goes on.
int PrinterBackend::EndDoc(Surface* dc) {
  PrinterState* state = dc->printer.get();
  if (!Admit("EndDoc")) {
    Abandon(*state);
    return -1;
  }
  if (!state->document) return -1;
  if (state->document->pages == 0) {
    Abandon(*state);
    return 1;
  }
  bool finished = false;
  try {
    finished = state->document->Finish();
  } catch (const std::bad_alloc&) {
    Abandon(*state);
    throw;
  }
  if (!finished || !state->queue) {
    Release(std::move(state->document));
    return finished ? 1 : -1;
  }
  std::unique_ptr<PdfDocument> document = std::move(state->document);
  const int job = std::exchange(state->job, 0);
  const bool sent = SendCupsDocument(*state->queue, job, document->bytes);
  document.reset();
  if (!sent) CancelCupsJob(*state->queue, job);
  return sent ? 1 : -1;
}

int PrinterBackend::AbortDoc(Surface* dc) {
  PrinterState* state = dc->printer.get();
  if (!state->document) return -1;
  Abandon(*state);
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

namespace platform::test {

void SetPrinterRefusalHook(PrinterRefusalHook hook) { RefusalHook() = std::move(hook); }

}  // namespace platform::test
