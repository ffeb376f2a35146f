// What a three-page job costs once the settling wait is over, to the last page handed to CUPS:
// the Preview run and the Printer run of the job driver (the half-second pauses left out),
// against sending the job's own three pages, as one-page PDF documents, to the same queue
// through libcups directly, ten times each (the simulated printer takes about a second a job, so
// the queue must not outgrow the scheduler's limit). Needs a CUPS default destination
// (scripts/bench starts a private one).
#include <benchmark/benchmark.h>
#include <cups/cups.h>

#include <QDir>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/spooler_app.h"
#include "bench/run_times.h"
#include "platform/printer.h"
#include "platform/test_hooks.h"
#include "platform/window.h"
#include "print/print_job_driver.h"
#include "render/page_renderer.h"
#include "spool/spool_database.h"
#include "tools/spoolwriter/spool_writer.h"

namespace {

// Pages of the kind a handheld prints, each a record of its own: text, an image, text.
std::vector<SpoolRecord> JobPages(int pages) {
  BitmapParams image;
  image.width = 320;
  image.height = 240;
  image.dpi_x = image.dpi_y = 100;
  image.compressed = true;
  std::string pixels(std::size_t(320) * 240, '\0');
  // Each byte is row plus column, modulo 256: pixel 321 is row 1, column 1 and gets 2.
  // Neighbouring bytes always differ, so run-length coding finds no repeats to shorten.
  for (std::size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = static_cast<char>((i / 320 + i % 320) & 0xFF);
  std::string text;
  for (int line = 0; line < 60; ++line)
    text += "Line " + std::to_string(line) + " of a page of text.\n";
  std::vector<SpoolRecord> records;
  // Pages 1, 4, 7 and so on are images. Three pages give text, image, text; a hundred give 33
  // images and 67 text pages.
  for (int page = 0; page < pages; ++page)
    records.push_back(page % 3 == 1 ? BitmapRecord(image, CompressRle(pixels, 320))
                                    : TextRecord(text));
  return records;
}

std::string ThreePageJob() { return BuildSpoolFile(JobPages(3)); }

struct Setup {
  QTemporaryDir top;
  SpoolerState state;
  std::string job;
};

Setup& Installation() {
  // Built on the first call and shared by every benchmark after it. The object stays on the heap
  // for the whole run because StartUp hands the address of its state to the window procedure.
  static Setup* setup = [] {
    auto* s = new Setup;
    const std::string top = s->top.path().toStdString();
    QDir(s->top.path()).mkpath("palm/Bench/backup");
    std::ofstream(top + "/registry.reg")
        << "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\U.S. Robotics\\Pilot Desktop\\Core]\n"
        << "\"Path\"=\"" << top << "/palm\"\n";
    // Must be set before StartUp, which looks up the Palm Desktop folder and the options.
    setenv("SCRIVONEL_REGISTRY", (top + "/registry.reg").c_str(), 1);
    if (StartUp(s->state, platform::GetModuleInstance(), platform::SW_SHOWNORMAL) != 0) {
      std::fprintf(stderr, "print_bench: startup failed\n");
      std::exit(1);
    }
    // Set after StartUp, which reads this option from the settings and could overwrite an earlier
    // value.
    s->state.show_dialog = 0;
    s->job = top + "/job.pdb";
    std::ofstream(s->job, std::ios::binary) << ThreePageJob();
    platform::test::SetSleepHook([](platform::DWORD) {});
    // Nobody is there to answer a message box, so a job that reports trouble ends the run with
    // status 1 instead of being timed.
    platform::test::SetMessageBoxHook([](const char* text, const char* caption) {
      std::fprintf(stderr, "print_bench: %s: %s\n", caption, text);
      std::exit(1);
    });
    return s;
  }();
  return *setup;
}

// The job's own pages as the printer surface writes them, one PDF document each, for the
// direct sends: the job then costs what it adds to handing the same documents to CUPS.
const std::vector<std::string>& JobPagePdfs() {
  // Rendered once and kept, so the direct benchmark, which fetches the list before its loop, times
  // only the sending.
  static const std::vector<std::string> documents = [] {
    Setup& s = Installation();
    const std::string path = s.top.path().toStdString() + "/page.pdf";
    platform::SurfaceParams params;
    // 2400 by 3200 dots at 300 dpi is a page of 8 by about 10.67 inches.
    params.width = 2400;
    params.height = 3200;
    params.dpi_x = params.dpi_y = 300;
    std::ifstream spool(s.job, std::ios::binary);
    const std::int32_t count = ReadRecordCount(spool);
    // Counting the records has moved the stream, so it goes back to the start before the pages are
    // read.
    SeekTo(spool, 0);
    std::vector<std::string> pdfs;
    // page is a record index, and NextPageStart supplies the index where the next page begins; the
    // loop ends once that reaches count.
    for (std::int32_t page = 0; page < count; page = NextPageStart(spool, page, count)) {
      platform::HDC pdf = platform::CreatePdfPrinterSurface(params, path.c_str());
      platform::DOCINFOA document;
      document.lpszDocName = "";
      platform::StartDocA(pdf, &document);
      platform::StartPage(pdf);
      RenderTarget target;
      target.surface = pdf;
      target.x_resolution = target.y_resolution = params.dpi_x;
      target.page_width = params.width;
      target.page_height = params.height;
      PageRenderer(s.state, target, spool, page, count);
      platform::EndPage(pdf);
      platform::EndDoc(pdf);
      platform::DeleteDC(pdf);
      // The file is read back only after the surface is deleted. All pages share this path, so
      // each document has to be copied into memory before the next surface writes over it.
      std::ostringstream out;
      out << std::ifstream(path, std::ios::binary).rdbuf();
      pdfs.push_back(out.str());
    }
    return pdfs;
  }();
  return documents;
}

// Sends one document as a job of its own: create the job, open the document, write the bytes,
// finish. The 1 passed to cupsStartDestDocument marks it as the job's last document, so the
// scheduler need not wait for more.
bool SendDirect(cups_dest_t* dest, cups_dinfo_t* info, const std::string& pdf) {
  int job = 0;
  if (cupsCreateDestJob(CUPS_HTTP_DEFAULT, dest, info, &job, "", 0, nullptr) != IPP_STATUS_OK)
    return false;
  if (cupsStartDestDocument(CUPS_HTTP_DEFAULT, dest, info, job, "", CUPS_FORMAT_PDF, 0, nullptr,
                            1) != HTTP_STATUS_CONTINUE)
    return false;
  cupsWriteRequestData(CUPS_HTTP_DEFAULT, pdf.data(), pdf.size());
  return cupsFinishDestDocument(CUPS_HTTP_DEFAULT, dest, info) == IPP_STATUS_OK;
}

void BM_ThreeDocumentsStraightToCups(benchmark::State& state) {
  const std::vector<std::string>& pdfs = JobPagePdfs();
  // A null name asks CUPS for the default destination. The result and the info copied from it
  // belong to this function and are freed after the loop.
  cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, nullptr, nullptr);
  if (!dest) {
    state.SkipWithError("no default destination");
    return;
  }
  cups_dinfo_t* info = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest);
  for (auto _ : state) {
    for (const std::string& pdf : pdfs) {
      if (!SendDirect(dest, info, pdf)) state.SkipWithError(cupsLastErrorString());
    }
  }
  cupsFreeDestInfo(info);
  cupsFreeDests(1, dest);
}

