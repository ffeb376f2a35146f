/*
 * Runs the default set-up in two halves: first checks that only read, then changes.
 * SetUpPalmFolder gathers the sources (a user and a target each), picks the Palm Desktop folder
 * and tests the path lengths; each of these returns an error text, and the first that is not empty
 * ends the run with nothing made. MakeAll then links user by user through one MadeInRun, which
 * lets a failed step undo the earlier ones. Something in the way is no failure: it is reported,
 * the other users go on, and only the exit status shows it.
 */
#include "tools/setup_palm.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <system_error>
#include <vector>

#include "tools/setup_hive.h"
#include "tools/setup_links.h"
#include "tools/setup_made.h"
#include "tools/setup_names.h"
#include "tools/setup_users.h"
#include "tools/setup_xdg.h"

namespace fs = std::filesystem;

namespace {

struct Source {
  std::string user;
  fs::path target;  // what the user's backup link names
};

std::string LoginName() {
  // The account of the effective user id comes first, USER only when that has no entry. An empty
  // result is not caught here: UserNameProblem refuses it, and the message then points to
  // --jpilot-user.
  if (const passwd* entry = ::getpwuid(::geteuid())) return entry->pw_name;
  const char* user = std::getenv("USER");
  return user ? user : "";
}

// J-Pilot's backups when it has a folder there; none (with why not) otherwise.
std::optional<Source> JPilotSource(const SetupOptions& options, std::string& problem) {
  const UserFolderPath home = HomeFolder();
  // An unknown home stops the run even when folders were named, since GatherSources ends on any
  // problem set here.
  if (home.path.empty()) {
    problem = home.problem;
    return std::nullopt;
  }
  const fs::path jpilot = AbsoluteFolder(home.path / ".jpilot" / "backup");
  std::error_code error;
  if (fs::is_directory(jpilot, error))
    return Source{options.jpilot_user.empty() ? LoginName() : options.jpilot_user, jpilot};
  if (!options.jpilot_user.empty()) {
    problem = "no J-Pilot backup folder at " + OneLine(jpilot.string());
  } else if (options.folders.empty()) {
    problem = "no HotSync backup folder found: J-Pilot has none at " + OneLine(jpilot.string()) +
              "; back up the handheld with J-Pilot first, or run scrivonel-setup FOLDER with "
              "your pilot-xfer backup folder";
  }
  // Reached with problem still empty when J-Pilot has no folder but others were named: that is no
  // error, and the run goes on with those.
  return std::nullopt;
}

std::string CheckSources(const std::vector<Source>& sources) {
  for (std::size_t i = 0; i < sources.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      // One user given twice with the same target passes: the first round makes the link and the
      // second finds it in place. With different targets the result would depend on their order.
      if (sources[j].user == sources[i].user && !SameEntry(sources[j].target, sources[i].target))
        return "two backup folders for user " + Quoted(sources[i].user) + ": " +
               OneLine(sources[j].target.string()) + " and " + OneLine(sources[i].target.string());
    }
  }
  if (sources.size() > static_cast<std::size_t>(kMaxUsers))
    return "more than " + std::to_string(kMaxUsers) + " users; the spooler watches fifty";
  return {};
}

// The backup folders to link: J-Pilot's when it has one, then those named. Empty error text
// when every one can be used.
std::string GatherSources(const SetupOptions& options, std::vector<Source>& sources) {
  std::string problem;
  if (std::optional<Source> jpilot = JPilotSource(options, problem)) {
    if (problem = UserNameProblem(jpilot->user); !problem.empty())
      return problem + "; name J-Pilot's user with --jpilot-user NAME";
    sources.push_back(*jpilot);
  }
  // Not empty only when JPilotSource set it; the name check above leaves it empty for a good name.
  if (!problem.empty()) return problem;
  for (const SetupFolder& folder : options.folders) {
    const fs::path target = AbsoluteFolder(folder.path);
    std::error_code error;
    if (!fs::is_directory(target, error)) return Quoted(folder.path) + " is not a folder";
    // AbsoluteFolder has dropped any trailing '/', so "backups/jo/" gives the user jo and not an
    // empty name.
    const std::string user = folder.user.empty() ? target.filename().string() : folder.user;
    if (problem = UserNameProblem(user); !problem.empty())
      return folder.user.empty() ? problem + "; name the folder's user with --user NAME" : problem;
    sources.push_back({user, target});
  }
  return CheckSources(sources);
}

// The Palm Desktop folder: the one the hive names, else the default. Empty error text when it
// can be used.
std::string ChoosePalmFolder(std::string& palm, bool& in_hive) {
  const std::optional<std::string> named = HivePalmPath();
  // Tells MakeAll later whether Path still has to be written.
  in_hive = named.has_value();
  if (named) {
    palm = *named;
    if (palm.empty() || palm.front() != '/')
      return "the hive's Path " + Quoted(palm) +
             " is not an absolute folder name; correct or remove it";
  } else {
    const UserFolderPath data = DataHome();
    if (data.path.empty()) return data.problem;
    palm = (data.path / "scrivonel" / "Palm").string();
  }
  std::error_code error;
  // A folder that does not exist yet passes, since MakeAll makes it.
  if (fs::exists(palm, error) && !fs::is_directory(palm, error))
    return "the Palm Desktop folder " + OneLine(palm) + " is not a folder";
  return {};
}

