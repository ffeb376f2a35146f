// What both tools do before creating their QGuiApplication (fonts and image plugins need one).
#pragma once

#include <QGuiApplication>
#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

// Runs the tools without a display unless a platform was chosen, and keeps Qt's warnings off
// standard error, where each failure of a tool is one line of its own.
inline void PrepareToolApplication() {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtCriticalMsg || type == QtFatalMsg)
      std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
  });
}

// What a tool prints is part of its work: standard output that cannot take it (a file on a
// full disk) fails a run that had not failed already.
inline int FinishStandardOutput(const char* tool, int status) {
  std::cout.flush();
  if (std::cout || status != 0) return status;
  std::cerr << tool << ": cannot write standard output\n";
  return 1;
}

// A tool's whole run: parse the arguments, answer --help and --version, else run it inside an
// App (QGuiApplication unless the tool needs more). A bad command line is one line on standard
// error and exit status 2.
template <typename Options, typename App = QGuiApplication>
int RunTool(int argc, char** argv, const char* tool, const char* usage,
            std::string (*parse)(const std::vector<std::string>&, Options&),
            int (*run)(const Options&)) {
  Options options;
  const std::string error = parse(std::vector<std::string>(argv + 1, argv + argc), options);
  if (!error.empty()) {
    std::cerr << tool << ": " << error << " (see --help)\n";
    return 2;
  }
  if (options.help) {
    std::cout << usage;
    return FinishStandardOutput(tool, 0);
  }
  if (options.version) {
    std::cout << tool << " " SCRIVONEL_VERSION "\n";
    return FinishStandardOutput(tool, 0);
  }
  PrepareToolApplication();
  int qt_argc = 1;  // Qt sees none of our arguments
  App app(qt_argc, argv);
  return FinishStandardOutput(tool, run(options));
}
