/*
 * Lists the users found under the Palm Desktop folder that the hive names, and removes one whose
 * folder holds no more than a backup link. Listing picks one watched folder per user and drops
 * users whose names or paths would not fit the fixed field sizes. Removal runs its checks before
 * it deletes anything, then ends in the listing, whose status it returns.
 */
#include "tools/setup_users.h"

#include <iostream>
#include <optional>
#include <system_error>

#include "tools/setup_hive.h"
#include "tools/setup_links.h"
#include "tools/setup_made.h"
#include "tools/setup_names.h"
#include "tools/setup_xdg.h"

namespace fs = std::filesystem;

namespace {

// A hive without Path, or no hive at all for want of a home.
int NoPalmFolder(const std::string& message) {
  const UserFolderPath hive = HivePath();
  return SetupFailure(hive.path.empty() ? hive.problem : message);
}

// The folder the spooler watches in a user folder: "backup", else the first subfolder in
// directory order that holds Saved_Preferences.PRC; empty when neither.
fs::path WatchedFolderOf(const fs::path& user_folder) {
  // The status of the entry itself is asked for, so a backup link whose target is gone is still
  // chosen over a subfolder.
  std::error_code error;
  if (fs::exists(fs::symlink_status(user_folder / kBackupFolder, error)))
    return user_folder / kBackupFolder;
  for (fs::directory_iterator it(user_folder, error), end; !error && it != end;
       it.increment(error)) {
    if (it->is_directory(error) && fs::exists(it->path() / "Saved_Preferences.PRC", error))
      return it->path();
  }
  return {};
}

// Empty when user_folder holds nothing but a link named backup, else what is left as it is.
std::string NotMadeBySetup(const fs::path& user_folder) {
  const std::string left = "left " + OneLine(user_folder.string()) + " as it is: ";
  std::error_code error;
  // Looks at the entry without following it, so a link to a folder is refused too.
  if (!fs::is_directory(fs::symlink_status(user_folder, error)))
    return left + "it is not a folder that scrivonel-setup made";
  // An empty folder raises no complaint here, so RemoveUser has to cope with an absent link.
  for (fs::directory_iterator it(user_folder, error), end; !error && it != end;
       it.increment(error)) {
    if (it->path().filename() != kBackupFolder)
      return left + "it holds " + Quoted(it->path().filename().string()) +
             ", which scrivonel-setup does not make";
    if (!it->is_symlink(error)) return left + "its backup is not a link that scrivonel-setup made";
  }
  // Set when the folder could not be opened or read on; without this test it would pass for an
  // empty one.
  if (error) return CannotText("read", user_folder, error);
  return {};
}

}  // namespace

std::vector<WatchedUser> WatchedUsers(const std::string& palm) {
  std::vector<WatchedUser> users;
  std::error_code error;
  // The limit counts accepted users, not entries seen. A successful increment clears error, so a
  // failed test on one entry does not end the walk.
  for (fs::directory_iterator it(palm, error), end;
       !error && it != end && users.size() < static_cast<std::size_t>(kMaxUsers);
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (!it->is_directory(error) || name.size() >= kUserNameField) continue;
    const fs::path watched = WatchedFolderOf(it->path());
    // The watched folder must leave room for the longest spool name: the joined path has to stay
    // shorter than kPathField.
    if (watched.empty() || watched.filename().string().size() >= kWatchedNameField ||
        (watched / kLongestSpoolName).string().size() >= kPathField) {
      continue;
    }
    // This test follows links, so a backup link to nothing is kept, with folder false.
    users.push_back({name, watched, fs::is_directory(watched, error)});
  }
  return users;
}

int ListWatchedFolders() {
  const std::optional<std::string> palm = HivePalmPath();
  if (!palm)
    return NoPalmFolder("the settings hive names no Palm Desktop folder; run scrivonel-setup");
  std::cout << "Palm Desktop folder: " << OneLine(*palm) << "\n";
  const std::vector<WatchedUser> users = WatchedUsers(*palm);
  for (const WatchedUser& user : users)
    std::cout << "  " << OneLine(user.name) << ": " << OneLine(user.watched.string())
              << (user.folder ? "" : " (not a folder)") << "\n";
  if (users.empty()) std::cout << "  no user folders\n";
  return 0;
}

int RemoveUser(const std::string& name) {
  if (std::string problem = UserNameProblem(name); !problem.empty()) return SetupFailure(problem);
  const std::optional<std::string> palm = HivePalmPath();
  if (!palm)
    return NoPalmFolder("the settings hive names no Palm Desktop folder, so it has no users");
  const fs::path user_folder = fs::path(*palm) / name;
  std::error_code error;
  if (!fs::exists(fs::symlink_status(user_folder, error)))
    return SetupFailure("no user " + Quoted(name) + " in " + OneLine(*palm));
  if (std::string problem = NotMadeBySetup(user_folder); !problem.empty())
    return SetupFailure(problem);
  const fs::path link = user_folder / kBackupFolder;
  const fs::path target = LinkTarget(link);
  // Read before the link goes, since this is the text needed to put it back; target serves only
  // the closing message.
  const fs::path text = fs::read_symlink(link, error);
  if (fs::exists(fs::symlink_status(link, error)) && !fs::remove(link, error))
    return SetupFailure(CannotText("remove", link, error));
  // fs::remove takes only an empty folder, so a file that arrived after the check makes this fail,
  // and the link is restored.
  if (!fs::remove(user_folder, error)) {
    // A code of its own, so that the message below still gives the reason the folder stayed.
    std::error_code relinked;
    if (!text.empty()) fs::create_directory_symlink(text, link, relinked);  // as it was
    return SetupFailure(CannotText("remove", user_folder, error));
  }
  std::cout << "removed user " << Quoted(name) << ": " << OneLine(user_folder.string());
  if (!target.empty()) std::cout << " (its backups in " << OneLine(target.string()) << " are kept)";
  std::cout << "\n";
  return ListWatchedFolders();
}
