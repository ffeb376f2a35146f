// A later launch's side of the hive's local socket: plain POSIX calls, each bounded by the
// one deadline, so that a holder that stalls (stopped, or busy in a job) cannot hold the
// launch longer than its time limit.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "platform/files/file_descriptor.h"
#include "platform/window.h"
#include "platform/window/instance_lock.h"
#include "platform/window/instance_wire.h"
#include "platform/window/socket_wait.h"

namespace platform {

namespace {

using Clock = SocketClock;
constexpr auto kRetryPause = std::chrono::milliseconds(100);

// A connected non-blocking socket, or -1 when nothing listens at path (yet).
int Connect(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return -1;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool SendAll(int fd, const std::string& message, Clock::time_point deadline) {
  std::size_t sent = 0;
  while (sent < message.size()) {
    const ssize_t n = ::send(fd, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN && WaitForSocket(fd, POLLOUT, deadline)) {
      continue;
    } else {
      return false;
    }
  }
  return true;
}

// The holder's answer; 0 when it closed without one or none came before the deadline.
char Exchange(int fd, const std::string& message, Clock::time_point deadline) {
  if (!SendAll(fd, message, deadline)) return 0;
  char answer = 0;
  while (WaitForSocket(fd, POLLIN, deadline)) {
    const ssize_t n = ::recv(fd, &answer, 1, 0);
    if (n == 1) return answer;
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return 0;
  }
  return 0;
}

std::string MessageOf(const COPYDATASTRUCT& data) {
  const InstanceHeader header{kInstanceMagic, static_cast<std::uint32_t>(data.dwData), data.cbData};
  std::string message(reinterpret_cast<const char*>(&header), sizeof header);
  if (data.cbData > 0) message.append(static_cast<const char*>(data.lpData), data.cbData);
  return message;
}

}  // namespace

HandOver SendToInstance(const COPYDATASTRUCT& data, DWORD timeout_ms) {
  if (data.cbData > kMaxCopyData) return HandOver::Refused;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  const std::string path = InstancePathsOfHive().socket;
  const std::string message = MessageOf(data);
  for (;;) {
    Fd socket(Connect(path));
    const char answer = socket.get() >= 0 ? Exchange(socket.get(), message, deadline) : 0;
    if (answer == kAnswerTaken) return HandOver::Taken;
    if (answer == kAnswerRefused) return HandOver::Refused;
    // Nothing served, the holder was ending, or it said "later": it may have ended since.
    if (ClaimInstanceLock()) return HandOver::Claimed;
    if (Clock::now() >= deadline) return HandOver::NoAnswer;
    std::this_thread::sleep_for(std::min<Clock::duration>(kRetryPause, deadline - Clock::now()));
  }
}

}  // namespace platform
