#include "tools/setup_autostart.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <system_error>

#include "platform/files.h"
#include "tools/setup_made.h"
#include "tools/setup_names.h"
#include "tools/setup_xdg.h"

namespace fs = std::filesystem;

namespace {

constexpr char kMarkerKey[] = "X-Scrivonel-Autostart";
constexpr char kEntryName[] = "scrivonel-spooler.desktop";
constexpr std::size_t kLargestEntry = 64 * 1024;  // a larger file is no entry set-up wrote

// A value of type string: backslashes doubled (the other escapes stand for control bytes,
// which no name here holds).
std::string StringValue(const std::string& text) {
  std::string value;
  for (const char c : text) value += c == '\\' ? std::string("\\\\") : std::string(1, c);
  return value;
}

// One argument of Exec: quoted when it holds a reserved character, with ", `, $ and \ escaped
// inside the quotes; '%' doubled, since a single one starts a field code.
std::string ExecArgument(const std::string& argument) {
  const bool quote = argument.find_first_of(" \t\n\"'\\><~|&;$*?#()`") != std::string::npos;
  std::string quoted;
  for (const char c : argument) {
    if (quote && std::strchr("\"`$\\", c)) quoted += '\\';
    quoted += c;
    if (c == '%') quoted += '%';
  }
  return quote ? "\"" + quoted + "\"" : quoted;
}

fs::path EntryPath(std::string& problem) {
  const UserFolderPath config = ConfigHome();
  problem = config.problem;
  return config.path.empty() ? fs::path() : config.path / "autostart" / kEntryName;
}

// The spooler installed beside this program (its real place, links resolved). The entry names
// it by this full path: the PATH of a session at login may lack a folder that a terminal's has.
fs::path SpoolerBeside() {
  return fs::path(QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString()) /
         "scrivonel-spooler";
}

// Whether text is an entry set-up wrote: the marker key, true, in its Desktop Entry group.
bool WrittenBySetup(const std::string& text) {
  std::istringstream lines(text);
  std::string line, group;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.front() == '[') group = line;
    if (group != "[Desktop Entry]") continue;
    line.erase(std::remove(line.begin(), line.end(), ' '), line.end());
    if (line == std::string(kMarkerKey) + "=true") return true;
  }
  return false;
}

enum class Found { Nothing, Ours, Other };

// What is at path now, with its text when it is ours; problem says why it is not ours when it
// is something else.
Found WhatIsAt(const fs::path& path, std::string& text, std::string& problem) {
  std::error_code error;
  const fs::file_status status = fs::symlink_status(path, error);
  if (!fs::exists(status)) return Found::Nothing;
  const std::string left = "left " + OneLine(path.string()) + " as it is: ";
  if (!fs::is_regular_file(status) || fs::file_size(path, error) > kLargestEntry) {
    problem = left + "it is not an entry that scrivonel-setup writes";
    return Found::Other;
  }
  std::ifstream in(path, std::ios::binary);
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (!in.eof() && in.fail()) {
    problem = CannotText("read", path, std::error_code(errno, std::generic_category()));
    return Found::Other;
  }
  if (WrittenBySetup(text)) return Found::Ours;
  problem = left + "scrivonel-setup did not write it (it has no " + kMarkerKey +
            "=true); remove it to let scrivonel-setup write its own";
  return Found::Other;
}

}  // namespace

std::string AutostartEntry(const std::string& spooler) {
  return std::string(
             "# Starts the spooler at login. Written by scrivonel-setup --autostart;\n"
             "# scrivonel-setup --no-autostart removes it.\n"
             "[Desktop Entry]\n"
             "Type=Application\n"
             "Name=Scrivonel Spooler\n"
             "Comment=Print the jobs that a handheld delivers through HotSync\n"
             "Exec=") +
         StringValue(ExecArgument(spooler)) + "\nTryExec=" + StringValue(spooler) +
         "\nIcon=scrivonel-spooler\nTerminal=false\n" + kMarkerKey + "=true\n";
}

int WriteAutostart() {
  std::string problem;
  const fs::path path = EntryPath(problem);
  if (path.empty()) return SetupFailure(problem);
  const fs::path spooler = SpoolerBeside();
  if (::access(spooler.c_str(), X_OK) != 0)
    return SetupFailure(
        "no spooler to start: " +
        CannotText("run", spooler, std::error_code(errno, std::generic_category())));
  if (spooler.string() != OneLine(spooler.string()))
    return SetupFailure("the spooler's path " + Quoted(spooler.string()) +
                        " holds a control character, which no desktop entry can name");
  std::string old;
  const Found found = WhatIsAt(path, old, problem);
  if (found == Found::Other) return SetupFailure(problem);
  const std::string entry = AutostartEntry(spooler.string());
  if (found == Found::Ours && old == entry) {
    std::cout << "nothing to change: " << OneLine(path.string()) << " starts "
              << OneLine(spooler.string()) << " at login\n";
    return 0;
  }
  MadeInRun made;
  if (!made.MakeFolders(path.parent_path(), problem)) return SetupFailure(problem);
  errno = 0;
  if (!platform::ReplaceFile(path.string(), entry, platform::NewFileModeUnderUmask())) {
    const int reason = errno != 0 ? errno : EIO;
    made.TakeBack();
    return SetupFailure(
        CannotText("write", path, std::error_code(reason, std::generic_category())));
  }
  std::cout << "wrote " << OneLine(path.string()) << ": the spooler " << OneLine(spooler.string())
            << " starts at login\n";
  return 0;
}

int RemoveAutostart() {
  std::string problem;
  const fs::path path = EntryPath(problem);
  if (path.empty()) return SetupFailure(problem);
  std::string text;
  switch (WhatIsAt(path, text, problem)) {
    case Found::Nothing:
      std::cout << "nothing to change: no autostart entry at " << OneLine(path.string()) << "\n";
      return 0;
    case Found::Other:
      return SetupFailure(problem);
    case Found::Ours:
      break;
  }
  std::error_code error;
  if (!fs::remove(path, error)) return SetupFailure(CannotText("remove", path, error));
  std::cout << "removed " << OneLine(path.string()) << ": the spooler no longer starts at login\n";
  return 0;
}
