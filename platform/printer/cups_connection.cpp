/*
 * Opens time-limited connections to the scheduler; a wait that runs out on one of them sets a
 * deadline shared by all, and until it passes no new connection is tried.
 */
#include "platform/printer/cups_connection.h"

#include <cups/cups.h>

#include <chrono>

#include "platform/printer.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kQuietPeriod = std::chrono::seconds(60);

Clock::time_point g_quiet_until{};

// libcups asks on every wait that passed its limit whether to go on waiting: never.
int GiveUp(http_t*, void*) {
  g_quiet_until = Clock::now() + kQuietPeriod;
  return 0;
}

}  // namespace

bool SchedulerLeftAlone() { return Clock::now() < g_quiet_until; }

http_t* ConnectToScheduler() {
  if (SchedulerLeftAlone()) return nullptr;
  http_t* http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                              kSchedulerConnectMs, nullptr);
  // Set only once connected, so a failed connect starts no quiet period and the next call tries
  // again.
  if (http) httpSetTimeout(http, kSchedulerAnswerSeconds, GiveUp, nullptr);
  return http;
}

bool SchedulerAnswers() {
  http_t* http = ConnectToScheduler();
  if (!http) return false;
  ipp_t* answer = cupsDoRequest(http, ippNewRequest(IPP_OP_CUPS_GET_DEFAULT), "/");
  // A scheduler without a default destination replies not-found, which still shows that it
  // answers.
  const bool answered = answer != nullptr || cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND;
  ippDelete(answer);
  httpClose(http);
  return answered;
}

}  // namespace platform
