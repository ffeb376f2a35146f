// Desktop notifications through the freedesktop notification service, on a connection of their
// own to the session bus. Nothing here waits on the bus for more than a second: the bus is
// greeted with a time limit before the connection is made, the call's answer is awaited in the
// background, and a bus that let either pass unanswered is left alone for a quiet period.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QList>
#include <QStringList>
#include <QVariantMap>
#include <chrono>
#include <optional>

#include "platform/window/session_bus.h"
#include "platform/window/window_internal.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kAnswerLimitMs = 1000;
constexpr auto kQuietPeriod = std::chrono::seconds(60);

Clock::time_point g_quiet_until{};
QList<QDBusPendingCallWatcher*> g_unanswered;

QString ConnectionName() { return QStringLiteral("scrivonel-notifications"); }

void KeepQuiet() {
  g_quiet_until = Clock::now() + kQuietPeriod;
  QDBusConnection::disconnectFromBus(ConnectionName());
}

std::optional<QDBusConnection> Connection() {
  if (SessionBusAddress().empty() || Clock::now() < g_quiet_until) return std::nullopt;
  QDBusConnection bus(ConnectionName());
  if (bus.isConnected()) return bus;
  QDBusConnection::disconnectFromBus(ConnectionName());
  // Connecting waits for the bus's welcome without a limit of its own, so the bus has just
  // answered a greeting when it is made.
  if (!SessionBusAnswers(kAnswerLimitMs)) {
    KeepQuiet();
    return std::nullopt;
  }
  bus =
      QDBusConnection::connectToBus(QString::fromStdString(SessionBusAddress()), ConnectionName());
  if (!bus.isConnected()) {
    KeepQuiet();
    return std::nullopt;
  }
  return bus;
}

QString BodyText(const char* body) {
  QString text = TextFromBytes(body ? body : "");
  while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r'))) text.chop(1);
  return text;
}

}  // namespace

void NotifyDesktop(const char* summary, const char* body, Urgency urgency) {
  std::optional<QDBusConnection> bus = Connection();
  if (!bus) return;
  QDBusMessage notify = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.Notifications"),
      QStringLiteral("/org/freedesktop/Notifications"),
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
  const quint32 replaces_none = 0;
  const qint32 server_default_timeout = -1;
  QVariantMap hints;
  hints.insert(QStringLiteral("urgency"), QVariant::fromValue(static_cast<uchar>(urgency)));
  notify << QCoreApplication::applicationName() << replaces_none << QString()
         << TextFromBytes(summary ? summary : "") << BodyText(body) << QStringList() << hints
         << server_default_timeout;
  // Owned by the application too, so that one still unanswered at its end goes with it.
  auto* answer = new QDBusPendingCallWatcher(bus->asyncCall(notify, kAnswerLimitMs),
                                             QCoreApplication::instance());
  g_unanswered.append(answer);
  QObject::connect(answer, &QDBusPendingCallWatcher::finished, [](QDBusPendingCallWatcher* call) {
    g_unanswered.removeOne(call);
    const QDBusError::ErrorType error = call->error().type();
    if (error == QDBusError::NoReply || error == QDBusError::Timeout ||
        error == QDBusError::Disconnected)
      KeepQuiet();
    call->deleteLater();
  });
}

void FinishNotifications() {
  // Waiting delivers the answer, which takes the call off the list.
  const QList<QDBusPendingCallWatcher*> unanswered = g_unanswered;
  for (QDBusPendingCallWatcher* call : unanswered) call->waitForFinished();
}

}  // namespace platform
