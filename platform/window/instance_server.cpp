// The lock holder's side of the hive's local socket: each connection's message becomes a
// WM_COPYDATA for the served window, whose answer goes back before the connection closes.
#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>
#include <cstring>
#include <memory>

#include "platform/window.h"
#include "platform/window/instance_lock.h"
#include "platform/window/instance_wire.h"
#include "platform/window/window_internal.h"

namespace platform {

namespace {

// A sender that has not sent its whole message by then is dropped, so that it holds nothing.
constexpr int kSenderLimitMs = 5000;

struct Served {
  QPointer<QLocalServer> server;  // a child of the application, which ends it
  std::string path;
  HWND window = nullptr;
};
Served g_served;

char AnswerOf(LRESULT result) {
  if (result == COPYDATA_TAKEN) return kAnswerTaken;
  if (result == COPYDATA_LATER) return kAnswerLater;
  return kAnswerRefused;
}

char Deliver(const InstanceHeader& header, const QByteArray& bytes) {
  HWND window = g_served.window;
  if (!window || window->destroyed) return kAnswerLater;  // the program is ending
  COPYDATASTRUCT data;
  data.dwData = header.kind;
  data.cbData = header.size;
  data.lpData = bytes.constData();
  return AnswerOf(Dispatch(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)));
}

struct Incoming {
  QByteArray bytes;
  bool answered = false;
};

// Reads what has come; once the message is whole, delivers it and answers, once. A message
// that is not ours, or larger than a message may be, ends the connection unanswered.
void Receive(QLocalSocket* socket, Incoming& incoming) {
  if (incoming.answered) return;
  QByteArray& buffer = incoming.bytes;
  buffer += socket->readAll();
  InstanceHeader header;
  if (buffer.size() < static_cast<qsizetype>(sizeof header)) return;
  std::memcpy(&header, buffer.constData(), sizeof header);
  if (header.magic != kInstanceMagic || header.size > kMaxCopyData) {
    socket->abort();
    return;
  }
  const qsizetype whole = static_cast<qsizetype>(sizeof header + header.size);
  if (buffer.size() < whole) return;
  incoming.answered = true;
  const char answer = Deliver(header, buffer.mid(sizeof header, header.size));
  // Sent now: a job that the message starts may block the thread before the loop would.
  socket->write(&answer, 1);
  socket->flush();
  socket->disconnectFromServer();
}

void Accept(QLocalServer* server) {
  while (QLocalSocket* socket = server->nextPendingConnection()) {
    auto incoming = std::make_shared<Incoming>();
    QObject::connect(socket, &QLocalSocket::readyRead, socket,
                     [socket, incoming] { Receive(socket, *incoming); });
    QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    QTimer::singleShot(kSenderLimitMs, socket, [socket] { socket->abort(); });
  }
}

}  // namespace

BOOL ServeInstanceMessages(HWND window) {
  if (!ClaimInstanceLock()) return FALSE;
  g_served.window = window;
  const std::string path = InstancePathsOfHive().socket;
  if (g_served.server && g_served.path == path) return TRUE;
  delete g_served.server.data();
  auto* server = new QLocalServer(QCoreApplication::instance());
  server->setSocketOptions(QLocalServer::UserAccessOption);
  // The lock's holder alone serves, so a socket file found here was left by an ended holder.
  const QString name = QString::fromStdString(path);
  QLocalServer::removeServer(name);
  if (!server->listen(name)) {
    delete server;
    return FALSE;
  }
  QObject::connect(server, &QLocalServer::newConnection, server, [server] { Accept(server); });
  g_served = {server, path, window};
  return TRUE;
}

}  // namespace platform
