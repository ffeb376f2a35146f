#include "tools/setup_palm.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/registry.h"
#include "settings/registry_values.h"

namespace fs = std::filesystem;

namespace {

// The spooler's fields: a user name, the Palm Desktop path and every spool path, terminators
// included. A user whose names do not fit is skipped by the spooler, so setup refuses it.
constexpr std::size_t kUserNameField = 50;
constexpr std::size_t kWatchedNameField = 200;
constexpr std::size_t kPathField = 512;
constexpr const char* kWatched = "backup";
constexpr const char* kLongestSpoolName = "Scrivonel_Spool_File.pdb";
constexpr int kMaxUsers = 50;

// The keys the spooler reads Path from, in its order; setup writes the first.
constexpr std::pair<const char*, const char*> kPalmKeys[] = {{"U.S. Robotics", "Pilot Desktop"},
                                                             {"3Com", "Palm Desktop"}};

struct Source {
  std::string user;
  fs::path target;  // what the user's backup link names
};

int Fail(const std::string& message) {
  std::cerr << "scrivonel-setup: " << message << "\n";
  return 1;
}

// Path as the spooler reads it: the first key whose value fits its field with a terminator.
std::optional<std::string> HivePalmPath() {
  for (const auto& [vendor, product] : kPalmKeys) {
    char value[kPathField] = {};
    if (ReadRegistryValue("Software", vendor, product, "Core", "Path", value, sizeof value) == 0 &&
        std::memchr(value, '\0', sizeof value) != nullptr) {
      return std::string(value);
    }
  }
  return std::nullopt;
}

bool WriteHivePalmPath(const std::string& palm) {
  const std::string key =
      std::string("Software\\") + kPalmKeys[0].first + "\\" + kPalmKeys[0].second + "\\Core";
  platform::HKEY core = nullptr;
  platform::DWORD disposition = 0;
  if (platform::RegCreateKeyExA(platform::HKEY_CURRENT_USER, key.c_str(), 0, "",
                                platform::REG_OPTION_NON_VOLATILE, platform::KEY_ALL_ACCESS,
                                nullptr, &core, &disposition) != platform::ERROR_SUCCESS) {
    return false;
  }
  const auto status = platform::RegSetValueExA(
      core, "Path", 0, platform::REG_SZ, reinterpret_cast<const platform::BYTE*>(palm.c_str()),
      static_cast<platform::DWORD>(palm.size() + 1));
  platform::RegCloseKey(core);
  return status == platform::ERROR_SUCCESS;
}

std::string LoginName() {
  if (const passwd* entry = ::getpwuid(::geteuid())) return entry->pw_name;
  const char* user = std::getenv("USER");
  return user ? user : "";
}

// The folder made absolute without following links, so that a link re-pointed later (as
// J-Pilot re-points its backup at every full backup) is followed by the spooler.
fs::path AbsoluteFolder(const fs::path& folder) {
  fs::path path = fs::absolute(folder).lexically_normal();
  if (!path.has_filename() && path.has_parent_path() && path != path.root_path())
    path = path.parent_path();
  return path;
}

// Empty when name can be a user folder the spooler watches, else why not.
std::string CheckUserName(const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
    return "user name '" + name + "' would not be a folder inside the Palm Desktop folder";
  if (name.size() >= kUserNameField)
    return "user name '" + name + "' is longer than the spooler's " +
           std::to_string(kUserNameField - 1) + " bytes";
  return {};
}

// The backup folders to link: J-Pilot's when it has one, then those named. Empty error text
// when every one can be used.
std::string GatherSources(const SetupOptions& options, std::vector<Source>& sources) {
  std::error_code error;
  const fs::path jpilot = JPilotBackup();
  if (!jpilot.empty() && fs::is_directory(jpilot, error)) {
    sources.push_back({options.jpilot_user.empty() ? LoginName() : options.jpilot_user, jpilot});
  } else if (!options.jpilot_user.empty()) {
    return "no J-Pilot backup folder at " + jpilot.string();
  }
  for (const SetupFolder& folder : options.folders) {
    const fs::path target = AbsoluteFolder(folder.path);
    if (!fs::is_directory(target, error)) return folder.path + " is not a folder";
    const std::string user = folder.user.empty() ? target.filename().string() : folder.user;
    sources.push_back({user, target});
  }
  for (std::size_t i = 0; i < sources.size(); ++i) {
    if (std::string problem = CheckUserName(sources[i].user); !problem.empty()) return problem;
    for (std::size_t j = 0; j < i; ++j) {
      if (sources[j].user == sources[i].user && sources[j].target != sources[i].target)
        return "two backup folders for user '" + sources[i].user +
               "': " + sources[j].target.string() + " and " + sources[i].target.string();
    }
  }
  if (sources.size() > static_cast<std::size_t>(kMaxUsers))
    return "more than " + std::to_string(kMaxUsers) + " users; the spooler watches fifty";
  return {};
}

// The Palm Desktop folder: the one the hive names, else the default. Empty error text when it
// can be used.
std::string ChoosePalmFolder(const std::string& default_palm, std::string& palm, bool& in_hive) {
  const std::optional<std::string> named = HivePalmPath();
  in_hive = named.has_value();
  palm = named ? *named : default_palm;
  if (!in_hive && (palm.empty() || palm.front() != '/'))
    return "no home folder for the Palm Desktop folder " + palm;
  if (palm.empty() || palm.front() != '/')
    return "the hive's Path '" + palm + "' is not an absolute folder name; correct or remove it";
  std::error_code error;
  if (fs::exists(palm, error) && !fs::is_directory(palm, error))
    return "the Palm Desktop folder " + palm + " is not a folder";
  return {};
}

std::string CheckPathsFit(const std::string& palm, const std::vector<Source>& sources) {
  for (const Source& source : sources) {
    const fs::path spool = fs::path(palm) / source.user / kWatched / kLongestSpoolName;
    if (spool.string().size() >= kPathField)
      return "the spool file path " + spool.string() + " is longer than the spooler's " +
             std::to_string(kPathField - 1) + " bytes";
  }
  return {};
}

// Makes folder unless it is there; false (reported) when something else is in its place.
bool MakeFolder(const fs::path& folder, bool& changed) {
  std::error_code error;
  if (fs::is_directory(folder, error)) return true;
  if (fs::exists(fs::symlink_status(folder, error))) {
    Fail("left " + folder.string() + " as it is: it is not a folder");
    return false;
  }
  if (!fs::create_directories(folder, error)) {
    Fail("cannot make " + folder.string() + ": " + error.message());
    return false;
  }
  std::cout << "made " << folder.string() << "\n";
  changed = true;
  return true;
}

// Links the user's backup folder; false (reported) when something else is in its place.
bool LinkBackup(const std::string& palm, const Source& source, bool& changed) {
  const fs::path user_folder = fs::path(palm) / source.user;
  if (!MakeFolder(user_folder, changed)) return false;
  const fs::path link = user_folder / kWatched;
  std::error_code error;
  const fs::file_status status = fs::symlink_status(link, error);
  if (fs::is_symlink(status) && fs::read_symlink(link, error) == source.target) return true;
  if (fs::exists(status)) {
    Fail("left " + link.string() + " as it is: it is not a link to " + source.target.string());
    return false;
  }
  fs::create_directory_symlink(source.target, link, error);
  if (error) {
    Fail("cannot link " + link.string() + ": " + error.message());
    return false;
  }
  std::cout << "linked " << link.string() << " to " << source.target.string() << "\n";
  changed = true;
  return true;
}

// The folder the spooler watches in a user folder: "backup", else the first subfolder in
// directory order that holds Saved_Preferences.PRC; empty when neither.
fs::path WatchedFolderOf(const fs::path& user_folder) {
  std::error_code error;
  if (fs::exists(fs::symlink_status(user_folder / kWatched, error))) return user_folder / kWatched;
  for (fs::directory_iterator it(user_folder, error), end; !error && it != end;
       it.increment(error)) {
    if (it->is_directory(error) && fs::exists(it->path() / "Saved_Preferences.PRC", error))
      return it->path();
  }
  return {};
}

}  // namespace