void BM_ThreePageJobAfterTheWait(benchmark::State& state) {
  Setup& s = Installation();
  for (auto _ : state) {
    // snprintf cuts and terminates the path within the field; the driver is then given that same
    // field as its path.
    std::snprintf(s.state.last_print_path, sizeof s.state.last_print_path, "%s", s.job.c_str());
    PrintJobDriver(s.state, s.state.last_print_path, OutputMode::Preview, s.state.normal_cursor,
                   s.state.busy_cursor, s.state.main_window, nullptr);
    PrintJobDriver(s.state, s.state.last_print_path, OutputMode::Printer, s.state.normal_cursor,
                   s.state.busy_cursor, s.state.main_window, nullptr);
  }
}

// The two runs apart, to show where the job's time goes.
void RunOnce(benchmark::State& state, OutputMode mode) {
  // Fetched before the loop so that the first call's startup work stays out of the measured time.
  Setup& s = Installation();
  for (auto _ : state) {
    std::snprintf(s.state.last_print_path, sizeof s.state.last_print_path, "%s", s.job.c_str());
    PrintJobDriver(s.state, s.state.last_print_path, mode, s.state.normal_cursor,
                   s.state.busy_cursor, s.state.main_window, nullptr);
  }
}
void BM_ThreePagePreview(benchmark::State& state) { RunOnce(state, OutputMode::Preview); }
void BM_ThreePagePrinter(benchmark::State& state) { RunOnce(state, OutputMode::Printer); }

// Growth: a 100-page job against its 100 pages printed as one-page jobs, in time and in the
// process's peak resident memory (VmHWM, reset before each side through /proc/self/clear_refs).
constexpr int kGrowthPages = 100;
// These carry the growth results to main, since they are not among the times it looks up by name.
// They stay 0 when that benchmark does not run, and main then leaves out the comparison.
double g_long_job_ms = 0, g_short_jobs_ms = 0;
long g_long_job_kib = 0, g_short_job_kib = 0;

