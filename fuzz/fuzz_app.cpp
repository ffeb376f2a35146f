/*
 * Sets up one Qt application per process, inside a temporary home folder. Both public functions
 * share the object behind Instance(), and the first call does all the work in a fixed order:
 * folders, environment, then QApplication, which reads the environment while it is constructed.
 */
#include "fuzz/fuzz_app.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cstdlib>
#include <memory>

namespace {

struct FuzzApplication {
  QTemporaryDir home;
  QByteArray scratch;
  // QApplication keeps references to argc and argv, so they must live as long as it does.
  int argc = 1;
  char name[8] = "fuzzer";
  char* argv[2] = {name, nullptr};
  std::unique_ptr<QApplication> app;
};

FuzzApplication* Instance() {
  // Never destroyed: the fuzzer ends the process with exit(), and Qt's fonts must outlive
  // every input.
  static auto* instance = new FuzzApplication;
  return instance;
}

}  // namespace

void StartFuzzApplication() {
  FuzzApplication* fuzz = Instance();
  if (fuzz->app) return;
  const QDir home(fuzz->home.path());
  for (const char* folder : {"config", "runtime", "scratch"}) home.mkpath(folder);
  QFile::setPermissions(home.filePath("runtime"),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("HOME", fuzz->home.path().toUtf8());
  qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
  qputenv("XDG_RUNTIME_DIR", home.filePath("runtime").toUtf8());
  fuzz->scratch = home.filePath("scratch").toUtf8();
  fuzz->app = std::make_unique<QApplication>(fuzz->argc, fuzz->argv);
  // The application itself outlives exit(); only its folder goes.
  std::atexit([] { Instance()->home.remove(); });
}

// The pointer stays valid between calls, because scratch is set only on the first start.
const char* FuzzScratchDir() {
  StartFuzzApplication();
  return Instance()->scratch.constData();
}
