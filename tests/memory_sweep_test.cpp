// scrivonel-render --pdf under limits on its address space, from below where it loads to where
// the job completes, a few MB apart, so that memory runs out wherever drawing, the PDF engine
// or its end happens to be: every run is whole (exit status 0 and the PDF an unlimited run
// writes) or a clear failure (exit status 1, "not enough memory to draw page N" as the tool's
// only words, nothing left in the output's folder); none ends by a signal.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "tests/support/address_limit.h"
#include "tests/support/noise_job.h"
#include "tests/support/temp_dir.h"
#include "tools/spoolwriter/spool_writer.h"

namespace {

// The largest image within the size limit, of noise.
std::string NoiseImage4096() { return NoiseImageJob(4096); }

// 1000 pages of one line each: one PDF page after another, and the engine's fonts at its end.
std::string ThousandTextPages() {
  return BuildSpoolFile(std::vector<SpoolRecord>(1000, TextRecord("one line\n")));
}

struct JobCase {
  const char* name;
  std::string (*make)();
  int pages;
};

void PrintTo(const JobCase& c, std::ostream* out) { *out << c.name; }

std::string RenderPath() {
  return (QCoreApplication::applicationDirPath() + "/../scrivonel-render").toStdString();
}

// The tool as a script runs it: no display and no platform set.
LimitedRun Render(const std::vector<std::string>& args, int megabytes) {
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"})
    env.remove(name);
  process.setProcessEnvironment(env);
  return RunUnderAddressLimit(process, RenderPath(), args, megabytes, 60000);
}

std::size_t FilesIn(const std::filesystem::path& folder) {
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++files;
  return files;
}

// The tool's own words are one line, its last: "not enough memory to draw page N". Libraries
// short of memory may say so before it (fontconfig cannot parse its files); theirs are not the
// tool's words, and the run is clear as long as the tool's are right.
bool SaysOnlyOutOfMemory(const std::string& err, int pages) {
  const std::string ours = "scrivonel-render: ";
  std::size_t own_lines = 0;
  for (std::size_t at = 0; (at = err.find(ours, at)) != std::string::npos; at += ours.size())
    own_lines += at == 0 || err[at - 1] == '\n';
  const std::size_t last = err.rfind('\n', err.size() - 2);
  const std::string last_line = err.substr(last == std::string::npos ? 0 : last + 1);
  for (int page = 1; page <= pages; ++page)
    if (last_line == ours + "not enough memory to draw page " + std::to_string(page) + "\n")
      return own_lines == 1;
  return false;
}

class RenderMemorySweepTest : public ::testing::TestWithParam<JobCase> {};

TEST_P(RenderMemorySweepTest, EveryRunIsWholeOrAClearFailure) {
  if (!kAddressLimitsWork)
    GTEST_SKIP() << "AddressSanitizer's shadow memory does not fit under "
                    "an address space limit";
  TempDir dir;
  const std::string job = dir.Write("job.pdb", GetParam().make());
  const std::filesystem::path out = dir.path() / "out";
  std::filesystem::create_directory(out);
  const std::string pdf = (out / "job.pdf").string();
  const std::vector<std::string> args = {"--pdf", pdf, job};
  ASSERT_EQ(Render(args, 4096).status, 0);
  const std::uintmax_t whole_size = std::filesystem::file_size(pdf);
  std::filesystem::remove(pdf);

  const auto run_at = [&](int megabytes) {
    const LimitedRun run = Render(args, megabytes);
    SweepRow row;
    const bool written = std::filesystem::exists(pdf);
    const std::uintmax_t size = written ? std::filesystem::file_size(pdf) : 0;
    const std::size_t files = FilesIn(out);
    std::filesystem::remove(pdf);
    if (!run.loaded) return SweepRow{0, files == 0, "not loaded"};
    if (!run.ended) return SweepRow{0, false, "did not end"};
    if (run.signalled) return SweepRow{0, false, "ended by a signal"};
    if (run.status == 0 && size == whole_size && files == 1) return SweepRow{0, true, "whole"};
    const std::string said = run.err.substr(0, run.err.find_last_not_of('\n') + 1);
    row.outcome = "exit " + std::to_string(run.status) + ", " + std::to_string(files) +
                  " files (PDF " + std::to_string(size) + " bytes): " + said;
    row.clear = run.status == 1 && files == 0 && SaysOnlyOutOfMemory(run.err, GetParam().pages);
    if (row.clear) row.outcome = said.substr(said.rfind("not enough"));
    return row;
  };
  const std::vector<SweepRow> rows = SweepAddressLimits(
      64, 4, 1024, 1,
      [&](const std::vector<int>& limits) { return std::vector<SweepRow>{run_at(limits[0])}; });

  const std::string table = SweepTable(rows);
  std::cout << GetParam().name << ", address space limit: outcome\n" << table;
  EXPECT_EQ(SweepFaults(rows), 0) << table;
  EXPECT_EQ(rows.back().outcome, "whole") << table;
}

const JobCase kJobs[] = {
    {"NoiseImage4096", NoiseImage4096, 1},
    {"ThousandTextPages", ThousandTextPages, 1000},
};

INSTANTIATE_TEST_SUITE_P(Job, RenderMemorySweepTest, ::testing::ValuesIn(kJobs),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
