// The hive's lock: an flock on a file in the runtime folder. The kernel drops it when its
// holder ends, however it ends, so a lock left behind by a crash is never stale: the file
// stays, the lock does not.
#include "platform/window/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>

#include "platform/registry/hive_file.h"
#include "platform/window.h"

namespace platform {

namespace {

// The lock this process holds: its file and the descriptor that holds it until the end.
struct HeldLock {
  std::string path;
  int fd = -1;
};
HeldLock g_held;

QString HiveIdentity() {
  const QFileInfo hive(QString::fromStdString(HiveFilePath()));
  const QString canonical = hive.canonicalFilePath();
  return canonical.isEmpty() ? QDir::cleanPath(hive.absoluteFilePath()) : canonical;
}

}  // namespace

InstancePaths InstancePathsOfHive() {
  const QByteArray hash =
      QCryptographicHash::hash(HiveIdentity().toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
  const QString base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) +
                       QStringLiteral("/scrivonel-spooler-") + QString::fromLatin1(hash);
  return {(base + QStringLiteral(".lock")).toStdString(),
          (base + QStringLiteral(".socket")).toStdString()};
}

BOOL ClaimInstanceLock() {
  const std::string path = InstancePathsOfHive().lock;
  if (g_held.fd >= 0 && g_held.path == path) return TRUE;
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return TRUE;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const bool held_elsewhere = errno == EWOULDBLOCK;
    ::close(fd);
    return held_elsewhere ? FALSE : TRUE;
  }
  if (g_held.fd >= 0) ::close(g_held.fd);
  g_held = {path, fd};
  return TRUE;
}

}  // namespace platform
