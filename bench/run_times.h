// Runs the registered benchmarks inside a Qt application on the offscreen platform (the
// spooler's window and fonts need one) and gives each case's mean real time per iteration,
// in the case's own unit, by function name.
#pragma once

#include <benchmark/benchmark.h>

#include <QApplication>
#include <map>
#include <string>
#include <vector>

using RunTimes = std::map<std::string, double>;

class RunTimeRecorder : public benchmark::ConsoleReporter {
 public:
  explicit RunTimeRecorder(RunTimes& times) : times_(times) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) times_[run.run_name.function_name] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }

 private:
  RunTimes& times_;
};

// False for arguments the benchmark library does not know.
inline bool RunBenchmarks(int argc, char** argv, RunTimes& times) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  int qt_argc = 1;
  QApplication app(qt_argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return false;
  RunTimeRecorder recorder(times);
  benchmark::RunSpecifiedBenchmarks(&recorder);
  benchmark::Shutdown();
  return true;
}
