// Change notifications over one shared inotify instance, and the poll over them.
//
// A notification watches the folder its path names and, for the path's last component, the
// parent folder, so that it can follow the path: when the name is created, deleted or moved,
// or the folder itself goes away, it looks the path up again and re-arms on what it names now.
// Only these events make it look; the poll itself costs one poll() however many are armed.
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/kernel.h"
#include "platform/kernel_object.h"

namespace platform {

namespace {

constexpr std::uint32_t kEntryChanges = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                        IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB;
constexpr std::uint32_t kNameChanges = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
// Every watch gets the same mask, so a folder watched by several notifications (or as one's
// folder and another's parent) shares one watch without changing what the others see.
constexpr std::uint32_t kWatchMask = kEntryChanges | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
constexpr DWORD kMaximumWaitObjects = 64;
constexpr int kMaxReadsPerPump = 64;  // a writer that never stops cannot hold the poll

enum class Role { Folder, Parent };

struct Notification final : KernelObject {
  explicit Notification(const char* watched);
  ~Notification() override;

  bool Signalled() const { return changes != acknowledged; }

  std::string path;
  std::string parent;  // folder holding the path's last component
  std::string name;    // that component; empty when the path cannot be followed
  int folder_wd = -1;  // -1 while the path names no folder
  int parent_wd = -1;
  // Changes seen, the count when the poll last reported this notification, and the count
  // that FindNextChangeNotification acknowledged: changes after a report stay signalled.
  std::uint64_t changes = 0;
  std::uint64_t reported = 0;
  std::uint64_t acknowledged = 0;
};

struct Watcher {
  Notification* notification;
  Role role;
};

// The one inotify instance, open while any notification exists, and who owns each watch.
class Hub {
 public:
  static Hub& Get() {
    static Hub hub;
    return hub;
  }

  bool Arm(Notification* n);
  void Forget(Notification* n);
  void Pump();
  void RetryLostParents();

 private:
  bool Open();
  void Attach(int wd, Notification* n, Role role) { owners_[wd].push_back({n, role}); }
  void Detach(int wd, Notification* n, Role role);
  void Follow(Notification* n);
  void WatchParent(Notification* n);
  void Dispatch(const inotify_event& event);
  void OnFolderEvent(Notification* n, const inotify_event& event);
  void OnParentEvent(Notification* n, const inotify_event& event);
  void CountLostParents();

