// The user's own CUPS options, set as a user sets them, with the lpoptions command: defaults
// and instances of the rig's queues in ~/.cups/lpoptions under HOME (each suite has its own),
// which every libcups client of the suite reads, the spooler it starts included.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace cups_rig {

// Whatever a test sets through it is undone when it ends: the lpoptions file is put back as it
// was, or removed when there was none.
class UserOptions {
 public:
  UserOptions();
  ~UserOptions();
  UserOptions(const UserOptions&) = delete;
  UserOptions& operator=(const UserOptions&) = delete;

  // lpoptions -p DEST -o OPTION...: options ("name=value") of a queue or, with DEST
  // "queue/instance", of that instance, which is made when new. True on success.
  bool Set(const std::string& dest, const std::vector<std::string>& options) const;
  // lpoptions -d DEST: the user's default destination, a queue or an instance. True on success.
  bool SetDefault(const std::string& dest) const;

 private:
  std::string path_;
  std::optional<std::string> saved_;
};

}  // namespace cups_rig
