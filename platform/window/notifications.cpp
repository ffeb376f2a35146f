// Desktop notifications through the freedesktop notification service on the session bus. The
// call is sent without waiting for its answer; without a bus nothing is sent.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

#include "platform/window/window_internal.h"

namespace platform {

void NotifyDesktop(const char* summary, const char* body) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  QDBusMessage notify = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.Notifications"),
      QStringLiteral("/org/freedesktop/Notifications"),
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
  const quint32 replaces_none = 0;
  const qint32 server_default_timeout = -1;
  notify << QCoreApplication::applicationName() << replaces_none << QString()
         << TextFromBytes(summary ? summary : "") << TextFromBytes(body ? body : "")
         << QStringList() << QVariantMap() << server_default_timeout;
  bus.send(notify);
}

}  // namespace platform
