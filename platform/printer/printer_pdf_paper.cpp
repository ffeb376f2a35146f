// A PDF-file printer surface on a paper of its own: the CUPS filter's, whose paper is the job's
// media with margins that need not be alike on both sides.
#include <QSizeF>

#include "platform/printer.h"
#include "platform/printer/printer_state.h"

namespace platform {

HDC CreatePdfPrinterSurfaceOnPaper(const SurfaceParams& params, int paper_width, int paper_length,
                                   const char* path) {
  if (paper_width <= 0 || paper_length <= 0) return nullptr;
  HDC dc = CreatePdfPrinterSurface(params, path);
  // As a destination's paper is made, so that the page is the spooler's own for that media.
  if (dc)
    dc->printer->paper = QPageSize(QSizeF(paper_width / 100.0, paper_length / 100.0),
                                   QPageSize::Millimeter, QString(), QPageSize::ExactMatch);
  return dc;
}

}  // namespace platform
