#include "tests/support/address_limit.h"

#include <sys/resource.h>

#include <QProcessEnvironment>
#include <QStringList>
#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"

namespace {

// A fontconfig configuration that is the system's own with a cache folder of its own first,
// where fontconfig writes what it scans; a new one for every run, since a run's caches may
// hold no fonts.
std::string PrivateFontConfig() {
  static TempDir folders;
  static int runs = 0;
  const std::string folder = (folders.path() / std::to_string(++runs)).string();
  std::filesystem::create_directories(folder + "/cache");
  // A relative include is looked for in fontconfig's own folder: the system's configuration.
  return folders.Write(
      std::to_string(runs) + "/fonts.conf",
      "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
      "<fontconfig>\n  <cachedir>" +
          folder + "/cache</cachedir>\n  <include>fonts.conf</include>\n</fontconfig>\n");
}

}  // namespace

void LimitAddressSpace(QProcess& process, std::uint64_t bytes) {
  QProcessEnvironment env = process.processEnvironment();
  if (env.isEmpty()) env = QProcessEnvironment::systemEnvironment();
  env.insert("FONTCONFIG_FILE", QString::fromStdString(PrivateFontConfig()));
  process.setProcessEnvironment(env);
  process.setChildProcessModifier([bytes] {
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = static_cast<rlim_t>(bytes);
    setrlimit(RLIMIT_AS, &limit);
  });
}

std::uint64_t LeastWorkingLimit(const std::function<bool(std::uint64_t bytes)>& works,
                                std::uint64_t fails, std::uint64_t enough,
                                std::uint64_t precision) {
  while (enough - fails > precision) {
    const std::uint64_t middle = (fails + enough) / 2;
    (works(middle) ? enough : fails) = middle;
  }
  return enough;
}

void StartUnderAddressLimit(QProcess& process, const std::string& program,
                            const std::vector<std::string>& args, int megabytes) {
  LimitAddressSpace(process, std::uint64_t(megabytes) << 20);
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
  // The dynamic loader says so when it cannot map the program's libraries, and Qt when it
  // cannot load its platform plugin, where it aborts the start with no code of ours yet run:
  // a limit a little over the loader's leaves too little for the plugin.
  run.loaded = run.err.find("error while loading shared libraries") == std::string::npos &&
               run.err.find("no Qt platform plugin could be initialized") == std::string::npos;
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
