// The cost of one idle timer tick of the watcher with 50 armed folders, against one poll()
// of a single descriptor without waiting, the least a tick that asks the kernel can cost.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app/spooler_app.h"
#include "bench/run_times.h"
#include "monitor/spool_watcher.h"
#include "platform/window.h"

namespace {

constexpr int kFolders = 50;
constexpr double kTargetMicroseconds = 20;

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

}  // namespace

int main(int argc, char** argv) {
  RunTimes times;
  if (!RunBenchmarks(argc, argv, times)) return 2;
  const double poll_ns = times["BM_PollOneDescriptor"];
  const double tick_ns = times["BM_IdleWatchTick"];
  if (poll_ns <= 0 || tick_ns <= 0) return 0;
  const bool met = tick_ns / 1000 <= kTargetMicroseconds;
  std::printf("idle tick, %d folders: %.2f us = %.1f x one poll() (target %.0f us) %s\n", kFolders,
              tick_ns / 1000, tick_ns / poll_ns, kTargetMicroseconds, met ? "met" : "MISSED");
  return met ? 0 : 1;
}
