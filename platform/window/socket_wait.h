// Waiting on a socket of our own with a deadline: the later start's hand-over and the session
// bus's greeting never wait on another process without a limit.
#pragma once

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace platform {

using SocketClock = std::chrono::steady_clock;

// Whether fd became ready for events before the deadline.
inline bool WaitForSocket(int fd, short events, SocketClock::time_point deadline) {
  pollfd ready{fd, events, 0};
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SocketClock::now());
    const int result = ::poll(
        &ready, 1, static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0)));
    if (result < 0 && errno == EINTR) continue;
    return result > 0;
  }
}

}  // namespace platform
