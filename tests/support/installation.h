// A Palm Desktop installation in a temporary folder: a hive file (SCRIVONEL_REGISTRY points at
// it for the test's lifetime) and a Palm Desktop folder with one folder per user.
#pragma once

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

class Installation {
 public:
  // Users get a "backup" folder each. With palm_key false the hive holds no Palm Desktop path.
  explicit Installation(const std::vector<std::string>& users = {"Ann"}, bool palm_key = true);
  ~Installation();

  std::string palm_path() const { return (dir_.path() / "palm").string(); }
  std::string hive_path() const { return (dir_.path() / "registry.reg").string(); }
  std::string backup(const std::string& user) const;
  const TempDir& dir() const { return dir_; }

  // Rewrites the hive: the Palm Desktop path (when the installation has one), then the
  // settings key with the given value lines ("\"show_dialog\"=hex:00,00,00,00").
  void WriteHive(const std::vector<std::string>& setting_lines = {}) const;

 private:
  TempDir dir_;
  bool palm_key_;
};
