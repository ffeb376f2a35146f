// Desktop notifications through the freedesktop notification service, on a connection of their
// own to the session bus. Nothing here waits on the bus for more than a second: the bus is
// greeted with a time limit before the connection is made, the call's answer is awaited in the
// background, and a bus that let either pass unanswered is left alone for a quiet period. A
// click on a notification (its default action, where the server offers actions) shows the
// window it was sent for.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QHash>
#include <QList>
#include <QObject>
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

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kDefaultAction = QStringLiteral("default");

// The windows of the notifications on screen, by the server's id for each.
class ShownNotifications : public QObject {
  Q_OBJECT

 public:
  QHash<quint32, HWND> windows;

 public slots:
  void Invoked(quint32 id, const QString& action) {
    const HWND window = windows.value(id);
    if (!window || action != kDefaultAction) return;
    ShowWindow(window, SW_SHOWNORMAL);
    BringWindowToTop(window);
  }
  void Closed(quint32 id, quint32) { windows.remove(id); }
};

ShownNotifications& Shown() {
  static auto* shown = new ShownNotifications;
  return *shown;
}

// The server's signals come to every client that asks for them; the ids tell ours apart.
void ListenForClicks(QDBusConnection& bus) {
  bus.connect(QString(), kPath, kService, QStringLiteral("ActionInvoked"), &Shown(),
              SLOT(Invoked(quint32, QString)));
  bus.connect(QString(), kPath, kService, QStringLiteral("NotificationClosed"), &Shown(),
              SLOT(Closed(quint32, quint32)));
}

// just_greeted: the bus answered a greeting a moment ago (at start), which need not be asked
// again.
std::optional<QDBusConnection> Connection(bool just_greeted) {
  if (SessionBusAddress().empty() || Clock::now() < g_quiet_until) return std::nullopt;
  QDBusConnection bus(ConnectionName());
  if (bus.isConnected()) return bus;
  QDBusConnection::disconnectFromBus(ConnectionName());
  // Connecting waits for the bus's welcome without a limit of its own, so the bus has just
  // answered a greeting when it is made.
  if (!just_greeted && !SessionBusAnswers(kAnswerLimitMs)) {
    KeepQuiet();
    return std::nullopt;
  }
  bus =
      QDBusConnection::connectToBus(QString::fromStdString(SessionBusAddress()), ConnectionName());
  if (!bus.isConnected()) {
    KeepQuiet();
    return std::nullopt;
  }
  ListenForClicks(bus);
  return bus;
}

QString BodyText(const char* body) {
  QString text = TextFromBytes(body ? body : "");
  while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r'))) text.chop(1);
  return text;
}

}  // namespace

void NotifyDesktop(HWND window, const char* summary, const char* body, Urgency urgency) {
  std::optional<QDBusConnection> bus = Connection(false);
  if (!bus) return;
  QDBusMessage notify =
      QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
  const quint32 replaces_none = 0;
  const qint32 server_default_timeout = -1;
  const QString program = QCoreApplication::applicationName();
  QVariantMap hints;
  hints.insert(QStringLiteral("urgency"), QVariant::fromValue(static_cast<uchar>(urgency)));
  hints.insert(QStringLiteral("desktop-entry"), program);
  QStringList actions;
  if (window) actions << kDefaultAction << QStringLiteral("Show");
  notify << program << replaces_none << program << TextFromBytes(summary ? summary : "")
         << BodyText(body) << actions << hints << server_default_timeout;
  // Owned by the application too, so that one still unanswered at its end goes with it.
  auto* answer = new QDBusPendingCallWatcher(bus->asyncCall(notify, kAnswerLimitMs),
                                             QCoreApplication::instance());
  g_unanswered.append(answer);
  QObject::connect(answer, &QDBusPendingCallWatcher::finished,
                   [window](QDBusPendingCallWatcher* call) {
                     g_unanswered.removeOne(call);
                     const QDBusPendingReply<quint32> id = *call;
                     const QDBusError::ErrorType error = call->error().type();
                     if (id.isValid() && window) Shown().windows.insert(id.value(), window);
                     if (error == QDBusError::NoReply || error == QDBusError::Timeout ||
                         error == QDBusError::Disconnected)
                       KeepQuiet();
                     call->deleteLater();
                   });
}

// Qt's bus connections live on a thread of its own, made with the first: made at start, while
// there is memory for a thread, a notification sent when memory runs short does not wait for
// a thread that cannot be made.
void ConnectForNotifications() {
  if (SessionBusAnsweredAtStart()) Connection(true);
}

void FinishNotifications() {
  // Waiting delivers the answer, which takes the call off the list.
  const QList<QDBusPendingCallWatcher*> unanswered = g_unanswered;
  for (QDBusPendingCallWatcher* call : unanswered) call->waitForFinished();
}

}  // namespace platform

#include "notifications.moc"
