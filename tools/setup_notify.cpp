/*
 * Copies what goes to std::cerr during a run and turns it into a desktop notification.
 * StandardErrorCopy puts a Tee in place of the stream's buffer, and the collected text is what
 * NotifyOutcome takes as errors. NotifyOutcome reads the hive afresh for the watched users, so it
 * has to be called after the set-up has ended to name the users it left.
 */
#include "tools/setup_notify.h"

#include <cctype>
#include <iostream>
#include <optional>
#include <sstream>
#include <vector>

#include "platform/window.h"
#include "tools/setup_hive.h"
#include "tools/setup_made.h"
#include "tools/setup_names.h"
#include "tools/setup_users.h"

class StandardErrorCopy::Tee : public std::streambuf {
 public:
  explicit Tee(std::streambuf* out) : out_(out) {}
  std::string text;

 protected:
  // No put area is set, so single characters come here and longer text goes through xsputn; the
  // Tee itself holds nothing back from the real buffer.
  int overflow(int c) override {
    if (c == traits_type::eof()) return traits_type::not_eof(c);
    text += traits_type::to_char_type(c);
    return out_->sputc(traits_type::to_char_type(c));
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    text.append(s, static_cast<std::size_t>(n));
    return out_->sputn(s, n);
  }
  int sync() override { return out_->pubsync(); }

 private:
  std::streambuf* out_;
};

// tee_ is declared before original_ and so is set first: it takes the real buffer before the
// stream is switched to the Tee.
StandardErrorCopy::StandardErrorCopy()
    : tee_(std::make_unique<Tee>(std::cerr.rdbuf())), original_(std::cerr.rdbuf(tee_.get())) {}

// This body runs before tee_ is destroyed, so std::cerr is not left pointing at a freed buffer.
StandardErrorCopy::~StandardErrorCopy() { std::cerr.rdbuf(original_); }

const std::string& StandardErrorCopy::Text() const { return tee_->text; }

namespace {

// The users the spooler watches now, joined for a sentence; empty when none.
std::string WatchedNames() {
  const std::optional<std::string> palm = HivePalmPath();
  if (!palm) return {};
  std::string names;
  for (const WatchedUser& user : WatchedUsers(*palm))
    names += (names.empty() ? "" : ", ") + OneLine(user.name);
  return names;
}

// The messages as sentences of their own: without the program's name before each, and each
// beginning with a capital.
std::string Messages(const std::string& errors) {
  const std::string prefix = kSetupMessagePrefix;
  std::istringstream lines(errors);
  std::string line, messages;
  while (std::getline(lines, line)) {
    // "scrivonel-setup: cannot make x" becomes "Cannot make x".
    if (line.rfind(prefix, 0) == 0) line.erase(0, prefix.size());
    if (!line.empty())
      line.front() = static_cast<char>(std::toupper(static_cast<unsigned char>(line.front())));
    messages += line + "\n";
  }
  return messages;
}

}  // namespace

void NotifyOutcome(int status, const std::string& errors) {
  const std::string names = WatchedNames();
  const std::string watched = names.empty()
                                  ? "The spooler watches no user yet."
                                  : "The spooler watches the HotSync backups of " + names + ".";
  if (status == 0) {
    const std::string body =
        watched + " A spooler that is running already watches new users from its next start.";
    platform::NotifyDesktop(nullptr, "HotSync backup folders set up", body.c_str(),
                            platform::Urgency::Normal);
    return;
  }
  // Messages ends each line with a newline, so the sentence about watched users starts a line of
  // its own.
  const std::string body = Messages(errors) + (names.empty() ? "" : watched);
  // Set-up has no window for a click on it to show.
  platform::NotifyDesktop(nullptr, "HotSync backup folders not set up", body.c_str(),
                          platform::Urgency::Critical);
}