long ResetPeakAndRead(bool reset) {
  // The temporary stream closes at the end of this statement, so the reset has reached the kernel
  // before the status is read. It lowers the peak to the memory now resident, not to zero.
  if (reset) std::ofstream("/proc/self/clear_refs") << "5";
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

double PrintJobMs(Setup& s, const std::string& path) {
  const auto start = std::chrono::steady_clock::now();
  std::snprintf(s.state.last_print_path, sizeof s.state.last_print_path, "%s", path.c_str());
  PrintJobDriver(s.state, s.state.last_print_path, OutputMode::Printer, s.state.normal_cursor,
                 s.state.busy_cursor, s.state.main_window, nullptr);
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

// Both sides print the same records, once as a hundred files and once as one file. The files are
// written before the loop, so only printing is timed. The short side's time is the sum over its
// jobs, while its memory figure is the highest peak any of them reached.
void BM_HundredPagesAgainstHundredJobs(benchmark::State& state) {
  Setup& s = Installation();
  const std::vector<SpoolRecord> pages = JobPages(kGrowthPages);
  const std::string long_job = s.top.path().toStdString() + "/long.pdb";
  std::ofstream(long_job, std::ios::binary) << BuildSpoolFile(pages);
  std::vector<std::string> short_jobs;
  for (int page = 0; page < kGrowthPages; ++page) {
    short_jobs.push_back(s.top.path().toStdString() + "/page" + std::to_string(page) + ".pdb");
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // job opens it.
    std::ofstream(short_jobs.back(), std::ios::binary) << BuildSpoolFile({pages[page]});
  }
  for (auto _ : state) {
    ResetPeakAndRead(true);
    g_short_jobs_ms = 0;
    for (const std::string& job : short_jobs) g_short_jobs_ms += PrintJobMs(s, job);
    g_short_job_kib = ResetPeakAndRead(false);
    ResetPeakAndRead(true);
    g_long_job_ms = PrintJobMs(s, long_job);
    g_long_job_kib = ResetPeakAndRead(false);
  }
}

// One iteration already prints 101 jobs. Real time is used here and below because waiting on CUPS,
// a separate process, would not show in this process's CPU time.
BENCHMARK(BM_HundredPagesAgainstHundredJobs)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK(BM_ThreePagePreview)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(BM_ThreePagePrinter)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(BM_ThreeDocumentsStraightToCups)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->UseRealTime();
BENCHMARK(BM_ThreePageJobAfterTheWait)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->UseRealTime();

}  // namespace

// Exit status 2 means the benchmarks did not run, 1 that a time is missing or a target was missed,
// and 0 that the targets compared were met.
int main(int argc, char** argv) {
  RunTimes times;
  if (!RunBenchmarks(argc, argv, times)) return 2;
  const double direct_ms = times["BM_ThreeDocumentsStraightToCups"];
  const double driver_ms = times["BM_ThreePageJobAfterTheWait"];
  // Without both times there is no ratio, and a zero direct_ms would be a divisor below.
  if (direct_ms <= 0 || driver_ms <= 0) return 1;
  // With 100 ms for the direct sends, a driver time of 180 ms gives 1.8 and is met; 250 ms gives
  // 2.5 and is missed.
  const double ratio = driver_ms / direct_ms;
  std::printf(
      "three-page job, end of the wait to the last page handed to CUPS: %.1f ms = "
      "%.2f x three one-page documents sent straight (target 2 x) %s\n",
      driver_ms, ratio, ratio <= 2 ? "met" : "MISSED");
  std::printf("  of which the window preview %.1f ms, the printer run %.1f ms\n",
              times["BM_ThreePagePreview"], times["BM_ThreePagePrinter"]);
  bool met = ratio <= 2;
  // Both divisors must be above zero. A long job of 1050 ms against 1000 ms for the short ones
  // gives 1.05, within the 1.1 allowed.
  if (g_short_jobs_ms > 0 && g_short_job_kib > 0) {
    const double time_ratio = g_long_job_ms / g_short_jobs_ms;
    const double memory_ratio = double(g_long_job_kib) / double(g_short_job_kib);
    std::printf(
        "%d-page job: %.0f ms = %.2f x %d one-page jobs (target at most 1.1 x) %s; peak "
        "memory %ld KiB = %.2f x a one-page job's %ld KiB (target 1.2 x) %s\n",
        kGrowthPages, g_long_job_ms, time_ratio, kGrowthPages, time_ratio <= 1.1 ? "met" : "MISSED",
        g_long_job_kib, memory_ratio, g_short_job_kib, memory_ratio <= 1.2 ? "met" : "MISSED");
    met &= time_ratio <= 1.1 && memory_ratio <= 1.2;
  }
  return met ? 0 : 1;
}
