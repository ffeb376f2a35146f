#include "tools/render_thumbnail.h"

#include <unistd.h>

#include <csignal>
#include <iostream>
#include <istream>
#include <memory>
#include <new>

#include "platform/files.h"
#include "platform/gdi.h"
#include "spool/spool_database.h"
#include "spool/spool_format.h"
#include "state/spooler_state.h"
#include "tools/render_input_end.h"
#include "tools/render_job.h"
#include "tools/render_options.h"
#include "tools/render_thumbnail_image.h"
#include "tools/tool_args.h"

namespace {

constexpr int kMaxThumbnailSize = 4096;
// A file manager waits for its thumbnailers; a drawing that takes longer is given up.
constexpr unsigned kDeadlineSeconds = 3;

int Fail(const std::string& message) {
  std::cerr << "scrivonel-render: " << message << "\n";
  return 1;
}

// Runs in the signal handler: only async-signal-safe calls. Nothing of the output exists yet.
extern "C" void OnDeadline(int) {
  static const char message[] = "scrivonel-render: page 1 takes too long to draw\n";
  [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, message, sizeof message - 1);
  _exit(1);
}

void StartDeadline() {
  struct sigaction action {};
  action.sa_handler = OnDeadline;
  sigaction(SIGALRM, &action, nullptr);
  alarm(kDeadlineSeconds);
}

void StopDeadline() { alarm(0); }

bool HasSpoolCodes(std::istream& spool) {
  static_assert(kDatabaseCreatorOffset == kDatabaseTypeOffset + kDatabaseCodeSize);
  const std::string expected = std::string(kSpoolTypeCode) + kSpoolCreatorCode;
  SeekTo(spool, kDatabaseTypeOffset);
  for (const char code : expected)
    if (ReadByteOrEnd(spool) != static_cast<unsigned char>(code)) return false;
  return true;
}

// The window device at the window's default width, on a Letter page (8.5 x 11 inches at its
// resolution). Without the shadow copy, which changes no pixel of the page.
RenderSetup ThumbnailSetup() {
  RenderOptions window;
  window.device = RenderDevice::Window;
  const int resolution = MakeRenderSetup(window).page.x_resolution;
  window.page_width = platform::PixelsOnPaper(platform::kLetterPaperWidth, resolution);
  window.page_height = platform::PixelsOnPaper(platform::kLetterPaperLength, resolution);
  RenderSetup setup = MakeRenderSetup(window);
  setup.page.shadow = false;
  return setup;
}

// Draws the first page alone and returns its pixels, or sets error. Throws std::bad_alloc
// when memory runs out.
ThumbnailPixels DrawFirstPage(std::istream& spool, std::string& error) {
  InputEndWatch watch(*spool.rdbuf());
  std::istream input(&watch);
  const RenderSetup setup = ThumbnailSetup();
  const std::unique_ptr<platform::Surface, decltype(&platform::DeleteDC)> surface(
      platform::CreateRasterSurface(setup.surface), &platform::DeleteDC);
  if (!surface) throw std::bad_alloc();
  const auto state = std::make_unique<SpoolerState>();
  const int pages = RenderJob(
      *state, setup, surface.get(), input, nullptr, [](int) { return true; },
      [](int) { return false; });
  if (pages == 0) {
    error = "the job has no pages";
  } else if (watch.met_end()) {
    error = "the file ends inside page 1";
  } else {
    return ReadSurfacePixels(surface.get());
  }
  return {};
}

// The thumbnail's PNG, or sets error. Throws std::bad_alloc when memory runs out.
std::string MakeThumbnail(std::istream& spool, int size, std::string& error) {
  const ThumbnailPixels page = DrawFirstPage(spool, error);
  if (!error.empty()) return {};
  if (AllWhite(page)) {
    error = "page 1 shows nothing";
    return {};
  }
  std::string png = EncodePng(ShrinkToFit(page, size));
  if (png.empty()) throw std::bad_alloc();  // the encoder's allocations fail quietly
  return png;
}

}  // namespace

std::string ParseThumbnailOptions(const std::vector<std::string>& args, ThumbnailOptions& options) {
  if (args.size() != 4 || args[0] != kThumbnailOption)
    return "--thumbnail takes SIZE, SPOOL_FILE and PNG_FILE";
  const auto size = ParseNumber(args[1], 1, kMaxThumbnailSize);
  if (!size) return "bad value '" + args[1] + "' for --thumbnail";
  if (args[2].empty() || args[3].empty()) return "--thumbnail needs two paths";
  options.size = *size;
  options.spool_path = args[2];
  options.png_path = args[3];
  return {};
}

int RenderThumbnail(const ThumbnailOptions& options) {
  StartDeadline();
  const std::unique_ptr<std::istream> spool = platform::OpenFileStream(options.spool_path.c_str());
  if (!spool) return Fail("cannot open " + options.spool_path);
  if (!HasSpoolCodes(*spool)) return Fail(options.spool_path + " is not a spool file");
  std::string error;
  std::string png;
  try {
    png = MakeThumbnail(*spool, options.size, error);
  } catch (const std::bad_alloc&) {
    return Fail("not enough memory to draw page 1");
  }
  if (!error.empty()) return Fail(error + ": " + options.spool_path);
  // The short write is not timed: ended inside it, the process would leave its file beside.
  StopDeadline();
  if (!platform::WriteOutputFile(options.png_path, png))
    return Fail("cannot write " + options.png_path);
  return 0;
}
