/*
 * Brings paths to a comparable form: SameEntry resolves the links in each side's parent folders
 * and puts the unresolved last name back on.
 */
#include "tools/setup_links.h"

#include <system_error>

namespace fs = std::filesystem;

namespace {

fs::path Resolved(const fs::path& path) {
  const fs::path whole = AbsoluteFolder(path);
  std::error_code error;
  const fs::path folder = fs::weakly_canonical(whole.parent_path(), error);
  return error ? whole : folder / whole.filename();
}

}  // namespace

fs::path AbsoluteFolder(const fs::path& folder) {
  fs::path path = fs::absolute(folder).lexically_normal();
  // "/a/b/" has an empty last name and becomes "/a/b"; without this step filename() on the result
  // would be empty. The root stays "/".
  if (!path.has_filename() && path.has_parent_path() && path != path.root_path())
    path = path.parent_path();
  return path;
}

fs::path LinkTarget(const fs::path& link) {
  std::error_code error;
  const fs::path text = fs::read_symlink(link, error);
  if (error) return {};
  return AbsoluteFolder(text.is_absolute() ? text : link.parent_path() / text);
}

bool SameEntry(const fs::path& a, const fs::path& b) { return Resolved(a) == Resolved(b); }
