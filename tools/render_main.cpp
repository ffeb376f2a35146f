// scrivonel-render: the spooler's decoding and drawing without a window, for scripts, checks
// and users who want a job as images.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <utility>

#include "platform/files.h"
#include "platform/gdi.h"
#include "platform/printer.h"
#include "tools/render_job.h"
#include "tools/render_options.h"
#include "tools/render_thumbnail.h"
#include "tools/tool_app.h"

namespace {

int Fail(int status, const std::string& message) {
  std::cerr << "scrivonel-render: " << message << "\n";
  return status;
}

std::string PagePath(std::string pattern, int page) {
  const std::string number = std::to_string(page);
  for (std::size_t at = pattern.find("%d"); at != std::string::npos;
       at = pattern.find("%d", at + number.size()))
    pattern.replace(at, 2, number);
  return pattern;
}

struct SurfaceDeleter {
  void operator()(platform::Surface* dc) const { platform::DeleteDC(dc); }
};
using SurfacePtr = std::unique_ptr<platform::Surface, SurfaceDeleter>;

// A shadow bitmap, made by window renderings, lives until the state goes.
struct StateDeleter {
  void operator()(SpoolerState* state) const {
    if (state->shadow_bitmap) platform::DeleteObject(state->shadow_bitmap);
    delete state;
  }
};

// The BMP export of the first page is made in memory and written whole, so a failed write
// leaves no part of it. A first page that holds no bitmap record exports nothing, and no file
// is written then.
int FinishBmp(std::ostringstream& bmp, const std::string& path) {
  const std::string bytes = std::move(bmp).str();
  if (bytes.empty()) return Fail(1, "the first page holds no image; nothing written to " + path);
  if (!platform::WriteOutputFile(path, bytes)) return Fail(1, "cannot write " + path);
  return 0;
}

// Each page's PNG is encoded in memory and written whole.
bool WritePng(platform::HDC surface, const std::string& path) {
  const std::string png = platform::SurfacePng(surface);
  return !png.empty() && platform::WriteOutputFile(path, png);
}

// The printer device itself, writing one PDF document of every page: the job is one
// document, each page one of its pages.
SurfacePtr MakeSurface(const RenderOptions& options, const RenderSetup& setup) {
  if (options.pdf_path.empty()) return SurfacePtr(platform::CreateRasterSurface(setup.surface));
  return SurfacePtr(platform::CreatePdfPrinterSurface(setup.surface, options.pdf_path.c_str()));
}

bool StartPdf(platform::HDC surface, const std::string& spool_path) {
  const std::string name = std::filesystem::path(spool_path).filename().string();
  platform::DOCINFOA document;
  document.lpszDocName = name.c_str();
  return platform::StartDocA(surface, &document) > 0;
}

// A job without pages makes no document, so no file is left behind then.
int FinishPdf(platform::HDC surface, const std::string& path, int pages) {
  if (platform::EndDoc(surface) <= 0) return Fail(1, "cannot write " + path);
  if (pages == 0) return Fail(1, "the job has no pages; nothing written to " + path);
  return 0;
}

// Draws and writes the job; *drawing is the page being drawn, or the last one while the
// outputs are finished. Throws std::bad_alloc when memory runs out anywhere on the way; what
// was begun then goes with its surface unwritten, and the BMP is only ever written whole.
int RenderPages(const RenderOptions& options, std::istream& spool, int* drawing) {
  const RenderSetup setup = MakeRenderSetup(options);
  SurfacePtr surface = MakeSurface(options, setup);
  if (!surface)
    return Fail(2, "a page of " + std::to_string(setup.surface.width) + "x" +
                       std::to_string(setup.surface.height) + " pixels is too large");
  const bool pdf = !options.pdf_path.empty();
  if (pdf && !StartPdf(surface.get(), options.spool_path))
    return Fail(1, "cannot write " + options.pdf_path);

  std::ostringstream bmp;
  const bool export_bmp = !options.bmp_path.empty();

  std::unique_ptr<SpoolerState, StateDeleter> state(new SpoolerState);
  std::string unwritten;
  const auto page_start = [&](int page) {
    *drawing = page;
    return !pdf || platform::StartPage(surface.get()) > 0;
  };
  const auto page_done = [&](int page) {
    if (pdf) return platform::EndPage(surface.get()) > 0;
    if (options.png_pattern.empty()) return true;
    const std::string path = PagePath(options.png_pattern, page);
    if (!WritePng(surface.get(), path)) unwritten = path;
    return unwritten.empty();
  };
  const int pages = RenderJob(*state, setup, surface.get(), spool, export_bmp ? &bmp : nullptr,
                              page_start, page_done);
  if (!unwritten.empty()) return Fail(1, "cannot write " + unwritten);
  if (export_bmp) return FinishBmp(bmp, options.bmp_path);
  if (pdf) return FinishPdf(surface.get(), options.pdf_path, pages);
  if (options.png_pattern.empty()) std::cout << pages << (pages == 1 ? " page" : " pages") << "\n";
  return 0;
}

int Render(const RenderOptions& options) {
  // Read as the job driver reads it: a regular file, up to its size at the open.
  const std::unique_ptr<std::istream> spool = platform::OpenFileStream(options.spool_path.c_str());
  if (!spool) return Fail(1, "cannot open " + options.spool_path);
  int drawing = 1;
  try {
    return RenderPages(options, *spool, &drawing);
  } catch (const std::bad_alloc&) {
    return Fail(1, "not enough memory to draw page " + std::to_string(drawing));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == kThumbnailOption)
    return RunTool<ThumbnailOptions>(argc, argv, "scrivonel-render", kRenderUsage,
                                     ParseThumbnailOptions, RenderThumbnail);
  return RunTool<RenderOptions>(argc, argv, "scrivonel-render", kRenderUsage, ParseRenderOptions,
                                Render);
}
