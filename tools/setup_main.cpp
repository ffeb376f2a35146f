// scrivonel-setup: points the spooler at the user's HotSync backups without editing the hive by
// hand. It links J-Pilot's backup folder and any folders named into a Palm Desktop folder with
// one folder per user, and writes that folder's Path where the spooler reads it.
#include <QFile>
#include <QStandardPaths>
#include <QString>

#include "tools/setup_options.h"
#include "tools/setup_palm.h"
#include "tools/tool_app.h"

namespace {

int Run(const SetupOptions& options) {
  if (options.list) return ListWatchedFolders();
  const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  return SetUpPalmFolder(options, QFile::encodeName(data + "/scrivonel/Palm").toStdString());
}

}  // namespace

int main(int argc, char** argv) {
  return RunTool<SetupOptions>(argc, argv, "scrivonel-setup", kSetupUsage, ParseSetupOptions, Run);
}
