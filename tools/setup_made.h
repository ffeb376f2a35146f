// What one run of scrivonel-setup makes in the file system, kept so that a run that fails can
// take it all back: folders, links, and links it pointed elsewhere. Every failure is one
// message naming the path and the reason (the system's own text for the error).
#pragma once

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

class MadeInRun {
 public:
  // Makes folder and the folders above it that are missing, each recorded; false (with
  // problem set) when one cannot be made or something that is no folder is in the way.
  bool MakeFolders(const std::filesystem::path& folder, std::string& problem);

  // A link to target at link, where nothing is; recorded.
  bool MakeLink(const std::filesystem::path& target, const std::filesystem::path& link,
                std::string& problem);

  // Points the link at link to target in one step (a new link renamed over it); recorded with
  // what it named before.
  bool Repoint(const std::filesystem::path& target, const std::filesystem::path& link,
               std::string& problem);

  // Whether anything is recorded.
  bool Any() const { return !steps_.empty(); }

  // Takes back everything recorded, newest first, and forgets it. Each step is tried once; a
  // step that fails is reported on standard error and the others go on.
  void TakeBack();

 private:
  struct Step {
    enum class Kind { Folder, Link, Repointed } kind;
    std::filesystem::path path;
    std::filesystem::path old_target;  // of Repointed
  };
  std::vector<Step> steps_;
};

// "cannot VERB PATH: REASON".
std::string CannotText(const char* verb, const std::filesystem::path& path,
                       const std::error_code& error);

// What every line of set-up's on standard error begins with.
inline constexpr char kSetupMessagePrefix[] = "scrivonel-setup: ";

// Writes message on standard error as one of set-up's lines; returns exit status 1.
int SetupFailure(const std::string& message);
