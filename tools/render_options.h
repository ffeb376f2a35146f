// The command line of scrivonel-render, and the device it describes: which surface to make
// and how the job driver would call the page renderer on it.
#pragma once

#include <string>
#include <vector>

#include "platform/gdi.h"
#include "platform/printer.h"
#include "render/render_target.h"
#include "settings/settings.h"

enum class RenderDevice { Printer, Window };

struct RenderOptions {
  RenderDevice device = RenderDevice::Printer;
  int dpi = platform::kFallbackPrinterDpi;
  int page_width = 0;  // 0: the device's default page
  int page_height = 0;
  int offset_x = 0;
  int offset_y = 0;
  bool two_colors = false;
  int window_width = SettingDefault(kWindowW);
  std::string png_pattern;  // "%d" stands for the page number from 1
  std::string bmp_path;
  std::string pdf_path;
  std::string spool_path;
  bool help = false;
  bool version = false;
};

extern const char kRenderUsage[];

// Reads the arguments that follow the program name into options. Returns an empty text when
// they make a valid command line, else one line saying what is wrong.
std::string ParseRenderOptions(const std::vector<std::string>& args, RenderOptions& options);

// The surface to draw on and the page renderer's target on it, all but the surface itself and
// the BMP stream.
struct RenderSetup {
  platform::SurfaceParams surface;  // its size is the page size
  RenderTarget page;
};

RenderSetup MakeRenderSetup(const RenderOptions& options);

// The printer device's setup for a surface of these capabilities, as the job driver calls the
// page renderer on a printer: origin at minus the offsets, the surface's resolutions, no fit.
RenderSetup PrinterSetup(const platform::SurfaceParams& surface);
