/*
 * Resolves folders from environment variables, with HOME as the fallback; a missing or relative
 * HOME comes back as a problem text that passes unchanged through the callers.
 * IgnoreRelativeXdgFolders has to run first, because the lookups take a set XDG value as it
 * stands.
 */
#include "tools/setup_xdg.h"

#include <cstdlib>

#include "tools/setup_names.h"

namespace fs = std::filesystem;

namespace {

// An unset variable and an empty one look the same to callers.
std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

UserFolderPath Under(const char* variable, const char* below_home) {
  const std::string value = Variable(variable);
  if (!value.empty()) return {fs::path(value), {}};
  UserFolderPath home = HomeFolder();
  // An empty path stays empty; joining below_home to it would give a relative path that looks
  // valid and hide the problem.
  if (!home.path.empty()) home.path /= below_home;
  return home;
}

}  // namespace

void IgnoreRelativeXdgFolders() {
  for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME"}) {
    const std::string value = Variable(name);
    if (!value.empty() && value.front() != '/') ::unsetenv(name);
  }
}

UserFolderPath HomeFolder() {
  const std::string home = Variable("HOME");
  if (home.empty()) return {{}, "HOME is not set; it must name your home folder"};
  if (home.front() != '/')
    return {
        {},
        "HOME is " + Quoted(home) + ", not an absolute folder name; it must name your home folder"};
  return {fs::path(home), {}};
}

UserFolderPath DataHome() { return Under("XDG_DATA_HOME", ".local/share"); }

UserFolderPath ConfigHome() { return Under("XDG_CONFIG_HOME", ".config"); }

UserFolderPath HivePath() {
  const std::string named = Variable("SCRIVONEL_REGISTRY");
  if (!named.empty()) return {fs::path(named), {}};
  UserFolderPath config = ConfigHome();
  if (!config.path.empty()) config.path /= "scrivonel/registry.reg";
  return config;
}
