/*
 * Runs a process to its end and collects its exit code and both output streams; a failed start, a
 * timeout or a crash returns the initial result, with status -1 and no output.
 */
#include "tests/support/program_run.h"

#include <QStringList>

ProgramResult RunToEnd(QProcess& process, const QString& program,
                       const std::vector<std::string>& args, int timeout_ms) {
  QStringList arguments;
  for (const std::string& arg : args) arguments << QString::fromStdString(arg);
  process.start(program, arguments);
  ProgramResult result;
  if (!process.waitForFinished(timeout_ms) || process.exitStatus() != QProcess::NormalExit)
    return result;
  result.status = process.exitCode();
  result.out = process.readAllStandardOutput().toStdString();
  result.err = process.readAllStandardError().toStdString();
  return result;
}