  int fd_ = -1;
  std::unordered_map<int, std::vector<Watcher>> owners_;
  std::vector<Notification*> notifications_;
  std::size_t lost_parents_ = 0;  // notifications whose parent folder cannot be watched
};

bool Followable(const Notification& n) { return !n.name.empty(); }

Notification::Notification(const char* watched) : KernelObject(Kind::Notification), path(watched) {
  std::size_t end = path.find_last_not_of('/');
  if (end == std::string::npos) return;
  std::size_t slash = path.rfind('/', end);
  name = path.substr(slash == std::string::npos ? 0 : slash + 1,
                     slash == std::string::npos ? end + 1 : end - slash);
  if (name == "." || name == "..") {
    name.clear();
    return;
  }
  parent = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

Notification::~Notification() { Hub::Get().Forget(this); }

bool Hub::Open() {
  if (fd_ < 0) fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  return fd_ >= 0;
}

bool Hub::Arm(Notification* n) {
  if (!Open()) return false;
  int wd = inotify_add_watch(fd_, n->path.c_str(), kWatchMask);
  if (wd < 0) {
    if (notifications_.empty()) {
      close(fd_);
      fd_ = -1;
    }
    return false;
  }
  notifications_.push_back(n);
  Attach(wd, n, Role::Folder);
  n->folder_wd = wd;
  WatchParent(n);
  CountLostParents();
  return true;
}

void Hub::Forget(Notification* n) {
  auto it = std::find(notifications_.begin(), notifications_.end(), n);
  if (it == notifications_.end()) return;
  notifications_.erase(it);
  if (n->folder_wd >= 0) Detach(n->folder_wd, n, Role::Folder);
  if (n->parent_wd >= 0) Detach(n->parent_wd, n, Role::Parent);
  CountLostParents();
  if (notifications_.empty()) {
    close(fd_);
    fd_ = -1;
    owners_.clear();
  }
}

// Removes one owner of a watch; the kernel's watch goes when nobody owns it any more.
void Hub::Detach(int wd, Notification* n, Role role) {
  auto it = owners_.find(wd);
  if (it == owners_.end()) return;
  auto& list = it->second;
  auto same = [&](const Watcher& w) { return w.notification == n && w.role == role; };
  auto found = std::find_if(list.begin(), list.end(), same);
  if (found != list.end()) list.erase(found);
  if (list.empty()) {
    owners_.erase(it);
    inotify_rm_watch(fd_, wd);
  }
}

// Looks the path up again; a folder other than the one watched counts as a change.
void Hub::Follow(Notification* n) {
  int wd = inotify_add_watch(fd_, n->path.c_str(), kWatchMask);
  if (wd >= 0 && wd == n->folder_wd) return;
  if (n->folder_wd >= 0) Detach(n->folder_wd, n, Role::Folder);
  n->folder_wd = -1;
  if (wd < 0) return;  // names nothing for now: wait for the parent to report the name
  Attach(wd, n, Role::Folder);
  n->folder_wd = wd;
  ++n->changes;
}

void Hub::WatchParent(Notification* n) {
  if (!Followable(*n)) return;
  int wd = inotify_add_watch(fd_, n->parent.c_str(), kWatchMask);
  if (wd >= 0 && wd == n->parent_wd) return;
  if (n->parent_wd >= 0) Detach(n->parent_wd, n, Role::Parent);
  n->parent_wd = wd;
  if (wd >= 0) Attach(wd, n, Role::Parent);
}

void Hub::CountLostParents() {
  lost_parents_ = static_cast<std::size_t>(
      std::count_if(notifications_.begin(), notifications_.end(),
                    [](const Notification* n) { return Followable(*n) && n->parent_wd < 0; }));
}

// A parent folder that went away sends no event when it comes back, so notifications in that
// state (rare) look for it on every poll.
void Hub::RetryLostParents() {
  if (lost_parents_ == 0) return;
  for (Notification* n : notifications_) {
    if (!Followable(*n) || n->parent_wd >= 0) continue;
    WatchParent(n);
    if (n->parent_wd >= 0) Follow(n);
  }
  CountLostParents();
}

// One poll() tells whether anything is pending; only then are the events read and handed out.
void Hub::Pump() {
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
  CountLostParents();
}

void Hub::Dispatch(const inotify_event& event) {
  if (event.mask & IN_Q_OVERFLOW) {
    // Events were lost: every notification may have changed and may have moved.
    for (Notification* n : notifications_) {
      ++n->changes;
      WatchParent(n);
      Follow(n);
    }
    return;
  }
  auto it = owners_.find(event.wd);
  if (it == owners_.end()) return;
  // Handlers change the owner table; act on a copy, and only while the watch is still theirs.
  const std::vector<Watcher> watchers = it->second;
  if (event.mask & IN_IGNORED) owners_.erase(event.wd);  // the kernel dropped the watch
  for (const Watcher& w : watchers) {
    if (w.role == Role::Folder && w.notification->folder_wd == event.wd) {
      OnFolderEvent(w.notification, event);
    } else if (w.role == Role::Parent && w.notification->parent_wd == event.wd) {
      OnParentEvent(w.notification, event);
    }
  }
}

void Hub::OnFolderEvent(Notification* n, const inotify_event& event) {
  if (event.mask & IN_IGNORED) {
    n->folder_wd = -1;
    Follow(n);
  } else if (event.mask & IN_MOVE_SELF) {
    Follow(n);
  } else if (event.len > 0 && (event.mask & kEntryChanges)) {
    ++n->changes;
  }
}

void Hub::OnParentEvent(Notification* n, const inotify_event& event) {
  if (event.mask & IN_IGNORED) {
    n->parent_wd = -1;
    WatchParent(n);
    Follow(n);
  } else if (event.mask & IN_MOVE_SELF) {
    WatchParent(n);
    Follow(n);
  } else if (event.len > 0 && (event.mask & kNameChanges) && n->name == event.name) {
    Follow(n);
  }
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
  if (!Hub::Get().Arm(n)) {
    delete n;
    return INVALID_HANDLE_VALUE;
  }
  return n;
}

BOOL FindNextChangeNotification(HANDLE notification) {
  Notification* n = AsNotification(notification);
  if (n == nullptr) return FALSE;
  Hub::Get().Pump();
  n->acknowledged = n->reported;
  return TRUE;
}

BOOL FindCloseChangeNotification(HANDLE notification) {
  if (AsNotification(notification) == nullptr) return FALSE;
  delete notification;
  return TRUE;
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL wait_all, DWORD timeout) {
  if (count == 0 || count > kMaximumWaitObjects || handles == nullptr || wait_all ||
      timeout != 0) {
    return WAIT_FAILED;
  }
  Hub& hub = Hub::Get();
  hub.Pump();
  hub.RetryLostParents();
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