std::string CheckPathsFit(const std::string& palm, const std::vector<Source>& sources) {
  for (const Source& source : sources) {
    // The user name holds no '/' by now (UserNameProblem), so it adds exactly one level under
    // palm.
    const fs::path spool = fs::path(palm) / source.user / kBackupFolder / kLongestSpoolName;
    // The field counts the terminator, so a path of exactly kPathField bytes is already one too
    // long.
    if (spool.string().size() >= kPathField)
      return "the spool file path " + OneLine(spool.string()) + " is longer than the spooler's " +
             std::to_string(kPathField - 1) + " bytes";
  }
  return {};
}

// What a user's link needs, or what is in its way (then it is left as it is).
enum class LinkNeed { None, Make, Repoint, InTheWay };

LinkNeed NeedOf(const fs::path& user_folder, const Source& source, bool replace) {
  std::error_code error;
  // Links are not followed here, so a user folder that is itself a link counts as not a folder and
  // nothing is made behind it.
  const fs::file_status folder = fs::symlink_status(user_folder, error);
  if (!fs::exists(folder)) return LinkNeed::Make;
  const fs::path link = user_folder / kBackupFolder;
  if (!fs::is_directory(folder)) {
    SetupFailure("left " + OneLine(user_folder.string()) + " as it is: it is not a folder");
    return LinkNeed::InTheWay;
  }
  // Not followed here either: a dangling backup link still counts as there, and can be compared
  // and re-pointed like any other.
  const fs::file_status status = fs::symlink_status(link, error);
  if (!fs::exists(status)) return LinkNeed::Make;
  if (!fs::is_symlink(status)) {
    SetupFailure("left " + OneLine(link.string()) + " as it is: it is not a link to " +
                 OneLine(source.target.string()));
    return LinkNeed::InTheWay;
  }
  const fs::path now = LinkTarget(link);
  // Tested before replace, so --replace on a link that already leads to the target changes
  // nothing.
  if (SameEntry(now, source.target)) return LinkNeed::None;
  if (replace) return LinkNeed::Repoint;
  SetupFailure("user " + Quoted(source.user) + " already watches " + OneLine(now.string()) +
               "; left " + OneLine(link.string()) + " as it is (--replace points it at " +
               OneLine(source.target.string()) + ")");
  return LinkNeed::InTheWay;
}

// Links the user's backup folder. False when a step failed (problem set); in_the_way is set
// when something there was left as it is.
bool LinkBackup(const std::string& palm, const Source& source, bool replace, MadeInRun& made,
                bool& in_the_way, std::string& problem) {
  const fs::path user_folder = fs::path(palm) / source.user;
  const fs::path link = user_folder / kBackupFolder;
  switch (NeedOf(user_folder, source, replace)) {
    case LinkNeed::None:
      return true;
    case LinkNeed::InTheWay:
      // Success is still returned, so that MakeAll goes on to the next user.
      in_the_way = true;
      return true;
    case LinkNeed::Repoint:
      return made.Repoint(source.target, link, problem);
    case LinkNeed::Make:
      // MakeFolders records only the levels it makes, so a user folder that was there before is
      // not removed when the run is taken back.
      return made.MakeFolders(user_folder, problem) && made.MakeLink(source.target, link, problem);
  }
  return true;
}

enum class Outcome { Unchanged, Changed, InTheWay, Failed };

// Makes everything the sources need; on a failed step takes it all back and reports it.
Outcome MakeAll(const std::string& palm, bool in_hive, const std::vector<Source>& sources,
                bool replace) {
  MadeInRun made;
  std::string problem;
  bool in_the_way = false;
  bool done = made.MakeFolders(palm, problem);
  for (std::size_t i = 0; done && i < sources.size(); ++i)
    done = LinkBackup(palm, sources[i], replace, made, in_the_way, problem);
  // Path is written after all the links, so a failure among them leaves the hive as it was and not
  // naming a folder that is about to be taken back.
  if (done && !in_hive) {
    problem = WriteHivePalmPath(palm, made);
    done = problem.empty();
    if (done) std::cout << "wrote Path " << OneLine(palm) << " into the settings hive\n";
  }
  if (!done) {
    SetupFailure(problem);
    made.TakeBack();
    return Outcome::Failed;
  }
  if (in_the_way) return Outcome::InTheWay;
  // When the hive had no Path, one has just been written, which is a change even if every folder
  // and link was already in place.
  return made.Any() || !in_hive ? Outcome::Changed : Outcome::Unchanged;
}

}  // namespace

int SetUpPalmFolder(const SetupOptions& options) {
  std::vector<Source> sources;
  if (std::string problem = GatherSources(options, sources); !problem.empty())
    return SetupFailure(problem);
  std::string palm;
  bool in_hive = false;
  if (std::string problem = ChoosePalmFolder(palm, in_hive); !problem.empty())
    return SetupFailure(problem);
  if (std::string problem = CheckPathsFit(palm, sources); !problem.empty())
    return SetupFailure(problem);

  const Outcome outcome = MakeAll(palm, in_hive, sources, options.replace);
  if (outcome == Outcome::Failed) return 1;
  if (outcome == Outcome::Unchanged) std::cout << "nothing to change\n";
  // max keeps the worse of the two results: a listing that succeeds does not hide a link left in
  // the way, nor the other way round.
  return std::max(ListWatchedFolders(), outcome == Outcome::InTheWay ? 1 : 0);
}