fs::path JPilotBackup() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return {};
  return AbsoluteFolder(fs::path(home) / ".jpilot" / "backup");
}

int SetUpPalmFolder(const SetupOptions& options, const std::string& default_palm) {
  std::vector<Source> sources;
  if (std::string problem = GatherSources(options, sources); !problem.empty()) return Fail(problem);
  if (sources.empty())
    return Fail("no HotSync backup folder found: J-Pilot has none at " + JPilotBackup().string() +
                "; name your pilot-xfer backup folders on the command line");
  std::string palm;
  bool in_hive = false;
  if (std::string problem = ChoosePalmFolder(default_palm, palm, in_hive); !problem.empty())
    return Fail(problem);
  if (std::string problem = CheckPathsFit(palm, sources); !problem.empty()) return Fail(problem);

  bool changed = false;
  if (!MakeFolder(palm, changed)) return 1;
  bool all_done = true;
  for (const Source& source : sources) all_done = LinkBackup(palm, source, changed) && all_done;
  if (!in_hive) {
    if (!WriteHivePalmPath(palm)) return Fail("cannot write Path into the settings hive");
    std::cout << "wrote Path " << palm << " into the settings hive\n";
    changed = true;
  }
  if (!changed) std::cout << "nothing to change\n";
  return std::max(ListWatchedFolders(), all_done ? 0 : 1);
}

int ListWatchedFolders() {
  const std::optional<std::string> palm = HivePalmPath();
  if (!palm) return Fail("the settings hive names no Palm Desktop folder; run scrivonel-setup");
  std::cout << "Palm Desktop folder: " << *palm << "\n";
  std::error_code error;
  int users = 0;
  for (fs::directory_iterator it(*palm, error), end; !error && it != end && users < kMaxUsers;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (!it->is_directory(error) || name.size() >= kUserNameField) continue;
    const fs::path watched = WatchedFolderOf(it->path());
    if (watched.empty() || watched.filename().string().size() >= kWatchedNameField ||
        (watched / kLongestSpoolName).string().size() >= kPathField) {
      continue;
    }
    const bool folder = fs::is_directory(watched, error);
    std::cout << "  " << name << ": " << watched.string() << (folder ? "" : " (not a folder)")
              << "\n";
    ++users;
  }
  if (users == 0) std::cout << "  no user folders\n";
  return 0;
}
