// Every suite runs inside a QApplication on the offscreen platform, with a private home, so
// that no test reads or writes the settings, fonts cache, Trash or runtime folder of the
// machine, and with a session bus address where nothing listens, so that no job of a test
// notifies the desktop the tests were started from.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cstdlib>

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM",
          qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QTemporaryDir home;
  QDir(home.path()).mkpath("config");
  QDir(home.path()).mkpath("runtime");
  QFile::setPermissions(home.filePath("runtime"),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  qputenv("HOME", home.path().toUtf8());
  qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
  qputenv("XDG_RUNTIME_DIR", home.filePath("runtime").toUtf8());
  qunsetenv("XDG_DATA_HOME");  // the Trash that a start's sweep fills is the home's
  qunsetenv("SCRIVONEL_REGISTRY");
  qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home.filePath("no-session-bus").toUtf8());

  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
