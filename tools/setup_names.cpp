/*
 * Decides which user names are accepted and puts text on one line. Both rest on IsControl, and a
 * refused name is itself shown through Quoted, so its control bytes cannot split the message.
 */
#include "tools/setup_names.h"

#include <algorithm>
#include <cstdio>

namespace {

bool IsControl(char c) {
  // char may be signed: uncast, 0xE9 would be negative there and count as below 0x20.
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F;
}

}  // namespace

std::string UserNameProblem(const std::string& name) {
  const std::string shown = "user name " + Quoted(name);
  // Joined to a folder, a name starting with '/' would replace that folder, and ".." would lead
  // out of it.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
    return shown + " would not be a folder inside the Palm Desktop folder";
  if (std::any_of(name.begin(), name.end(), IsControl)) return shown + " holds a control character";
  if (name.front() == '-') return shown + " begins with '-'";
  if (name.find_first_not_of(' ') == std::string::npos) return shown + " has no visible character";
  if (name.size() >= kUserNameField)
    return shown + " is longer than the spooler's " + std::to_string(kUserNameField - 1) + " bytes";
  return {};
}

std::string OneLine(std::string_view text) {
  std::string shown;
  for (const char c : text) {
    if (!IsControl(c)) {
      shown += c;
    } else if (c == '\n') {
      shown += "\\n";
    } else if (c == '\t') {
      shown += "\\t";
    } else if (c == '\r') {
      shown += "\\r";
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(c));
      shown += hex;
    }
  }
  return shown;
}

std::string Quoted(std::string_view name) { return '\'' + OneLine(name) + '\''; }
