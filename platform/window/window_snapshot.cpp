/*
 * Starts a one-shot timer if the environment names a file; when it fires, the first visible main
 * window is saved as a picture and closed.
 */
#include "platform/window/window_snapshot.h"

#include <QApplication>
#include <QMainWindow>
#include <QPixmap>
#include <QTimer>
#include <cstdio>

namespace platform {

void ArmSnapshotFromEnvironment() {
  const QString file = qEnvironmentVariable("SCRIVONEL_SNAPSHOT");
  if (file.isEmpty()) return;
  bool ok = false;
  int seconds = qEnvironmentVariableIntValue("SCRIVONEL_SNAPSHOT_AFTER", &ok);
  // Covers an unset, non-numeric or negative delay; 0 is kept and fires once the event loop runs.
  if (!ok || seconds < 0) seconds = 3;
  QTimer::singleShot(seconds * 1000, [file] {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* window = qobject_cast<QMainWindow*>(widget);
      if (!window || !window->isVisible()) continue;
      if (!window->grab().save(file, "PNG")) {
        std::fprintf(stderr, "scrivonel-spooler: cannot write %s\n", qPrintable(file));
      }
      window->close();
      return;
    }
  });
}

}  // namespace platform
