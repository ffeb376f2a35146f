/*
 * Reads the setup tool's command line into a list of folders, each with the user name given just
 * before it, and a few switches. The only thing carried from word to word, apart from the options
 * filled in, is the name waiting for its folder. Which options go together is checked once the
 * words run out; whether a folder exists or a name can be used is checked later, in
 * SetUpPalmFolder.
 */
#include "tools/setup_options.h"

#include "tools/tool_args.h"

const char kSetupUsage[] =
    "Usage: scrivonel-setup [--jpilot-user NAME] [[--user NAME] FOLDER]...\n"
    "       scrivonel-setup --list\n"
    "       scrivonel-setup --help | --version\n"
    "Finds the HotSync backup folders (J-Pilot's ~/.jpilot/backup and each FOLDER named, such\n"
    "as a pilot-xfer backup folder), makes a Palm Desktop folder with one folder per user whose\n"
    "\"backup\" links to that user's backups, and writes its Path into the settings hive.\n"
    "\n"
    "  --jpilot-user NAME  the user name for J-Pilot's backups (default: the login name)\n"
    "  --user NAME         the user name for the FOLDER that follows (default: its own name)\n"
    "  --list              show the user folders the spooler will watch, and change nothing\n"
    "  --help              show this help\n"
    "  --version           show the version\n"
    "\n"
    "The Palm Desktop folder is the one the hive names already, else\n"
    "$XDG_DATA_HOME/scrivonel/Palm (~/.local/share/scrivonel/Palm). The settings hive is\n"
    "$SCRIVONEL_REGISTRY, else $XDG_CONFIG_HOME/scrivonel/registry.reg\n"
    "(~/.config/scrivonel/registry.reg). Nothing made by someone else is replaced.\n"
    "Exit status: 0 done, 1 a folder or name that cannot be used, a folder or link left as it\n"
    "was, or a hive that cannot be written, 2 a bad command line.\n";

namespace {

bool IsFlag(const std::string& option) {
  for (const char* name : {"--help", "--version", "--list"})
    if (option == name) return true;
  return false;
}

}  // namespace

std::string ParseSetupOptions(const std::vector<std::string>& args, SetupOptions& options) {
  OptionReader reader(args);
  std::string pending_user;
  bool user_pending = false;
  while (!reader.AtEnd()) {
    const std::string arg = reader.Next();
    if (arg == "--user" || arg == "--jpilot-user") {
      const auto value = reader.Value();
      if (!value) return arg + " needs a value";
      if (value->empty()) return "empty value for " + arg;
      if (arg == "--user") {
        // A second --user before any folder replaces the first.
        pending_user = *value;
        user_pending = true;
      } else {
        options.jpilot_user = *value;
      }
      continue;
    }
    // A lone - counts as an option here, so a folder whose name starts with a dash has to be
    // written ./-name.
    if (arg.rfind('-', 0) != 0) {
      // The exchange empties the waiting name, so it serves one folder: --user ann A B gives A to
      // ann and leaves B to its own name.
      options.folders.push_back({arg, std::exchange(pending_user, {})});
      user_pending = false;
      continue;
    }
    if (!IsFlag(arg)) return "unknown option " + arg;
    if (reader.HasAttachedValue()) return arg + " takes no value";
    (arg == "--help" ? options.help : arg == "--version" ? options.version : options.list) = true;
  }
  if (options.help || options.version) return {};
  if (user_pending) return "--user needs a FOLDER after it";
  // Testing jpilot_user for emptiness is enough, because the loop has refused an empty
  // --jpilot-user.
  if (options.list && (!options.folders.empty() || !options.jpilot_user.empty()))
    return "--list takes no folders or names";
  return {};
}
