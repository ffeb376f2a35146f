// The outcome of a set-up on the desktop, for a run started from the desktop's menu, whose
// standard error nobody sees: a desktop notification naming the users now watched, or saying
// what went wrong and what to do.
#pragma once

#include <memory>
#include <streambuf>
#include <string>

// While it lives, everything written to std::cerr also goes into a copy of its own.
class StandardErrorCopy {
 public:
  StandardErrorCopy();
  ~StandardErrorCopy();
  StandardErrorCopy(const StandardErrorCopy&) = delete;
  StandardErrorCopy& operator=(const StandardErrorCopy&) = delete;

  const std::string& Text() const;

 private:
  class Tee;
  std::unique_ptr<Tee> tee_;
  std::streambuf* original_;
};

// Sends the notification for a run that ended with status, errors being its standard error.
// Sent through the platform's notifications: no wait on the session bus takes more than a
// second, and without a bus nothing is sent.
void NotifyOutcome(int status, const std::string& errors);
