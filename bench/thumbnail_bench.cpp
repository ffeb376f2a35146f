// A file manager's thumbnail of a page holding a 16-bit picture, 256 pixels, as whole processes:
// scrivonel-render --thumbnail on the spool file against ImageMagick's convert -thumbnail on a
// 300-dpi PNG of the same page (the page as scrivonel-render --png draws it for a printer), ten
// runs each in the same run. The target: the thumbnailer takes less time.
#include <benchmark/benchmark.h>

#include <QColor>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "bench/run_times.h"
#include "tools/spoolwriter/image_convert.h"
#include "tools/spoolwriter/spool_writer.h"

namespace {

constexpr int kRunLimitMs = 60000;

// A picture of 7.5 x 10 inches at 300 dpi: gradients and shapes, as a photograph or a chart
// printed from a handheld's image viewer would fill a page.
QImage PagePicture() {
  QImage image(2250, 3000, QImage::Format_RGB32);
  QPainter painter(&image);
  QLinearGradient sky(0, 0, 2250, 3000);
  sky.setColorAt(0, QColor(20, 40, 140));
  sky.setColorAt(1, QColor(240, 200, 40));
  painter.fillRect(image.rect(), sky);
  painter.setBrush(QColor(200, 30, 30));
  for (int i = 0; i < 12; ++i) painter.drawEllipse(100 + 160 * i, 200 + 210 * i, 300, 300);
  return image;
}

struct Files {
  QTemporaryDir dir;
  QString job;
  QString page_png;
  QString out;
};

bool Run(const QString& program, const QStringList& args) {
  QProcess process;
  process.start(program, args);
  return process.waitForFinished(kRunLimitMs) && process.exitStatus() == QProcess::NormalExit &&
         process.exitCode() == 0;
}

// The spool file, and the 300-dpi PNG of its page that the convert side starts from.
const Files& Fixture() {
  static Files* files = [] {
    auto* f = new Files;
    f->job = f->dir.filePath("Scrivonel Spool File.pdb");
    f->page_png = f->dir.filePath("page.png");
    f->out = f->dir.filePath("thumbnail.png");
    BitmapParams params;
    params.type = kRecord16Bit;
    params.width = 2250;
    params.height = 3000;
    params.dpi_x = params.dpi_y = 300;
    params.compressed = true;
    std::ofstream(f->job.toStdString(), std::ios::binary)
        << BuildSpoolFile({BitmapRecord(params, ImagePixels(PagePicture(), kRecord16Bit))});
    const QString page_pattern = f->dir.filePath("page%d.png");
    if (!Run(SCRIVONEL_RENDER, {"--dpi", "300", "--png", page_pattern, f->job}) ||
        !QFile::rename(f->dir.filePath("page1.png"), f->page_png)) {
      std::fprintf(stderr, "thumbnail_bench: scrivonel-render could not draw the page\n");
      std::exit(1);
    }
    return f;
  }();
  return *files;
}

void BM_ScrivonelThumbnailer(benchmark::State& state) {
  const Files& f = Fixture();
  for (auto _ : state) {
    if (Run(SCRIVONEL_RENDER, {"--thumbnail", "256", f.job, f.out})) continue;
    state.SkipWithError("scrivonel-render --thumbnail failed");
    break;
  }
}

void BM_ImageMagickConvert(benchmark::State& state) {
  const Files& f = Fixture();
  const QString convert = QStandardPaths::findExecutable("convert");
  if (convert.isEmpty()) {
    state.SkipWithError("no convert (imagemagick; scripts/setup installs it)");
    return;
  }
  for (auto _ : state) {
    if (Run(convert, {f.page_png, "-thumbnail", "256x256", f.out})) continue;
    state.SkipWithError("convert failed");
    break;
  }
}

BENCHMARK(BM_ScrivonelThumbnailer)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(BM_ImageMagickConvert)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  RunTimes times;
  if (!RunBenchmarks(argc, argv, times)) return 2;
  const double ours = times["BM_ScrivonelThumbnailer"];
  const double convert = times["BM_ImageMagickConvert"];
  if (ours <= 0 || convert <= 0) return 1;
  const double ratio = ours / convert;
  std::printf(
      "256-pixel thumbnail of a 16-bit picture page: %.1f ms = %.2f x ImageMagick's convert "
      "from a 300-dpi PNG (%.1f ms; target below 1 x) %s\n",
      ours, ratio, convert, ratio < 1 ? "met" : "MISSED");
  return ratio < 1 ? 0 : 1;
}
