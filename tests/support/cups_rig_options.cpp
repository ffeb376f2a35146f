/*
 * Changes the user's CUPS options by running lpoptions, and puts back the file those commands
 * write. A UserOptions reads the file when constructed and restores or removes it when destroyed,
 * so create it before the first change and keep it alive while clients need the options.
 */
#include "tests/support/cups_rig_options.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/cups_rig.h"

namespace cups_rig {
namespace {

// Runs lpoptions with the arguments, each quoted, against the rig only, its listing of the
// options dropped; true when it exits 0.
bool Lpoptions(const std::vector<std::string>& arguments) {
  std::string why;
  if (Dir(&why).empty()) return false;
  std::string line = "lpoptions";
  for (const std::string& argument : arguments) line += " '" + argument + "'";
  line += " >/dev/null";
  return std::system(line.c_str()) == 0;
}

}  // namespace

UserOptions::UserOptions() {
  const char* home = std::getenv("HOME");
  path_ = std::string(home ? home : "") + "/.cups/lpoptions";
  std::ifstream file(path_, std::ios::binary);
  // Leaves saved_ unset, which the destructor takes as "there was no file" and answers by removing
  // it. An existing empty file is saved as an empty string and written back.
  if (!file) return;
  std::ostringstream text;
  text << file.rdbuf();
  saved_ = text.str();
}

UserOptions::~UserOptions() {
  if (saved_) {
    std::ofstream(path_, std::ios::binary | std::ios::trunc) << *saved_;
  } else {
    std::error_code error;
    std::filesystem::remove(path_, error);
  }
}

bool UserOptions::Set(const std::string& dest, const std::vector<std::string>& options) const {
  std::vector<std::string> arguments = {"-p", dest};
  for (const std::string& option : options) {
    arguments.push_back("-o");
    arguments.push_back(option);
  }
  return Lpoptions(arguments);
}

bool UserOptions::SetDefault(const std::string& dest) const { return Lpoptions({"-d", dest}); }

}  // namespace cups_rig
