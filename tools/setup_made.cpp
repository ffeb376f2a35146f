/*
 * Makes folders and links and notes each in steps_ once it has succeeded. A call that fails leaves
 * the steps before it recorded, and TakeBack later walks that list backwards. PointLink serves
 * both directions: Repoint moves a link with it and keeps the old target, and TakeBack uses that
 * target to move the link back.
 */
#include "tools/setup_made.h"

#include <iostream>
#include <system_error>

#include "tools/setup_names.h"

namespace fs = std::filesystem;

namespace {

// The link at link names target from now on, in one step; old_target is what it named.
bool PointLink(const fs::path& target, const fs::path& link, fs::path& old_target,
               std::error_code& error) {
  // Reading first also fails when link is no link, so a real file or folder there is not replaced
  // by the rename below.
  old_target = fs::read_symlink(link, error);
  if (error) return false;
  fs::path fresh = link;
  // Added to the name, not as a new component: "backup" gives "backup.scrivonel-setup" in the same
  // folder, so the rename stays within one file system.
  fresh += ".scrivonel-setup";
  fs::create_directory_symlink(target, fresh, error);
  if (error) return false;
  fs::rename(fresh, link, error);
  if (!error) return true;
  std::error_code ignored;
  fs::remove(fresh, ignored);  // the new link, which this call made
  return false;
}

}  // namespace

std::string CannotText(const char* verb, const fs::path& path, const std::error_code& error) {
  return std::string("cannot ") + verb + " " + OneLine(path.string()) + ": " + error.message();
}

int SetupFailure(const std::string& message) {
  std::cerr << kSetupMessagePrefix << message << "\n";
  return 1;
}

bool MadeInRun::MakeFolders(const fs::path& folder, std::string& problem) {
  std::vector<fs::path> missing;
  std::error_code error;
  fs::path at = folder;
  // symlink_status does not follow links, so a dangling link ends the walk and is reported as in
  // the way. For /a/b/c with only /a there, missing becomes c, b and is made in reverse.
  while (!at.empty() && !fs::exists(fs::symlink_status(at, error))) {
    missing.push_back(at);
    at = at.parent_path();
  }
  // A relative folder of which no part exists ends up here; its first level goes into the current
  // folder.
  if (at.empty()) at = ".";
  if (!fs::is_directory(at, error)) {
    problem = CannotText("make", folder, std::make_error_code(std::errc::not_a_directory)) + " (" +
              OneLine(at.string()) + " is in the way)";
    return false;
  }
  for (auto level = missing.rbegin(); level != missing.rend(); ++level) {
    fs::create_directory(*level, error);
    if (error) {
      problem = CannotText("make", *level, error);
      return false;
    }
    steps_.push_back({Step::Kind::Folder, *level, {}});
  }
  if (!missing.empty()) std::cout << "made " << OneLine(folder.string()) << "\n";
  return true;
}

bool MadeInRun::MakeLink(const fs::path& target, const fs::path& link, std::string& problem) {
  std::error_code error;
  fs::create_directory_symlink(target, link, error);
  if (error) {
    problem = CannotText("link", link, error);
    return false;
  }
  steps_.push_back({Step::Kind::Link, link, {}});
  std::cout << "linked " << OneLine(link.string()) << " to " << OneLine(target.string()) << "\n";
  return true;
}

bool MadeInRun::Repoint(const fs::path& target, const fs::path& link, std::string& problem) {
  std::error_code error;
  fs::path old_target;
  if (!PointLink(target, link, old_target, error)) {
    problem = CannotText("re-point", link, error);
    return false;
  }
  steps_.push_back({Step::Kind::Repointed, link, old_target});
  std::cout << "re-pointed " << OneLine(link.string()) << " from " << OneLine(old_target.string())
            << " to " << OneLine(target.string()) << "\n";
  return true;
}

void MadeInRun::TakeBack() {
  // A folder can be removed only once the link made inside it is gone. remove is not recursive: a
  // folder that has gained other entries stays and is reported.
  for (auto step = steps_.rbegin(); step != steps_.rend(); ++step) {
    std::error_code error;
    fs::path replaced;
    if (step->kind == Step::Kind::Repointed) {
      if (PointLink(step->old_target, step->path, replaced, error))
        std::cout << "pointed " << OneLine(step->path.string()) << " at "
                  << OneLine(step->old_target.string()) << " again\n";
    } else if (fs::remove(step->path, error)) {
      std::cout << "removed " << OneLine(step->path.string()) << " again\n";
    }
    if (error) SetupFailure(CannotText("take back", step->path, error));
  }
  steps_.clear();
}
