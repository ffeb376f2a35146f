/*
 * Turns a command line into a RenderOptions, and that into the RenderSetup to draw with.
 * ParseRenderOptions finds each option that takes a value in a table of small setters, which check
 * the value and store it, and it judges the combination of options once the whole line is read.
 * MakeRenderSetup then fills the surface and the page target for the chosen device, through
 * PrinterSetup for a printer. Errors travel as text, and an empty text means success.
 */
#include "tools/render_options.h"

#include <functional>
#include <map>
#include <set>

#include "print/print_job_driver.h"
#include "tools/tool_args.h"

const char kRenderUsage[] =
    "Usage: scrivonel-render [OPTION]... SPOOL_FILE\n"
    "   or: scrivonel-render --thumbnail SIZE SPOOL_FILE PNG_FILE\n"
    "Draws every page of a spool file as the spooler draws it on a printer or in its window.\n"
    "--thumbnail writes the first page, as the window draws it, as a PNG that fits SIZE x SIZE\n"
    "pixels, for file managers.\n"
    "\n"
    "  --device printer|window  the device to draw on (default printer)\n"
    "  --dpi N                  printer: both resolutions (default 300)\n"
    "  --page WxH               page size in device pixels (printer default: 8.5 x 11 inches\n"
    "                           at the resolution; window default 1920x1080)\n"
    "  --offset X,Y             printer: offset of the printable area on the paper\n"
    "  --colors 2               make the device a two-colour one (images are dithered)\n"
    "  --window-width W         window: outer width of the main window (default 618)\n"
    "  --png PATTERN            write each page as a PNG; %d in PATTERN is the page number\n"
    "  --pdf FILE               printer: write the pages as one PDF document, through the\n"
    "                           printer device that printing uses\n"
    "  --bmp FILE               window: write the first page's image as a BMP file\n"
    "  --help                   show this help\n"
    "  --version                show the version\n"
    "\n"
    "Without --png, --pdf or --bmp the pages are drawn and their number printed.\n"
    "Exit status: 0 done, 1 a file could not be read or written or memory ran out, 2 a bad\n"
    "command line.\n";

namespace {

// At this limit a default Letter page is 85000 x 110000 pixels, still within kMaxPixels a side.
constexpr int kMaxDpi = 10000;
constexpr int kMaxPixels = 1000000;

using Handler = std::function<std::string(const std::string& value, RenderOptions& options)>;

// The quotes keep an empty value visible: an empty path for --png reads "bad value '' for --png".
std::string Bad(const std::string& option, const std::string& value) {
  return "bad value '" + value + "' for " + option;
}

std::string SetDevice(const std::string& value, RenderOptions& options) {
  if (value == "printer") {
    options.device = RenderDevice::Printer;
  } else if (value == "window") {
    options.device = RenderDevice::Window;
  } else {
    return Bad("--device", value);
  }
  return {};
}

std::string SetDpi(const std::string& value, RenderOptions& options) {
  const auto dpi = ParseNumber(value, 1, kMaxDpi);
  if (!dpi) return Bad("--dpi", value);
  options.dpi = *dpi;
  return {};
}

// "800x600" gives width 800 and height 600. The lower bound of 1 keeps 0 free to mean that no page
// size was given, which MakeRenderSetup relies on.
std::string SetPage(const std::string& value, RenderOptions& options) {
  const auto size = ParseNumberPair(value, 'x', 1, kMaxPixels);
  if (!size) return Bad("--page", value);
  options.page_width = size->first;
  options.page_height = size->second;
  return {};
}

// Zero is allowed here, unlike in a page size. The offsets are stored as given, and PrinterSetup
// turns their sign.
std::string SetOffset(const std::string& value, RenderOptions& options) {
  const auto offset = ParseNumberPair(value, ',', 0, kMaxPixels);
  if (!offset) return Bad("--offset", value);
  options.offset_x = offset->first;
  options.offset_y = offset->second;
  return {};
}

std::string SetColors(const std::string& value, RenderOptions& options) {
  if (value != "2") return Bad("--colors", value);
  options.two_colors = true;
  return {};
}

std::string SetWindowWidth(const std::string& value, RenderOptions& options) {
  const auto width = ParseNumber(value, 1, kMaxPixels);
  if (!width) return Bad("--window-width", value);
  options.window_width = *width;
  return {};
}

// Shared by the options that name an output. An empty path is refused because, once stored, it
// would look the same as an option that was never given.
std::string SetPath(std::string& field, const std::string& option, const std::string& value) {
  if (value.empty()) return Bad(option, value);
  field = value;
  return {};
}

const std::map<std::string, Handler>& ValueOptions() {
  // Built on the first call and kept, so every call returns the same map. ParseRenderOptions needs
  // that: it compares an iterator from one call with the end from another.
  static const std::map<std::string, Handler> handlers = {
      {"--device", SetDevice},
      {"--dpi", SetDpi},
      {"--page", SetPage},
      {"--offset", SetOffset},
      {"--colors", SetColors},
      {"--window-width", SetWindowWidth},
      {"--png",
       [](const std::string& value, RenderOptions& options) {
         return SetPath(options.png_pattern, "--png", value);
       }},
      {"--bmp", [](const std::string& value,
                   RenderOptions& options) { return SetPath(options.bmp_path, "--bmp", value); }},
      {"--pdf", [](const std::string& value,
                   RenderOptions& options) { return SetPath(options.pdf_path, "--pdf", value); }},
  };
  return handlers;
}

// An option that only one device uses, given for the other, is a mistake worth naming.
std::string CheckDevice(const std::set<std::string>& given, RenderDevice device) {
  // The check goes by which options were given, not by their values, so --dpi is refused for a
  // window even when it repeats the default.
  const bool printer = device == RenderDevice::Printer;
  for (const char* option : {"--dpi", "--offset", "--pdf"})
    if (!printer && given.count(option)) return std::string(option) + " needs --device printer";
  for (const char* option : {"--window-width", "--bmp"})
    if (printer && given.count(option)) return std::string(option) + " needs --device window";
  return {};
}

}  // namespace

