// The bytes as a spool file, every page drawn as the job driver pages it: on a window-like
// surface (fit, shadow, the BMP export of the first page) and on a printer-like one (no fit,
// no shadow, the origin at minus the physical offsets), each in full colour and in two colours.
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>

#include "fuzz/fuzz_app.h"
#include "platform/gdi.h"
#include "print/print_job_driver.h"
#include "render/page_renderer.h"
#include "spool/spool_database.h"
#include "state/spooler_state.h"

namespace {

struct Device {
  bool window;
  int num_colors;
};

constexpr Device kDevices[] = {{true, -1}, {true, 2}, {false, -1}, {false, 2}};
constexpr int kWidth = 200;
constexpr int kHeight = 160;
constexpr int kWindowResolution = WindowDrawingResolution(kWidth);
constexpr int kPrinterResolution = 60;
constexpr int kOffsetX = 3;
constexpr int kOffsetY = 2;

platform::HDC MakeSurface(const Device& device) {
  platform::SurfaceParams params;
  params.width = kWidth;
  params.height = kHeight;
  params.dpi_x = params.dpi_y = device.window ? kWindowResolution : kPrinterResolution;
  params.offset_x = device.window ? 0 : kOffsetX;
  params.offset_y = device.window ? 0 : kOffsetY;
  params.num_colors = device.num_colors;
  return platform::CreateRasterSurface(params);
}

void DrawJob(SpoolerState& state, const Device& device, std::istream& spool) {
  const platform::HDC surface = MakeSurface(device);
  RenderTarget target;
  target.surface = surface;
  target.x_resolution = target.y_resolution =
      device.window ? kWindowResolution : kPrinterResolution;
  target.origin_x = device.window ? 0 : -kOffsetX;
  target.origin_y = device.window ? 0 : -kOffsetY;
  target.page_width = kWidth;
  target.page_height = kHeight;
  target.shadow = target.fit = device.window;
  std::ostringstream bmp;
  spool.clear();
  const std::int32_t count = ReadRecordCount(spool);
  SeekTo(spool, 0);
  for (std::int32_t k = 0; k < count; k = NextPageStart(spool, k, count)) {
    target.bmp = device.window && k == 0 ? &bmp : nullptr;
    PageRenderer(state, target, spool, k, count);
  }
  // The window repaints itself from the shadow the last page left.
  if (device.window) RepaintFromShadow(state, surface);
  platform::DeleteDC(surface);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  StartFuzzApplication();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto state = std::make_unique<SpoolerState>();
  std::istringstream spool(std::string(reinterpret_cast<const char*>(data), size));
  for (const Device& device : kDevices) DrawJob(*state, device, spool);
  if (state->shadow_bitmap) platform::DeleteObject(state->shadow_bitmap);
  return 0;
}
