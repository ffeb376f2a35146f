// Whole-page renderings on a 300-dpi Letter printer page, each against the time it takes to
// fill the same page raster (2550 x 3300 x 4 bytes, reused) with memset, and a text page on a
// 600-dpi one (5100 x 6600, em 100) against a memset of its own raster. The ratios compare
// the fastest iterations, which other work on the machine disturbs least.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>

#include "platform/gdi.h"
#include "render/page_renderer.h"
#include "state/spooler_state.h"
#include "tests/support/platform_internals.h"
#include "tools/spoolwriter/image_convert.h"
#include "tools/spoolwriter/spool_writer.h"

namespace {

constexpr int kDpi = 300;
constexpr int kPageWidth = 2550;
constexpr int kPageHeight = 3300;
constexpr std::size_t kRasterBytes = std::size_t{kPageWidth} * kPageHeight * 4;
constexpr int kFineDpi = 600;

using Clock = std::chrono::steady_clock;

double g_memset_seconds = 0;             // the fastest fill of the page raster
double g_fine_memset_seconds = 0;        // the same for the 600-dpi page
std::map<std::string, double> g_ratios;  // last measured ratio of every case

// A drawing of the kind a handheld prints: flat shapes over a gradient, with some lettering.
QImage Picture(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  QPainter painter(&image);
  QLinearGradient sky(0, 0, 0, height);
  sky.setColorAt(0, QColor(40, 90, 200));
  sky.setColorAt(1, QColor(250, 240, 200));
  painter.fillRect(image.rect(), sky);
  QRadialGradient sun(width * 0.7, height * 0.3, width * 0.2);
  sun.setColorAt(0, Qt::yellow);
  sun.setColorAt(1, QColor(255, 120, 0));
  painter.setBrush(sun);
  painter.setPen(Qt::NoPen);
  painter.drawEllipse(QPointF(width * 0.7, height * 0.3), width * 0.2, width * 0.2);
  painter.setBrush(QColor(30, 120, 40));
  painter.drawRect(0, height * 2 / 3, width, height / 3);
  painter.setPen(Qt::black);
  painter.drawText(image.rect(), Qt::AlignCenter, "Scrivonel");
  return image;
}

std::string ImageJob(int type, int width, int height) {
  BitmapParams params;
  params.type = type;
  params.width = width;
  params.height = height;
  params.compressed = true;
  return BuildSpoolFile({BitmapRecord(params, ImagePixels(Picture(width, height), type))});
}

std::string TextJob() {
  std::string text;
  for (int line = 0; line < 60; ++line) {
    for (int column = 0; column < 80; ++column)
      text += static_cast<char>('!' + (line + column) % 94);
    text += '\n';
  }
  return BuildSpoolFile({TextRecord(text)});
}

// Times one call of work and keeps the fastest so far in fastest.
template <typename Work>
void TimeFastest(double& fastest, Work work) {
  const Clock::time_point start = Clock::now();
  work();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (fastest == 0 || seconds < fastest) fastest = seconds;
}

// The 300-dpi Letter page surface the pages are drawn on, one for each kind of device; the
// memset fills the full-colour one, so that both measure the same memory.
platform::HDC PageSurface(int num_colors, int dpi = kDpi) {
  static std::map<std::pair<int, int>, platform::HDC> surfaces;
  platform::HDC& surface = surfaces[{num_colors, dpi}];
  if (!surface) {
    platform::SurfaceParams params;
    params.width = kPageWidth * dpi / kDpi;
    params.height = kPageHeight * dpi / kDpi;
    params.dpi_x = params.dpi_y = dpi;
    params.num_colors = num_colors;
    surface = platform::CreateRasterSurface(params);
  }
  return surface;
}

void FillRaster(int value, int dpi = kDpi) {
  const QImage& image = platform::SurfaceImage(PageSurface(-1, dpi));
  auto* raster = const_cast<uchar*>(image.constBits());
  std::memset(raster, value, static_cast<std::size_t>(image.sizeInBytes()));
  benchmark::DoNotOptimize(raster);
  benchmark::ClobberMemory();
}

double MeasureMemset(int dpi) {
  double fastest = 0;
  for (int i = 0; i < 200; ++i) TimeFastest(fastest, [&] { FillRaster(i & 0xFF, dpi); });
  return fastest;
}

void RecordRatio(benchmark::State& state, const char* name, double fastest, int dpi = kDpi) {
  const double ratio = fastest / (dpi == kDpi ? g_memset_seconds : g_fine_memset_seconds);
  state.counters["x_memset"] = ratio;
  g_ratios[name] = ratio;
}

void BM_Memset(benchmark::State& state) {
  double fastest = 0;
  for (auto _ : state) TimeFastest(fastest, [&] { FillRaster(0xFF); });
  RecordRatio(state, "BM_Memset", fastest);
}

// The printer rendering of the job driver: origin 0, 0, both resolutions 300, fit off.
void RenderPage(benchmark::State& state, const char* name, const std::string& job, int num_colors,
                int dpi = kDpi) {
  platform::HDC surface = PageSurface(num_colors, dpi);
  const int width = kPageWidth * dpi / kDpi;
  const int height = kPageHeight * dpi / kDpi;
  auto spooler = std::make_unique<SpoolerState>();
  std::istringstream stream(job);
  RenderTarget target;
  target.surface = surface;
  target.x_resolution = target.y_resolution = dpi;
  target.page_width = width;
  target.page_height = height;
  double fastest = 0;
  for (auto _ : state) {
    TimeFastest(fastest, [&] {
      stream.clear();
      stream.seekg(0);
      PageRenderer(*spooler, target, stream, 0, 1);
      // The page as its reader takes it: rows left white are written by then.
      platform::SurfaceImage(surface);
    });
  }
  RecordRatio(state, name, fastest, dpi);
}

void BM_Image8Bit320(benchmark::State& state) {
  static const std::string job = ImageJob(kRecord8Bit, 320, 320);
  RenderPage(state, "BM_Image8Bit320", job, -1);
}
void BM_Image16Bit640x480(benchmark::State& state) {
  static const std::string job = ImageJob(kRecord16Bit, 640, 480);
  RenderPage(state, "BM_Image16Bit640x480", job, -1);
}
void BM_Text60x80(benchmark::State& state) {
  static const std::string job = TextJob();
  RenderPage(state, "BM_Text60x80", job, -1);
}
void BM_Dithered8Bit320(benchmark::State& state) {
  static const std::string job = ImageJob(kRecord8Bit, 320, 320);
  RenderPage(state, "BM_Dithered8Bit320", job, 2);
}
void BM_Text600Dpi(benchmark::State& state) {
  static const std::string job = TextJob();
  RenderPage(state, "BM_Text600Dpi", job, -1, kFineDpi);
}

BENCHMARK(BM_Memset)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Image8Bit320)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Image16Bit640x480)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Text60x80)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Dithered8Bit320)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Text600Dpi)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Prints each page case's ratio to the memset against its target; false when one is missed.
bool Summarise() {
  const std::pair<std::string, double> targets[] = {{"BM_Image8Bit320", 2},
                                                    {"BM_Image16Bit640x480", 2},
                                                    {"BM_Text60x80", 3},
                                                    {"BM_Dithered8Bit320", 2},
                                                    {"BM_Text600Dpi", 3}};
  bool all_met = true;
  std::printf("fastest memset of the %zu-byte page raster: %.3f ms (600 dpi: %.3f ms)\n",
              kRasterBytes, g_memset_seconds * 1e3, g_fine_memset_seconds * 1e3);
  for (const auto& [name, target] : targets) {
    const auto found = g_ratios.find(name);
    if (found == g_ratios.end()) continue;
    const bool met = found->second <= target;
    all_met &= met;
    std::printf("%-22s %5.2f x memset (target %.0f x) %s\n", name.c_str(), found->second, target,
                met ? "met" : "MISSED");
  }
  return all_met;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  int qt_argc = 1;
  QGuiApplication app(qt_argc, argv);  // text needs fonts, fonts need the application
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  g_memset_seconds = MeasureMemset(kDpi);
  g_fine_memset_seconds = MeasureMemset(kFineDpi);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return Summarise() ? 0 : 1;
}
