// The user's folders by the XDG base-directory rules, which scrivonel-setup writes into: a
// relative XDG_DATA_HOME or XDG_CONFIG_HOME is ignored, as those rules say, and a folder that
// comes from HOME needs an absolute HOME.
#pragma once

#include <filesystem>
#include <string>

// A folder, or why there is none (then path is empty).
struct UserFolderPath {
  std::filesystem::path path;
  std::string problem;
};

// Unsets a relative XDG_DATA_HOME or XDG_CONFIG_HOME, so that nothing in this run (the hive's
// own lookup included) takes it from the current folder. Run before anything reads them.
void IgnoreRelativeXdgFolders();

// $HOME, when it is an absolute folder name.
UserFolderPath HomeFolder();

// $XDG_DATA_HOME, else $HOME/.local/share.
UserFolderPath DataHome();

// $XDG_CONFIG_HOME, else $HOME/.config.
UserFolderPath ConfigHome();

// The settings hive: $SCRIVONEL_REGISTRY, else $XDG_CONFIG_HOME/scrivonel/registry.reg, as
// the hive itself finds it.
UserFolderPath HivePath();
