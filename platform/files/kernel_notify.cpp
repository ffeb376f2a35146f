// Change notifications over one shared inotify instance, and the poll over them.
//
// A notification watches the folder its path names. To follow the path it also watches, for
// every name on the way whose change can make the path name another folder, the folder that
// holds that name: each symbolic link met while resolving the path (J-Pilot's `backup` link,
// and a user's link to it), the last name, and, while the path names nothing, the first name
// that is missing. When one of those names is created, deleted or moved, or a folder holding
// one goes away, it resolves the path again and re-arms on what it names now. Only these events
// make it look; the poll itself costs one poll() however many are armed.
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/files.h"
#include "platform/files/kernel_object.h"

namespace platform {

namespace {

constexpr std::uint32_t kEntryChanges =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB;
constexpr std::uint32_t kNameChanges = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
// Every watch gets the same mask, so a folder watched by several notifications (or as one's
// folder and another's way) shares one watch without changing what the others see. Every path
// watched is already resolved, so a link in its place is not followed.
constexpr std::uint32_t kWatchMask =
    kEntryChanges | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;
constexpr DWORD kMaximumWaitObjects = 64;
constexpr int kMaxReadsPerPump = 64;  // a writer that never stops cannot hold the poll
constexpr int kMaxLinks = 40;         // as many as the kernel follows in one lookup; ends loops

// A name on the way to the folder, and the watch on the folder that holds it.
struct WatchedName {
  int wd;
  std::string name;
};

struct Notification final : KernelObject {
  explicit Notification(const char* watched);
  ~Notification() override;

  bool Signalled() const { return changes != acknowledged; }

  std::string path;    // absolute; empty when the current folder is unknown
  int folder_wd = -1;  // -1 while the path names no folder
  std::vector<WatchedName> way;
  bool lost = false;  // a folder on the way could not be watched: looked at on every poll
  // Changes seen, the count when the poll last reported this notification, and the count
  // that FindNextChangeNotification acknowledged: changes after a report stay signalled.
  std::uint64_t changes = 0;
  std::uint64_t reported = 0;
  std::uint64_t acknowledged = 0;
};

// What resolving a notification's path found.
struct Resolution {
  int folder_wd = -1;
  std::vector<WatchedName> way;
  bool lost = false;
};

enum class EntryKind { Folder, Link, Missing, Other };

// The one inotify instance, open while any notification exists, and who holds each watch.
class InotifyWatches {
 public:
  static InotifyWatches& Get() {
    static InotifyWatches watches;
    return watches;
  }

  bool Arm(Notification* n);
  void Forget(Notification* n);
  void Pump();
  void RetryLost();

 private:
  bool Open();
  void CloseWhenUnused();
  Resolution Resolve(const std::string& path);
  void WatchName(const std::string& folder, const std::string& name, Resolution* found);
  bool Reresolve(Notification* n);
  void Follow(Notification* n) {
    if (Reresolve(n)) ++n->changes;
  }
  void Hold(int wd, Notification* n) { holders_[wd].push_back(n); }
  void Release(int wd, Notification* n);
  void ReleaseAll(Notification* n);
  void Dispatch(const inotify_event& event);
  void OnEvent(Notification* n, const inotify_event& event);
  void CountLost();

