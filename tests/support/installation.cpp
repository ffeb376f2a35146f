/*
 * Builds a temporary folder tree with a registry hive as .reg text, and points SCRIVONEL_REGISTRY
 * at that hive. The variable belongs to the whole process, so the Installation made last is the
 * one in effect, and destroying any of them unsets it.
 */
#include "tests/support/installation.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

Installation::Installation(const std::vector<std::string>& users, bool palm_key)
    : palm_key_(palm_key) {
  std::filesystem::create_directories(palm_path());
  for (const std::string& user : users) std::filesystem::create_directories(backup(user));
  setenv("SCRIVONEL_REGISTRY", hive_path().c_str(), 1);
  WriteHive();
}

Installation::~Installation() { unsetenv("SCRIVONEL_REGISTRY"); }

std::string Installation::backup(const std::string& user) const {
  return (std::filesystem::path(palm_path()) / user / "backup").string();
}

void Installation::WriteHive(const std::vector<std::string>& setting_lines) const {
  std::ofstream out(hive_path(), std::ios::binary | std::ios::trunc);
  out << "REGEDIT4\n\n";
  if (palm_key_) {
    out << "[HKEY_CURRENT_USER\\Software\\U.S. Robotics\\Pilot Desktop\\Core]\n\"Path\"=\"";
    // Backslashes and quotes are escaped inside a quoted .reg value, so a\b is written as a\\b.
    for (char c : palm_path()) out << (c == '\\' || c == '"' ? "\\" : "") << c;
    out << "\"\n\n";
  }
  if (!setting_lines.empty()) {
    out << "[HKEY_CURRENT_USER\\Software\\Orrinvale Software\\Scrivonel\\v2.0]\n";
    for (const std::string& line : setting_lines) out << line << "\n";
    out << "\n";
  }
}
