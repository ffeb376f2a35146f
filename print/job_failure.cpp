#include "print/job_failure.h"

#include <cstdio>

#include "platform/window.h"

using namespace platform;

// The desktop hears of a failure while its box waits for whoever is at the desk.
void TellJobFailure(SpoolerState& state, const char* text, const char* caption) {
  JobReport& report = state.job_report;
  if (!report.failure_text) {
    report.failure_text = text;
    std::snprintf(report.failure_caption, sizeof report.failure_caption, "%s", caption);
    if (report.tell_desktop) NotifyDesktop(state.main_window, caption, text, Urgency::Critical);
  }
  MessageBoxA(nullptr, text, caption, MB_OK);
}