std::string ParseRenderOptions(const std::vector<std::string>& args, RenderOptions& options) {
  OptionReader reader(args);
  std::set<std::string> given;
  while (!reader.AtEnd()) {
    // The first bad argument ends the parse. Options read before it are already stored, so after
    // an error the caller holds a half-filled options.
    const std::string arg = reader.Next();
    const auto handler = ValueOptions().find(arg);
    if (handler != ValueOptions().end()) {
      const auto value = reader.Value();
      if (!value) return arg + " needs a value";
      if (std::string error = handler->second(*value, options); !error.empty()) return error;
      // Recorded only once the value is accepted. An option given twice counts once here, and its
      // later value replaces the earlier one.
      given.insert(arg);
    } else if ((arg == "--help" || arg == "--version") && !reader.HasAttachedValue()) {
      (arg == "--help" ? options.help : options.version) = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return "unknown option " + arg;
    } else if (!options.spool_path.empty()) {
      return "more than one spool file: " + arg;
    } else {
      // A lone "-" also ends up here, since only arguments longer than one character are taken for
      // options.
      options.spool_path = arg;
    }
  }
  // Help and version excuse a missing spool file and clashing options, but not a bad argument,
  // which has already returned from the loop.
  if (options.help || options.version) return {};
  if (options.spool_path.empty()) return "no spool file given";
  // A PDF page holds no pixels to write as PNG.
  if (given.count("--pdf") && given.count("--png")) return "--png and --pdf exclude each other";
  // Checked after the loop because --device may follow the options that depend on it.
  return CheckDevice(given, options.device);
}

RenderSetup PrinterSetup(const platform::SurfaceParams& surface) {
  RenderSetup setup;
  setup.surface = surface;
  // Offsets of 20,30 give the origin -20,-30.
  setup.page.origin_x = -surface.offset_x;
  setup.page.origin_y = -surface.offset_y;
  setup.page.x_resolution = surface.dpi_x;
  setup.page.y_resolution = surface.dpi_y;
  setup.page.page_width = surface.width;
  setup.page.page_height = surface.height;
  return setup;
}

RenderSetup MakeRenderSetup(const RenderOptions& options) {
  platform::SurfaceParams surface;
  // Set before the devices part, since --colors holds for both; -1 stands when it was not given.
  surface.num_colors = options.two_colors ? 2 : -1;
  if (options.device == RenderDevice::Printer) {
    surface.dpi_x = surface.dpi_y = options.dpi;
    surface.offset_x = options.offset_x;
    surface.offset_y = options.offset_y;
    // A side left at 0 takes the Letter length at the chosen resolution: at 300 dpi, 2550 pixels
    // wide and 3300 long.
    surface.width = options.page_width
                        ? options.page_width
                        : platform::PixelsOnPaper(platform::kLetterPaperWidth, options.dpi);
    surface.height = options.page_height
                         ? options.page_height
                         : platform::PixelsOnPaper(platform::kLetterPaperLength, options.dpi);
    return PrinterSetup(surface);
  }
  RenderSetup setup;
  // The surface's resolutions and offsets keep their defaults here; ParseRenderOptions refuses
  // --dpi and --offset for a window.
  surface.width = options.page_width ? options.page_width : platform::kDefaultDisplayWidth;
  surface.height = options.page_height ? options.page_height : platform::kDefaultDisplayHeight;
  setup.surface = surface;
  // The resolution follows the main window's width and not the page size, so --page changes the
  // area drawn on and leaves the resolution alone.
  setup.page.x_resolution = setup.page.y_resolution = WindowDrawingResolution(options.window_width);
  setup.page.shadow = true;
  setup.page.fit = true;
  setup.page.page_width = surface.width;
  setup.page.page_height = surface.height;
  return setup;
}
