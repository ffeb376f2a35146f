// Where a path leads, for telling whether a backup link already names a user's backups.
#pragma once

#include <filesystem>

// folder made absolute without following links and without a trailing '/', so that a link
// re-pointed later (as J-Pilot re-points its backup at every full backup) is followed.
std::filesystem::path AbsoluteFolder(const std::filesystem::path& folder);

// The entry that link's text names: a relative text taken from the link's folder.
std::filesystem::path LinkTarget(const std::filesystem::path& link);

// Whether a and b lead to the same entry: the same last name in the same folder, once every
// link in the folders above it is resolved. The last name itself is not followed: a link to
// J-Pilot's backup link is not the same as one to the dated folder it names today, since only
// the first follows J-Pilot's next full backup.
bool SameEntry(const std::filesystem::path& a, const std::filesystem::path& b);
