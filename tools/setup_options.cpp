/*
 * Turns the arguments into SetupOptions in one pass from left to right, then checks what can be
 * judged only at the end. Options with a value are handled in ParseSetupOptions itself; the rest
 * go through TakeFlag and its two tables. The mode starts as SetUp, which also stands for "no mode
 * given yet", and that is how a second mode is noticed. The first problem ends the reading.
 */
#include "tools/setup_options.h"

#include <utility>

#include "tools/tool_args.h"

const char kSetupUsage[] =
    "Usage: scrivonel-setup [--replace] [--notify] [--jpilot-user NAME]\n"
    "                       [[--user NAME] FOLDER]...\n"
    "       scrivonel-setup --list | --remove NAME | --autostart | --no-autostart\n"
    "       scrivonel-setup --help | --version\n"
    "Finds the HotSync backup folders (J-Pilot's ~/.jpilot/backup and each FOLDER named, such\n"
    "as a pilot-xfer backup folder), makes a Palm Desktop folder with one folder per user whose\n"
    "\"backup\" links to that user's backups, and writes its Path into the settings hive.\n"
    "\n"
    "  --jpilot-user NAME  the user name for J-Pilot's backups (default: the login name)\n"
    "  --user NAME         the user name for the FOLDER that follows (default: its own name)\n"
    "  --replace           point a user whose backup link leads elsewhere at the new folder\n"
    "  --notify            tell the outcome in a desktop notification too\n"
    "  --list              show the user folders the spooler will watch, and change nothing\n"
    "  --remove NAME       remove a user folder that scrivonel-setup made (not its backups)\n"
    "  --autostart         start the spooler at login (writes\n"
    "                      $XDG_CONFIG_HOME/autostart/scrivonel-spooler.desktop)\n"
    "  --no-autostart      remove that file again\n"
    "  --help              show this help\n"
    "  --version           show the version\n"
    "\n"
    "The Palm Desktop folder is the one the hive names already, else\n"
    "$XDG_DATA_HOME/scrivonel/Palm (~/.local/share/scrivonel/Palm). The settings hive is\n"
    "$SCRIVONEL_REGISTRY, else $XDG_CONFIG_HOME/scrivonel/registry.reg\n"
    "(~/.config/scrivonel/registry.reg). Nothing made by someone else is replaced or removed.\n"
    "Exit status: 0 done, 1 a folder or name that cannot be used, a folder or link left as it\n"
    "was, or a file that cannot be written, 2 a bad command line.\n";

namespace {

constexpr char kOneMode[] = "give only one of --list, --remove, --autostart, --no-autostart";

// The member pointer lets TakeFlag set whichever bool a row names, so a further plain switch needs
// a row in kFlags and no new branch.
struct Flag {
  const char* name;
  bool SetupOptions::*field;
};
constexpr Flag kFlags[] = {{"--help", &SetupOptions::help},
                           {"--version", &SetupOptions::version},
                           {"--replace", &SetupOptions::replace},
                           {"--notify", &SetupOptions::notify}};

struct ModeFlag {
  const char* name;
  SetupMode mode;
};
// --remove is not in this table because it takes a value: ParseSetupOptions reads it and ModeName
// names it separately.
constexpr ModeFlag kModes[] = {{"--list", SetupMode::List},
                               {"--autostart", SetupMode::Autostart},
                               {"--no-autostart", SetupMode::NoAutostart}};

const char* ModeName(SetupMode mode) {
  if (mode == SetupMode::Remove) return "--remove";
  for (const ModeFlag& flag : kModes)
    if (flag.mode == mode) return flag.name;
  return "";
}

// The flag's field or mode set; false when arg names none.
bool TakeFlag(const std::string& arg, SetupOptions& options, std::string& problem) {
  for (const Flag& flag : kFlags) {
    if (arg != flag.name) continue;
    options.*flag.field = true;
    return true;
  }
  for (const ModeFlag& flag : kModes) {
    if (arg != flag.name) continue;
    // The result is still true, since the flag is a known one; problem carries the error and ends
    // the caller's loop. The same mode given twice counts as well, as in "--list --list".
    if (options.mode != SetupMode::SetUp) problem = kOneMode;
    options.mode = flag.mode;
    return true;
  }
  return false;
}

// Empty when the mode goes with the rest of the command line.
std::string CheckMode(const SetupOptions& options) {
  // Checked after the last argument, so "--list X" and "X --list" are refused alike.
  if (options.mode == SetupMode::SetUp) return {};
  const std::string mode = ModeName(options.mode);
  if (!options.folders.empty() || !options.jpilot_user.empty())
    return mode + " takes no folders or names";
  if (options.replace || options.notify) return mode + " takes no --replace or --notify";
  return {};
}

}  // namespace

std::string ParseSetupOptions(const std::vector<std::string>& args, SetupOptions& options) {
  OptionReader reader(args);
  // A --user name waits here until a folder takes it; a second --user before that replaces the
  // first.
  std::string pending_user;
  bool user_pending = false;
  std::string problem;
  while (!reader.AtEnd() && problem.empty()) {
    const std::string arg = reader.Next();
    if (arg == "--user" || arg == "--jpilot-user" || arg == "--remove") {
      const auto value = reader.Value();
      if (!value) return arg + " needs a value";
      if (value->empty()) return "empty value for " + arg;
      if (arg == "--user") {
        pending_user = *value;
        user_pending = true;
      } else if (arg == "--jpilot-user") {
        options.jpilot_user = *value;
      } else {
        if (options.mode != SetupMode::SetUp) return kOneMode;
        options.mode = SetupMode::Remove;
        options.remove_user = *value;
      }
      continue;
    }
    // Whatever does not begin with '-' is a folder, so one named "-old" has to be given as
    // "./-old".
    if (arg.rfind('-', 0) != 0) {
      // exchange hands the name over and leaves it empty: in "--user ann A B", A gets ann and B
      // gets an empty user, for which GatherSources uses the folder's own name.
      options.folders.push_back({arg, std::exchange(pending_user, {})});
      user_pending = false;
      continue;
    }
    if (!TakeFlag(arg, options, problem)) return "unknown option " + arg;
    if (reader.HasAttachedValue()) return arg + " takes no value";
  }
  if (!problem.empty()) return problem;
  // --help and --version win over a --user without a folder and over clashes such as --list with
  // --replace, but not over an error met while reading.
  if (options.help || options.version) return {};
  if (user_pending) return "--user needs a FOLDER after it";
  return CheckMode(options);
}
