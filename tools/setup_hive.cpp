/*
 * Reads and writes the Path value in the current user's settings hive. Reading tries the keys of
 * kPalmKeys in order, while writing goes to the first of them, so a value written here is the
 * first one looked for later. Failures come back as one line of text that names the hive.
 */
#include "tools/setup_hive.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/files.h"
#include "platform/registry.h"
#include "settings/registry_values.h"
#include "tools/setup_made.h"
#include "tools/setup_names.h"
#include "tools/setup_xdg.h"

namespace fs = std::filesystem;

namespace {

// The keys the spooler reads Path from, in its order; setup writes the first.
constexpr std::pair<const char*, const char*> kPalmKeys[] = {{"U.S. Robotics", "Pilot Desktop"},
                                                             {"3Com", "Palm Desktop"}};

bool SetPath(const std::string& palm) {
  const std::string key =
      std::string("Software\\") + kPalmKeys[0].first + "\\" + kPalmKeys[0].second + "\\Core";
  platform::HKEY core = nullptr;
  platform::DWORD disposition = 0;
  if (platform::RegCreateKeyExA(platform::HKEY_CURRENT_USER, key.c_str(), 0, "",
                                platform::REG_OPTION_NON_VOLATILE, platform::KEY_ALL_ACCESS,
                                nullptr, &core, &disposition) != platform::ERROR_SUCCESS) {
    return false;
  }
  // The size counts the terminating null, as REG_SZ data should.
  const auto status = platform::RegSetValueExA(
      core, "Path", 0, platform::REG_SZ, reinterpret_cast<const platform::BYTE*>(palm.c_str()),
      static_cast<platform::DWORD>(palm.size() + 1));
  // The key is closed whether or not the value was set; the result is kept in status until then.
  platform::RegCloseKey(core);
  return status == platform::ERROR_SUCCESS;
}

// Why the hive's file refused the write: what is at its place, else the last system error.
std::string WriteFailure(const fs::path& file, int error_number) {
  // The error code only keeps status from throwing. A missing file fails both checks below and
  // falls through to the system error.
  std::error_code error;
  const fs::file_status status = fs::status(file, error);
  if (fs::is_directory(status)) return std::strerror(EISDIR);
  if (fs::exists(status) && !fs::is_regular_file(status))
    return "not a plain file, which the hive must be";
  if (error_number != 0) return std::strerror(error_number);
  return "it cannot be read whole (too large?), so it is not rewritten";
}

}  // namespace

std::optional<std::string> HivePalmPath() {
  for (const auto& [vendor, product] : kPalmKeys) {
    char value[kPathField] = {};
    // A value that fills the buffer without a null is passed over like a missing one, because
    // building a string from it would read past the end. The next key is then tried.
    if (ReadRegistryValue("Software", vendor, product, "Core", "Path", value, sizeof value) == 0 &&
        std::memchr(value, '\0', sizeof value) != nullptr) {
      return std::string(value);
    }
  }
  return std::nullopt;
}

std::string WriteHivePalmPath(const std::string& palm, MadeInRun& made) {
  const UserFolderPath hive = HivePath();
  if (hive.path.empty()) return hive.problem;
  const std::string cannot =
      "cannot write Path into the settings hive " + OneLine(hive.path.string());
  // Links are followed first, so that the folders made below are those of the real file and not of
  // a link to it.
  const fs::path file = platform::LinkChainEnd(hive.path.string());
  if (file.empty()) return cannot + ": " + std::strerror(ELOOP);
  std::string problem;
  if (!made.MakeFolders(file.parent_path(), problem)) return cannot + ": " + problem;
  // Cleared so that WriteFailure does not report an error left by an earlier call; 0 afterwards
  // means that no system call gave a reason.
  errno = 0;
  if (!SetPath(palm)) return cannot + ": " + WriteFailure(file, errno);
  return {};
}
