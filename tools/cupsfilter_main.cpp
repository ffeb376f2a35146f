// scrivonel-cupsfilter: a CUPS filter from the spool file's type to PDF. The scheduler runs it
// as "job-id user title copies options [file]" (standard input when there is no file); every
// page goes to standard output as one PDF, drawn by the spooler's printer device on the job's
// own paper, and the job's log gets "ERROR:", "INFO:" and "DEBUG:" lines on standard error.
#include <QGuiApplication>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <new>
#include <sstream>
#include <string>

#include "platform/files.h"
#include "platform/gdi.h"
#include "platform/printer.h"
#include "state/spooler_state.h"
#include "tools/cupsfilter_device.h"
#include "tools/cupsfilter_files.h"
#include "tools/render_job.h"
#include "tools/render_options.h"
#include "tools/tool_app.h"

namespace {

struct FilterArgs {
  std::string title;
  std::string options;
  std::string file;  // empty: standard input
};

int Fail(const std::string& message) {
  std::cerr << "ERROR: " << message << std::endl;
  return 1;
}

// Each line of notes as a DEBUG line, and the device they led to.
void LogDevice(const FilterDevice& device, const std::string& notes) {
  std::istringstream lines(notes);
  for (std::string line; std::getline(lines, line);) std::cerr << "DEBUG: " << line << "\n";
  const platform::SurfaceParams& surface = device.surface;
  std::cerr << "DEBUG: paper " << device.paper_width << "x" << device.paper_length
            << " hundredths of a millimetre\n"
            << "DEBUG: device " << surface.width << "x" << surface.height << " pixels at "
            << surface.dpi_x << "x" << surface.dpi_y << " dpi, offset " << surface.offset_x << ","
            << surface.offset_y << (surface.num_colors == 2 ? ", two colours" : ", colour") << "\n";
}

struct SurfaceDeleter {
  void operator()(platform::Surface* dc) const { platform::DeleteDC(dc); }
};

// A shadow bitmap is never made on a printer, but the state owns one if it were.
struct StateDeleter {
  void operator()(SpoolerState* state) const {
    if (state->shadow_bitmap) platform::DeleteObject(state->shadow_bitmap);
    delete state;
  }
};

// Draws every page into the PDF at pdf_path; the number of pages, or -1 with the error told.
int DrawJob(std::istream& spool, const FilterDevice& device, const std::string& title,
            const std::string& pdf_path) {
  std::unique_ptr<platform::Surface, SurfaceDeleter> surface(
      platform::CreatePdfPrinterSurfaceOnPaper(device.surface, device.paper_width,
                                               device.paper_length, pdf_path.c_str()));
  if (!surface) {
    Fail("the job's paper is too large for the printer device");
    return -1;
  }
  platform::DOCINFOA document;
  document.lpszDocName = title.c_str();
  if (platform::StartDocA(surface.get(), &document) <= 0) {
    Fail("cannot write the document");
    return -1;
  }
  std::unique_ptr<SpoolerState, StateDeleter> state(new SpoolerState);
  int drawing = 0;
  const auto page_start = [&](int page) {
    drawing = page;
    return platform::StartPage(surface.get()) > 0;
  };
  const auto page_done = [&](int page) {
    std::cerr << "INFO: Drew page " << page << std::endl;
    return platform::EndPage(surface.get()) > 0;
  };
  int pages = 0;
  try {
    pages = RenderJob(*state, PrinterSetup(device.surface), surface.get(), spool, nullptr,
                      page_start, page_done);
  } catch (const std::bad_alloc&) {
    // The document goes with its surface unwritten.
    Fail("not enough memory to draw page " + std::to_string(drawing));
    return -1;
  }
  if (platform::EndDoc(surface.get()) <= 0) {
    Fail("cannot write the document");
    return -1;
  }
  return pages;
}

int Filter(const FilterArgs& args) {
  ScratchFolder scratch;
  if (!scratch.ok()) return Fail("cannot make a temporary folder");
  std::string spool_path = args.file;
  if (spool_path.empty()) {
    spool_path = scratch.File("job.pdb");
    if (!SaveStandardInput(spool_path)) return Fail("cannot read the job from standard input");
  }
  const std::unique_ptr<std::istream> spool = platform::OpenFileStream(spool_path.c_str());
  if (!spool) return Fail("cannot open " + spool_path);
  if (!IsPalmDatabase(*spool)) return Fail("the job is not a Scrivonel spool file");

  std::string notes;
  const char* ppd = std::getenv("PPD");
  const char* printer = std::getenv("PRINTER");
  const FilterDevice device =
      JobDevice(args.options, ppd ? ppd : "", printer ? printer : "", &notes);
  LogDevice(device, notes);
  const std::string pdf_path = scratch.File("job.pdf");
  const int pages = DrawJob(*spool, device, args.title, pdf_path);
  if (pages < 0) return 1;
  if (pages == 0) return Fail("the spool file holds no pages");
  if (!SendToStandardOutput(pdf_path)) return Fail("cannot write standard output");
  std::cerr << "INFO: " << pages << (pages == 1 ? " page" : " pages") << " ready" << std::endl;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6 || argc > 7) {
    std::cerr << "Usage: scrivonel-cupsfilter job-id user title copies options [file]\n";
    return 1;
  }
  const FilterArgs args{argv[3], argv[5], argc == 7 ? argv[6] : ""};
  PrepareToolApplication();
  int qt_argc = 1;  // Qt sees none of our arguments
  QGuiApplication app(qt_argc, argv);
  return Filter(args);
}
