// The cost of one idle timer tick of the watcher with 50 armed folders, against one poll()
// of a single descriptor without waiting, the least a tick that asks the kernel can cost.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app/spooler_app.h"
#include "monitor/spool_watcher.h"
#include "platform/window.h"

namespace {

constexpr int kFolders = 50;
constexpr double kTargetMicroseconds = 20;

double g_poll_ns = 0;
double g_tick_ns = 0;

// A Palm Desktop folder with 50 users, each with a backup folder, and the hive naming it.
void MakeInstallation(const std::filesystem::path& top) {
  for (int i = 0; i < kFolders; ++i)
    std::filesystem::create_directories(top / "palm" / ("User " + std::to_string(i)) / "backup");
  std::ofstream hive(top / "registry.reg");
  hive << "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\U.S. Robotics\\Pilot Desktop\\Core]\n"
       << "\"Path\"=\"" << (top / "palm").string() << "\"\n";
  setenv("SCRIVONEL_REGISTRY", (top / "registry.reg").c_str(), 1);
}

void BM_PollOneDescriptor(benchmark::State& state) {
  const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  pollfd poller{fd, POLLIN, 0};
  for (auto _ : state) benchmark::DoNotOptimize(poll(&poller, 1, 0));
  close(fd);
}

void BM_IdleWatchTick(benchmark::State& state) {
  static SpoolerState* spooler = [] {
    static QTemporaryDir top;
    MakeInstallation(top.path().toStdString());
    auto* s = new SpoolerState;
    if (StartUp(*s, platform::GetModuleInstance(), platform::SW_SHOWNORMAL) != 0 ||
        s->user_count != kFolders) {
      std::fprintf(stderr, "watch_bench: startup failed\n");
      std::exit(1);
    }
    return s;
  }();
  for (auto _ : state) WatchTick(*spooler);
}

BENCHMARK(BM_PollOneDescriptor)->MinTime(1.0);
BENCHMARK(BM_IdleWatchTick)->MinTime(1.0);

// Keeps each case's mean time per iteration for the summary.
class Recorder : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const double ns = run.GetAdjustedRealTime();
      if (run.run_name.function_name == "BM_PollOneDescriptor") g_poll_ns = ns;
      if (run.run_name.function_name == "BM_IdleWatchTick") g_tick_ns = ns;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  int qt_argc = 1;
  QApplication app(qt_argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  Recorder recorder;
  benchmark::RunSpecifiedBenchmarks(&recorder);
  benchmark::Shutdown();
  if (g_poll_ns <= 0 || g_tick_ns <= 0) return 0;
  const bool met = g_tick_ns / 1000 <= kTargetMicroseconds;
  std::printf("idle tick, %d folders: %.2f us = %.1f x one poll() (target %.0f us) %s\n",
              kFolders, g_tick_ns / 1000, g_tick_ns / g_poll_ns, kTargetMicroseconds,
              met ? "met" : "MISSED");
  return met ? 0 : 1;
}