  int fd_ = -1;
  std::unordered_map<int, std::vector<Notification*>> holders_;  // each holder once per watch
  std::vector<Notification*> notifications_;
  std::size_t lost_ = 0;
};

std::string AbsolutePath(const char* watched) {
  if (watched[0] == '/') return watched;
  char* cwd = getcwd(nullptr, 0);
  if (cwd == nullptr) return "";
  std::string path = std::string(cwd) + '/' + watched;
  std::free(cwd);
  return path;
}

// The components of a path, without empty and "." ones.
std::deque<std::string> Components(const std::string& path) {
  std::deque<std::string> parts;
  std::size_t begin = 0;
  while (begin <= path.size()) {
    std::size_t end = path.find('/', begin);
    if (end == std::string::npos) end = path.size();
    if (end > begin && path.compare(begin, end - begin, ".") != 0) {
      parts.push_back(path.substr(begin, end - begin));
    }
    begin = end + 1;
  }
  return parts;
}

std::string Join(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

// Folder paths here hold no links, so ".." is the folder above by text alone.
std::string Parent(const std::string& folder) {
  const std::size_t slash = folder.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : folder.substr(0, slash);
}

EntryKind EntryKindOf(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0)
    return errno == EACCES ? EntryKind::Other : EntryKind::Missing;
  if (S_ISDIR(info.st_mode)) return EntryKind::Folder;
  return S_ISLNK(info.st_mode) ? EntryKind::Link : EntryKind::Other;
}

bool ReadLink(const std::string& path, std::string* target) {
  char buffer[PATH_MAX];
  const ssize_t length = readlink(path.c_str(), buffer, sizeof buffer);
  if (length <= 0 || length >= static_cast<ssize_t>(sizeof buffer)) return false;
  target->assign(buffer, static_cast<std::size_t>(length));
  return true;
}

// The watches a notification holds, each once.
std::vector<int> HeldWatches(const Notification& n) {
  std::vector<int> held;
  if (n.folder_wd >= 0) held.push_back(n.folder_wd);
  for (const WatchedName& w : n.way) held.push_back(w.wd);
  std::sort(held.begin(), held.end());
  held.erase(std::unique(held.begin(), held.end()), held.end());
  return held;
}

bool Contains(const std::vector<int>& list, int wd) {
  return std::binary_search(list.begin(), list.end(), wd);
}

// True when the event changes a name on the notification's way or moves a folder holding one.
bool ChangesTheWay(const Notification& n, const inotify_event& event) {
  for (const WatchedName& w : n.way) {
    if (w.wd != event.wd) continue;
    if (event.mask & IN_MOVE_SELF) return true;
    if (event.len > 0 && (event.mask & kNameChanges) && w.name == event.name) return true;
  }
  return false;
}

Notification::Notification(const char* watched)
    : KernelObject(Kind::Notification), path(AbsolutePath(watched)) {}

Notification::~Notification() { InotifyWatches::Get().Forget(this); }

bool InotifyWatches::Open() {
  if (fd_ < 0) fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  return fd_ >= 0;
}

void InotifyWatches::CloseWhenUnused() {
  if (!notifications_.empty() || fd_ < 0) return;
  close(fd_);
  fd_ = -1;
  holders_.clear();
}

bool InotifyWatches::Arm(Notification* n) {
  if (n->path.empty() || !Open()) return false;
  Reresolve(n);
  if (n->folder_wd < 0) {
    ReleaseAll(n);
    CloseWhenUnused();
    return false;
  }
  notifications_.push_back(n);
  CountLost();
  return true;
}

void InotifyWatches::Forget(Notification* n) {
  auto it = std::find(notifications_.begin(), notifications_.end(), n);
  if (it == notifications_.end()) return;
  notifications_.erase(it);
  ReleaseAll(n);
  CountLost();
  CloseWhenUnused();
}

// Removes one holder of a watch; the kernel's watch goes when nobody holds it any more.
void InotifyWatches::Release(int wd, Notification* n) {
  auto it = holders_.find(wd);
  if (it == holders_.end()) return;
  auto& list = it->second;
  list.erase(std::remove(list.begin(), list.end(), n), list.end());
  if (list.empty()) {
    holders_.erase(it);
    inotify_rm_watch(fd_, wd);
  }
}

void InotifyWatches::ReleaseAll(Notification* n) {
  for (int wd : HeldWatches(*n)) Release(wd, n);
  n->folder_wd = -1;
  n->way.clear();
}

// Watches the folder for the name, then looks at the name again: a change after the look is
// reported, so the look made last is the one that counts.
void InotifyWatches::WatchName(const std::string& folder, const std::string& name,
                               Resolution* found) {
  const int wd = inotify_add_watch(fd_, folder.c_str(), kWatchMask);
  if (wd < 0) {
    found->lost = true;
    return;
  }
  auto same = [&](const WatchedName& w) { return w.wd == wd && w.name == name; };
  if (std::none_of(found->way.begin(), found->way.end(), same)) found->way.push_back({wd, name});
}

// Resolves the path one name at a time, links by hand, and watches what can change it.
Resolution InotifyWatches::Resolve(const std::string& path) {
  Resolution found;
  std::deque<std::string> names = Components(path);
  std::string folder = "/";
  int links = 0;
  while (!names.empty()) {
    const std::string name = std::move(names.front());
    names.pop_front();
    if (name == "..") {
      folder = Parent(folder);
      continue;
    }
    const std::string entry = Join(folder, name);
    EntryKind kind = EntryKindOf(entry);
    if (kind != EntryKind::Folder || names.empty()) {
      WatchName(folder, name, &found);
      kind = EntryKindOf(entry);
    }
    std::string target;
    if (kind == EntryKind::Link) {
      if (++links > kMaxLinks || !ReadLink(entry, &target)) return found;
      // A char, not "/": GCC 12 takes the literal's inlined copy for an overlapping one.
      if (target[0] == '/') folder = '/';
      std::deque<std::string> spliced = Components(target);
      names.insert(names.begin(), spliced.begin(), spliced.end());
      continue;
    }
    if (kind != EntryKind::Folder) return found;  // names nothing for now
    folder = entry;
  }
  found.folder_wd = inotify_add_watch(fd_, folder.c_str(), kWatchMask);
  return found;
}

// Resolves the path again and holds the watches it needs now; true when it names another
// folder than before.
bool InotifyWatches::Reresolve(Notification* n) {
  Resolution found = Resolve(n->path);
  const std::vector<int> before = HeldWatches(*n);
  const int old_folder = n->folder_wd;
  n->folder_wd = found.folder_wd;
  n->way = std::move(found.way);
  n->lost = found.lost;
  const std::vector<int> after = HeldWatches(*n);
  for (int wd : after) {
    if (!Contains(before, wd)) Hold(wd, n);
  }
  for (int wd : before) {
    if (!Contains(after, wd)) Release(wd, n);
  }
  return n->folder_wd >= 0 && n->folder_wd != old_folder;
}

void InotifyWatches::CountLost() {
  lost_ = static_cast<std::size_t>(std::count_if(notifications_.begin(), notifications_.end(),
                                                 [](const Notification* n) { return n->lost; }));
}

// A folder on the way that could not be watched sends no event, so notifications in that state
// (rare) look again on every poll.
void InotifyWatches::RetryLost() {
  if (lost_ == 0) return;
  for (Notification* n : notifications_) {
    if (n->lost) Follow(n);
  }
  CountLost();
}

// One poll() tells whether anything is pending; only then are the events read and handed out.
void InotifyWatches::Pump() {
  if (fd_ < 0) return;
  pollfd pending{fd_, POLLIN, 0};
  if (poll(&pending, 1, 0) <= 0 || (pending.revents & POLLIN) == 0) return;
  alignas(inotify_event) char buffer[16384];
  for (int reads = 0; reads < kMaxReadsPerPump; ++reads) {
    ssize_t got = read(fd_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      Dispatch(*event);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  CountLost();
}

void InotifyWatches::Dispatch(const inotify_event& event) {
  if (event.mask & IN_Q_OVERFLOW) {
    // Events were lost: every notification may have changed and may have moved.
    for (Notification* n : notifications_) {
      ++n->changes;
      Follow(n);
    }
    return;
  }
  auto it = holders_.find(event.wd);
  if (it == holders_.end()) return;
  // Handlers change the holder table; act on a copy, and only while the watch is still held.
  const std::vector<Notification*> holders = it->second;
  if (event.mask & IN_IGNORED) {
    // The kernel dropped the watch: nobody holds it any more.
    holders_.erase(it);
    for (Notification* n : holders) {
      if (n->folder_wd == event.wd) n->folder_wd = -1;
      std::erase_if(n->way, [&](const WatchedName& w) { return w.wd == event.wd; });
      Follow(n);
    }
    return;
  }
  for (Notification* n : holders) {
    if (Contains(HeldWatches(*n), event.wd)) OnEvent(n, event);
  }
}

void InotifyWatches::OnEvent(Notification* n, const inotify_event& event) {
  const bool in_folder = n->folder_wd == event.wd;
  if (in_folder && event.len > 0 && (event.mask & kEntryChanges)) ++n->changes;
  if ((in_folder && (event.mask & IN_MOVE_SELF)) || ChangesTheWay(*n, event)) Follow(n);
}

Notification* AsNotification(HANDLE handle) {
  return IsKernelObject(handle, KernelObject::Kind::Notification)
             ? static_cast<Notification*>(handle)
             : nullptr;
}

}  // namespace

// The watch covers names and writes in the folder whatever the filter; subtrees are not watched.
HANDLE FindFirstChangeNotificationA(const char* path, BOOL watch_subtree, DWORD filter) {
  if (path == nullptr || path[0] == '\0' || watch_subtree || filter == 0) {
    return INVALID_HANDLE_VALUE;
  }
  auto* n = new Notification(path);
  if (!InotifyWatches::Get().Arm(n)) {
    delete n;
    return INVALID_HANDLE_VALUE;
  }
  return n;
}

BOOL FindNextChangeNotification(HANDLE notification) {
  Notification* n = AsNotification(notification);
  if (n == nullptr) return FALSE;
  InotifyWatches::Get().Pump();
  n->acknowledged = n->reported;
  return TRUE;
}

BOOL FindCloseChangeNotification(HANDLE notification) {
  if (AsNotification(notification) == nullptr) return FALSE;
  delete notification;
  return TRUE;
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL wait_all, DWORD timeout) {
  if (count == 0 || count > kMaximumWaitObjects || handles == nullptr || wait_all || timeout != 0) {
    return WAIT_FAILED;
  }
  InotifyWatches& hub = InotifyWatches::Get();
  hub.Pump();
  hub.RetryLost();
  for (DWORD i = 0; i < count; ++i) {
    Notification* n = AsNotification(handles[i]);
    if (n != nullptr && n->Signalled()) {
      n->reported = n->changes;
      return WAIT_OBJECT_0 + i;
    }
  }
  return WAIT_TIMEOUT;
}

}  // namespace platform
