// Running one of the project's programs to its end from a test.
#pragma once

#include <QProcess>
#include <QString>
#include <string>
#include <vector>

struct ProgramResult {
  int status = -1;  // the exit status; -1 when the program did not start or end normally
  std::string out;
  std::string err;
};

// Starts program with args on a process the caller has set up (environment, folder) and waits
// up to timeout_ms for it to end.
ProgramResult RunToEnd(QProcess& process, const QString& program,
                       const std::vector<std::string>& args, int timeout_ms);

// Whether a program's standard error is one line, as each of the tools' failures is.
inline bool IsOneLine(const std::string& text) {
  return !text.empty() && text.find('\n') == text.size() - 1;
}
