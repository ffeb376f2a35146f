#include "tests/support/address_limit.h"

#include <sys/resource.h>

#include <QStringList>

void StartUnderAddressLimit(QProcess& process, const std::string& program,
                            const std::vector<std::string>& args, int megabytes) {
  const rlim_t bytes = rlim_t(megabytes) << 20;
  process.setChildProcessModifier([bytes] {
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_AS, &limit);
  });
  QStringList arguments;
  for (const std::string& arg : args) arguments << QString::fromStdString(arg);
  process.start(QString::fromStdString(program), arguments);
}

LimitedRun FinishLimitedRun(QProcess& process, int timeout_ms) {
  LimitedRun run;
  if (!process.waitForStarted()) return run;
  run.ended = process.waitForFinished(timeout_ms);
  if (!run.ended) {
    process.kill();
    process.waitForFinished();
  }
  run.err = process.readAllStandardError().toStdString();
  // The dynamic loader says so when it cannot map the program's libraries.
  run.loaded = run.err.find("error while loading shared libraries") == std::string::npos;
  run.signalled = run.ended && process.exitStatus() != QProcess::NormalExit;
  if (run.ended && !run.signalled) run.status = process.exitCode();
  return run;
}

LimitedRun RunUnderAddressLimit(QProcess& process, const std::string& program,
                                const std::vector<std::string>& args, int megabytes,
                                int timeout_ms) {
  StartUnderAddressLimit(process, program, args, megabytes);
  return FinishLimitedRun(process, timeout_ms);
}

std::vector<SweepRow> SweepAddressLimits(
    int from_mb, int step_mb, int to_mb, int width,
    const std::function<std::vector<SweepRow>(const std::vector<int>&)>& run) {
  std::vector<SweepRow> rows;
  int whole_in_a_row = 0;
  for (int first = from_mb; first <= to_mb && whole_in_a_row < 2; first += width * step_mb) {
    std::vector<int> limits;
    for (int i = 0; i < width && first + i * step_mb <= to_mb; ++i)
      limits.push_back(first + i * step_mb);
    const std::vector<SweepRow> batch = run(limits);
    for (std::size_t i = 0; i < limits.size() && whole_in_a_row < 2; ++i) {
      rows.push_back(batch[i]);
      rows.back().megabytes = limits[i];
      whole_in_a_row = rows.back().outcome == "whole" ? whole_in_a_row + 1 : 0;
    }
  }
  return rows;
}

int SweepFaults(const std::vector<SweepRow>& rows) {
  int faults = 0;
  for (const SweepRow& row : rows) faults += !row.clear;
  return faults;
}

std::string SweepTable(const std::vector<SweepRow>& rows) {
  std::string table;
  for (const SweepRow& row : rows)
    table +=
        std::to_string(row.megabytes) + " MB: " + (row.clear ? "" : "FAULT ") + row.outcome + "\n";
  return table;
}
