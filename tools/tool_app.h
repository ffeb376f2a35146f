// What both tools do before creating their QGuiApplication (fonts and image plugins need one).
#pragma once

#include <QString>
#include <QtGlobal>
#include <cstdio>

// Runs the tools without a display unless a platform was chosen, and keeps Qt's warnings off
// standard error, where each failure of a tool is one line of its own.
inline void PrepareToolApplication() {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtCriticalMsg || type == QtFatalMsg)
      std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
  });
}
