// Files, directory searches, change notifications, the trash, file identities, streams,
// paths, waits and the command line, as the system asks for them, and whole-file writes for
// the hive's saves and the tools' outputs. Paths are joined with '/'.
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <string_view>

#include "platform/types.h"

namespace platform {

inline const HANDLE INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(~std::uintptr_t{0});

constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD MAX_PATH = 260;

struct WIN32_FIND_DATAA {
  DWORD dwFileAttributes = 0;
  char cFileName[MAX_PATH] = {};
};

// "DIR/*" lists DIR (entries "." and ".." included, as the file system has them); any other
// path finds that one entry, file or folder, if it exists. INVALID_HANDLE_VALUE when nothing
// is found or the folder cannot be searched. The directory bit follows symbolic links.
HANDLE FindFirstFileA(const char* path, WIN32_FIND_DATAA* data);
BOOL FindNextFileA(HANDLE search, WIN32_FIND_DATAA* data);
BOOL FindClose(HANDLE search);

// Change notifications on one folder (inotify, IN_ONLYDIR: arming on a plain file fails, as on
// a path that names nothing or ends in a loop of links). The notification follows the folder's
// path, through every symbolic link on it: when a link on the way is re-pointed or replaced, a
// folder on the way is moved, or the folder goes away and comes back, so that the path names
// another folder, it re-arms on what the path names now and counts as signalled (once).
constexpr DWORD FILE_NOTIFY_CHANGE_FILE_NAME = 0x1;
constexpr DWORD FILE_NOTIFY_CHANGE_LAST_WRITE = 0x10;
HANDLE FindFirstChangeNotificationA(const char* path, BOOL watch_subtree, DWORD filter);
BOOL FindNextChangeNotification(HANDLE notification);  // drains what is pending
BOOL FindCloseChangeNotification(HANDLE notification);

constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_ABANDONED_0 = 0x80;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
// Asks every notification (INVALID_HANDLE_VALUE slots never signal); reports the lowest
// signalled index. Only a time-out of 0 is supported. WAIT_FAILED for a count of 0.
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL wait_all, DWORD timeout);

constexpr DWORD GENERIC_READ = 0x80000000;
constexpr DWORD FILE_SHARE_READ = 0x1;
constexpr DWORD OPEN_EXISTING = 3;
// Opens an existing file for reading. A share mode of 0 or FILE_SHARE_READ both fail while
// another process holds the file open for writing (a read lease is taken and released at once;
// where leases are not supported or not permitted the open counts as done). Before the first
// lease, SIGIO (which a writer breaking the lease sends) is ignored unless it has a handler.
HANDLE CreateFileA(const char* path, DWORD access, DWORD share_mode, void* security, DWORD creation,
                   DWORD flags, HANDLE template_file);

struct FILETIME {
  DWORD dwLowDateTime = 0;
  DWORD dwHighDateTime = 0;
};
// Times as 100 ns units since 1601-01-01; the last-write time is the modification time.
BOOL GetFileTime(HANDLE file, FILETIME* creation, FILETIME* access, FILETIME* last_write);
BOOL CloseHandle(HANDLE object);
BOOL DeleteFileA(const char* path);

// An addition of the platform: moves a file to the desktop's Trash (freedesktop.org's Trash
// layout). A file on the home trash's file system goes to the home trash
// ($XDG_DATA_HOME/Trash, ~/.local/share/Trash when that is unset or relative); any other to the
// trash at the top of its own file system ($topdir/.Trash/UID when $topdir/.Trash is a sticky
// folder and no link, else $topdir/.Trash-UID, made with mode 0700). The entry's .trashinfo
// (its path, relative to $topdir there, and the local time) is written first, so that a name
// already in the trash gets ".2", ".3"...; then the file is renamed into files/, never copied.
// FALSE, with the file where it was, when neither trash takes it.
BOOL MoveFileToTrashA(const char* path);

// Which file is meant: its device and inode. Every path that reaches one file (through symbolic
// or hard links, or spelled another way) gives the same identity.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};
// FALSE when the handle is no open file.
BOOL GetFileIdentity(HANDLE file, FileIdentity* identity);
// The file the path names, symbolic links followed; FALSE when it names nothing.
BOOL GetPathIdentity(const char* path, FileIdentity* identity);

// Opens a regular file for binary reading, without blocking; null for anything else at the
// path (a folder, a FIFO, a device, a socket) and for a file that does not open. The stream
// reads the file as far as its size at the open: bytes added later lie past its end. Seeks to
// any offset from 0 on succeed and report that offset; reads past the end find the end.
std::unique_ptr<std::istream> OpenFileStream(const char* path);

// Absolute, lexically normalised (no symbolic links resolved). Returns the length written
// without the terminator, or the size needed (terminator included) when the buffer is too
// small, 0 on failure.
DWORD GetFullPathNameA(const char* name, DWORD buffer_size, char* buffer, char** file_part);

// The program's arguments, its own path first, joined by single blanks.
const char* GetCommandLineA();
// How many characters of that text are the program's own path; its arguments begin after them
// and the blank that follows.
DWORD GetProgramPathLength();

// Blocks the thread; no messages are handled meanwhile.
void Sleep(DWORD milliseconds);

// Whether the process has room to map megabytes more of address space now (under a limit such
// as `ulimit -v`); the room is given back at once.
BOOL HasAddressRoom(DWORD megabytes);

// --- Whole files, written so that nobody finds them half written; a failed write is reported
// and leaves no part of itself behind ---

class Fd;

// A file written as it is made, so that nobody finds it half written. The bytes go into a file
// beside the end of path's chain of symbolic links, which Commit flushes to disk and renames
// over it (the links stay links, a replaced file keeps its mode, a new one gets
// new_file_mode; the folder must exist). Left uncommitted, or failing, it leaves nothing beside
// and the old file as it was.
//
// With like_open, the file is written as an open for writing would write it wherever a
// replacement would differ: a file the user may not write is refused (fd() -1), and a device
// or a pipe (/dev/stdout), a file with other names (hard links, which would keep the old
// bytes) and a file in a folder where nothing can be made beside it are written in place,
// from their start, and cut to what was written by Commit.
class FileReplacement {
 public:
  FileReplacement(const std::string& path, unsigned new_file_mode, bool like_open);
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // The descriptor to write to; -1 when the file could not be made.
  int fd() const;
  bool Write(std::string_view bytes);
  // False on any failure, a short write included.
  bool Commit();

 private:
  std::string target_;
  std::string temp_;  // empty when writing in place
  unsigned mode_ = 0;
  bool cut_at_commit_ = false;  // a regular file written in place
  std::unique_ptr<Fd> fd_;
};

// The modes a new file gets from the umask: what it leaves of 0666.
unsigned NewFileModeUnderUmask();

// The file a write to path replaces: the end of path's chain of symbolic links (each relative
// target taken from its link's folder), path itself when it is no link. Empty for a chain
// longer than the kernel follows.
std::string LinkChainEnd(const std::string& path);

// Writes bytes beside the file at the end of path's chain of links, flushes them to disk and
// renames them over it, so that the links stay links. A replaced file keeps its mode; a new
// one gets new_file_mode. The folder must exist. On failure the old file is left as it was and
// nothing is left beside it. False on any failure.
bool ReplaceFile(const std::string& path, std::string_view bytes, unsigned new_file_mode);

// A tool's output file, written through a FileReplacement as an open for writing would write
// it, with the umask's modes for a new file. False on any failure, a short write included.
bool WriteOutputFile(const std::string& path, std::string_view bytes);

}  // namespace platform
