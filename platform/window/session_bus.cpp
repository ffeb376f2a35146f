#include "platform/window/session_bus.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/window/socket_wait.h"

namespace platform {

namespace {

using Clock = SocketClock;

constexpr char kAddressVariable[] = "DBUS_SESSION_BUS_ADDRESS";
// Nothing can listen on a device, so a connection to it is refused at once.
constexpr char kNoBus[] = "unix:path=/dev/null";
constexpr int kStartLimitMs = 1000;

std::string g_address;
bool g_answered_at_start = false;

// Values in a bus address escape every byte outside a small set as %XX.
std::string Unescaped(std::string_view value) {
  std::string plain;
  for (std::size_t i = 0; i < value.size(); ++i) {
    unsigned byte = 0;
    if (value[i] == '%' && i + 2 < value.size() &&
        std::sscanf(std::string(value.substr(i + 1, 2)).c_str(), "%2x", &byte) == 1) {
      plain += static_cast<char>(byte);
      i += 2;
    } else {
      plain += value[i];
    }
  }
  return plain;
}

std::string Escaped(std::string_view plain) {
  std::string value;
  for (const char c : plain) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) || std::strchr("-_/.\\*", c)) {
      value += c;
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02x", byte);
      value += hex;
    }
  }
  return value;
}

std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  while (!text.empty()) {
    const std::size_t end = text.find(separator);
    parts.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return parts;
}

// The socket of one address entry: unix:path=... or unix:abstract=...; none for any other
// transport, which is not probed and so not used.
struct BusSocket {
  sockaddr_un address{};
  socklen_t length = 0;
};

std::optional<BusSocket> SocketOf(std::string_view entry) {
  constexpr std::string_view kUnix = "unix:";
  if (entry.substr(0, kUnix.size()) != kUnix) return std::nullopt;
  for (const std::string_view pair : Split(entry.substr(kUnix.size()), ',')) {
    const std::size_t equals = pair.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = pair.substr(0, equals);
    const bool abstract = key == "abstract";
    if (key != "path" && !abstract) continue;
    const std::string path = Unescaped(pair.substr(equals + 1));
    BusSocket bus;
    bus.address.sun_family = AF_UNIX;
    const std::size_t start = abstract ? 1 : 0;
    if (path.empty() || start + path.size() >= sizeof bus.address.sun_path) return std::nullopt;
    std::memcpy(bus.address.sun_path + start, path.data(), path.size());
    bus.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + start + path.size() +
                                        (abstract ? 0 : 1));
    return bus;
  }
  return std::nullopt;
}

// The bus's greeting: a zero byte and an AUTH line, which any bus answers with a line of its
// own (OK, REJECTED or ERROR) before anything else.
bool Greets(int socket, Clock::time_point deadline) {
  char hello[64];
  char uid[24];
  std::snprintf(uid, sizeof uid, "%u", static_cast<unsigned>(::getuid()));
  int length = std::snprintf(hello, sizeof hello, "%cAUTH EXTERNAL ", '\0');
  for (const char* digit = uid; *digit; ++digit)
    length += std::snprintf(hello + length, sizeof hello - length, "%02x", *digit);
  length += std::snprintf(hello + length, sizeof hello - length, "\r\n");
  if (!WaitForSocket(socket, POLLOUT, deadline) ||
      ::send(socket, hello, static_cast<std::size_t>(length), MSG_NOSIGNAL) != length)
    return false;
  char answer[128];
  std::size_t got = 0;
  while (got < sizeof answer && WaitForSocket(socket, POLLIN, deadline)) {
    const ssize_t read = ::recv(socket, answer + got, sizeof answer - got, 0);
    if (read <= 0) return false;
    got += static_cast<std::size_t>(read);
    if (std::string_view(answer, got).find("\r\n") != std::string_view::npos) return true;
  }
  return false;
}

bool Answers(const BusSocket& bus, Clock::time_point deadline) {
  const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (socket < 0) return false;
  const bool connected =
      ::connect(socket, reinterpret_cast<const sockaddr*>(&bus.address), bus.length) == 0 ||
      ((errno == EINPROGRESS || errno == EAGAIN) && WaitForSocket(socket, POLLOUT, deadline));
  const bool answered = connected && Greets(socket, deadline);
  ::close(socket);
  return answered;
}

// libdbus's own choice when no address is given: the user's bus socket in the runtime folder.
std::string DefaultAddress() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || runtime[0] != '/') return {};
  const std::string path = std::string(runtime) + "/bus";
  struct stat info;
  if (::stat(path.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode) || info.st_uid != ::getuid())
    return {};
  return "unix:path=" + Escaped(path);
}

}  // namespace

void GuardSessionBus() {
  const char* given = std::getenv(kAddressVariable);
  const std::string address = given && given[0] ? std::string(given) : DefaultAddress();
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kStartLimitMs);
  bool answered = false;
  g_address.clear();
  // libdbus tries the entries in order; the first that answers is the bus for the run.
  for (const std::string_view entry : Split(address, ';')) {
    const std::optional<BusSocket> bus = SocketOf(entry);
    if (!bus) continue;
    answered = Answers(*bus, deadline);
    if (answered || g_address.empty()) g_address = std::string(entry);
    if (answered) break;
  }
  ::setenv(kAddressVariable, answered ? g_address.c_str() : kNoBus, 1);
  g_answered_at_start = answered;
}

bool SessionBusAnsweredAtStart() { return g_answered_at_start; }

const std::string& SessionBusAddress() { return g_address; }

bool SessionBusAnswers(int limit_ms) {
  const std::optional<BusSocket> bus = SocketOf(g_address);
  return bus && Answers(*bus, Clock::now() + std::chrono::milliseconds(limit_ms));
}

}  // namespace platform
