// scrivonel-render: the spooler's decoding and drawing without a window, for scripts, checks
// and users who want a job as images.
#include <QImage>
#include <QString>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi.h"
#include "platform/raster_image.h"
#include "tools/render_job.h"
#include "tools/render_options.h"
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

// A first page that holds no bitmap record exports nothing: no file is left behind then.
int FinishBmp(std::ofstream& bmp, const std::string& path) {
  const std::streamoff end = bmp.tellp();
  bmp.close();
  if (bmp.fail() || end < 0) return Fail(1, "cannot write " + path);
  if (end == 0) {
    std::filesystem::remove(path);
    return Fail(1, "the first page holds no image; nothing written to " + path);
  }
  return 0;
}

int Render(const RenderOptions& options) {
  std::ifstream spool(options.spool_path, std::ios::binary);
  std::error_code error;
  if (!spool || std::filesystem::is_directory(options.spool_path, error))
    return Fail(1, "cannot open " + options.spool_path);

  const RenderSetup setup = MakeRenderSetup(options);
  SurfacePtr surface(platform::CreateRasterSurface(setup.surface));
  if (!surface)
    return Fail(2, "a page of " + std::to_string(setup.surface.width) + "x" +
                       std::to_string(setup.surface.height) + " pixels is too large");

  std::ofstream bmp;
  if (!options.bmp_path.empty()) {
    bmp.open(options.bmp_path, std::ios::binary | std::ios::trunc);
    if (!bmp) return Fail(1, "cannot write " + options.bmp_path);
  }

  std::unique_ptr<SpoolerState, StateDeleter> state(new SpoolerState);
  std::string unwritten;
  const int pages = RenderJob(
      *state, setup, surface.get(), spool, bmp.is_open() ? &bmp : nullptr, [&](int page) {
        if (options.png_pattern.empty()) return true;
        const std::string path = PagePath(options.png_pattern, page);
        if (!SurfaceImage(surface.get()).save(QString::fromLocal8Bit(path), "PNG"))
          unwritten = path;
        return unwritten.empty();
      });
  if (!unwritten.empty()) return Fail(1, "cannot write " + unwritten);
  if (bmp.is_open()) return FinishBmp(bmp, options.bmp_path);
  if (options.png_pattern.empty())
    std::cout << pages << (pages == 1 ? " page" : " pages") << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return RunTool<RenderOptions>(argc, argv, "scrivonel-render", kRenderUsage,
                 ParseRenderOptions, Render);
}
