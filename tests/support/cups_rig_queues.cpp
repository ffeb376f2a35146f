/*
 * Changes the scheduler's queues through administrative IPP requests, and tells a test's own jobs
 * from earlier ones. The queue setters differ only in the operation code they pass to Operation,
 * which builds the request and sends it. For jobs, take LastJobId before printing and pass it to
 * JobsAfter or WaitForCompletedAfter.
 */
#include "tests/support/cups_rig_queues.h"

#include <cups/cups.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace cups_rig {
namespace {

constexpr const char* kSpareQueue = "scrivonel-spare";

std::string PrinterUri(const std::string& queue) {
  char uri[HTTP_MAX_URI];
  // Percent-encodes characters a URI cannot hold, a space becoming %20; port 0 leaves the port
  // out.
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0,
                   "/printers/%s", queue.c_str());
  return uri;
}

ipp_t* Request(ipp_op_t operation, const std::string& queue) {
  ipp_t* request = ippNewRequest(operation);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
               PrinterUri(queue).c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
               cupsUser());
  return request;
}

bool Send(ipp_t* request) {
  // The response is freed unread, as the outcome is taken from cupsLastError, which also reports a
  // failed connection.
  ippDelete(cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/admin/"));
  return cupsLastError() <= IPP_STATUS_OK_CONFLICTING;
}

bool Operation(ipp_op_t operation, const std::string& queue) {
  return Send(Request(operation, queue));
}

// A queue that is never printed to: its device answers nowhere.
bool AddSpareQueue() {
  ipp_t* request = Request(IPP_OP_CUPS_ADD_MODIFY_PRINTER, kSpareQueue);
  ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_URI, "device-uri", nullptr,
               "ipp://localhost:1/ipp/print");
  return Send(request);
}

}  // namespace

bool SetAccepting(const std::string& queue, bool accepting) {
  return Operation(accepting ? IPP_OP_CUPS_ACCEPT_JOBS : IPP_OP_CUPS_REJECT_JOBS, queue);
}

bool SetEnabled(const std::string& queue, bool enabled) {
  return Operation(enabled ? IPP_OP_RESUME_PRINTER : IPP_OP_PAUSE_PRINTER, queue);
}

bool SetDefault(const std::string& queue) { return Operation(IPP_OP_CUPS_SET_DEFAULT, queue); }

bool ClearDefault() {
  // Each step needs the one before it, hence the chain. The last check sees the user's own default
  // too, so one set through lpoptions makes this false.
  return AddSpareQueue() && SetDefault(kSpareQueue) &&
         Operation(IPP_OP_CUPS_DELETE_PRINTER, kSpareQueue) && DefaultDestination().empty();
}

int LastJobId(const std::string& queue) {
  const std::vector<Job> jobs = Jobs(queue);
  // 0 works as a starting point for JobsAfter because job ids start at 1, so every job then counts
  // as new.
  return jobs.empty() ? 0 : jobs.back().id;
}

std::vector<Job> JobsAfter(const std::string& queue, int after) {
  std::vector<Job> jobs = Jobs(queue);
  jobs.erase(
      std::remove_if(jobs.begin(), jobs.end(), [after](const Job& job) { return job.id <= after; }),
      jobs.end());
  return jobs;
}

bool WaitForCompletedAfter(const std::string& queue, int after, std::size_t count, int stall_ms) {
  const auto stall = std::chrono::milliseconds(stall_ms);
  auto deadline = std::chrono::steady_clock::now() + stall;
  std::size_t seen = 0;
  for (;;) {
    const std::vector<Job> jobs = JobsAfter(queue, after);
    const auto done =
        static_cast<std::size_t>(std::count_if(jobs.begin(), jobs.end(), [](const Job& job) {
          return job.state == IPP_JSTATE_COMPLETED;
        }));
    if (done >= count) return true;
    if (done > seen) {
      seen = done;
      // Each newly completed job restarts the full stall time, so the limit is on the gap between
      // completions: three jobs may take almost three times stall_ms in all.
      deadline = std::chrono::steady_clock::now() + stall;
    }
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace cups_rig
