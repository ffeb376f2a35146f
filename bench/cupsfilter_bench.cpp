// The CUPS filter's whole process for a three-page job (text, an image, text) against
// scrivonel-render --pdf's whole process for the same job on the same device (Letter at
// 300 dpi, the filter's device without a PPD): both start, read the file, draw every page
// through the printer device and write one PDF, the filter's to standard output.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench/run_times.h"
#include "tools/spoolwriter/spool_writer.h"

extern char** environ;

namespace {

constexpr double kTarget = 1.5;

std::string ThreePageJob() {
  BitmapParams image;
  image.width = 320;
  image.height = 240;
  image.dpi_x = image.dpi_y = 100;
  image.compressed = true;
  std::string pixels(std::size_t(320) * 240, '\0');
  for (std::size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = static_cast<char>((i / 320 + i % 320) & 0xFF);
  std::string text;
  for (int line = 0; line < 60; ++line)
    text += "Line " + std::to_string(line) + " of a page of text.\n";
  return BuildSpoolFile(
      {TextRecord(text), BitmapRecord(image, CompressRle(pixels, 320)), TextRecord(text)});
}

struct Files {
  QTemporaryDir dir;
  std::string job = dir.filePath("job.pdb").toStdString();
  std::string pdf = dir.filePath("out.pdf").toStdString();
  Files() { std::ofstream(job, std::ios::binary) << ThreePageJob(); }
};

Files& TheFiles() {
  static Files files;
  return files;
}

// Runs the program to its end with standard output into out and its log (the filter's INFO
// and DEBUG lines) dropped; its exit status, -1 when it did not start or end normally.
int RunProcess(const std::vector<std::string>& args, const std::string& out) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

void RunEach(benchmark::State& state, const std::vector<std::string>& args,
             const std::string& out) {
  for (auto _ : state)
    if (RunProcess(args, out) != 0) state.SkipWithError(("failed: " + args[0]).c_str());
}

void BM_RenderPdfProcess(benchmark::State& state) {
  Files& files = TheFiles();
  RunEach(state, {SCRIVONEL_RENDER, "--pdf", files.pdf, files.job}, "/dev/null");
}

void BM_CupsFilterProcess(benchmark::State& state) {
  Files& files = TheFiles();
  RunEach(state, {SCRIVONEL_CUPSFILTER, "1", "user", "job", "1", "", files.job}, files.pdf);
}

BENCHMARK(BM_RenderPdfProcess)->Unit(benchmark::kMillisecond)->Iterations(30)->UseRealTime();
BENCHMARK(BM_CupsFilterProcess)->Unit(benchmark::kMillisecond)->Iterations(30)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  RunTimes times;
  if (!RunBenchmarks(argc, argv, times)) return 2;
  const double render_ms = times["BM_RenderPdfProcess"];
  const double filter_ms = times["BM_CupsFilterProcess"];
  if (render_ms <= 0 || filter_ms <= 0) return 1;
  const double ratio = filter_ms / render_ms;
  std::printf(
      "three-page job through the CUPS filter, whole process: %.1f ms = %.2f x "
      "scrivonel-render --pdf (%.1f ms) (target %.1f x) %s\n",
      filter_ms, ratio, render_ms, kTarget, ratio <= kTarget ? "met" : "MISSED");
  return ratio <= kTarget ? 0 : 1;
}
