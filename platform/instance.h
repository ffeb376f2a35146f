// One running program per settings hive. The process that holds the hive's lock (a file in the
// runtime folder, $XDG_RUNTIME_DIR, named from the hive's absolute path) is the one that runs;
// a later launch hands it a message through a local socket beside the lock, never through the
// session bus, and the message reaches the holder's window procedure as WM_COPYDATA.
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace platform {

constexpr UINT WM_COPYDATA = 0x004A;

// What a WM_COPYDATA carries; lparam points at one, valid during the call only.
struct COPYDATASTRUCT {
  std::uintptr_t dwData = 0;  // the message's kind, in the sender's own numbering (32 bits)
  DWORD cbData = 0;           // at most kMaxCopyData
  const void* lpData = nullptr;
};
constexpr DWORD kMaxCopyData = 4096;

// The window procedure's answers to WM_COPYDATA, which go back to the sender.
constexpr LRESULT COPYDATA_REFUSED = 0;
constexpr LRESULT COPYDATA_TAKEN = 1;
constexpr LRESULT COPYDATA_LATER = 2;  // not now: the sender offers it again while it waits

// TRUE when this process holds the hive's lock, from now until it ends (a second call for the
// same hive finds it held). The lock of a process that has ended, however it ended, is free.
// FALSE when another running process holds it. Where the runtime folder cannot hold the lock,
// TRUE: a second spooler is better than none.
BOOL ClaimInstanceLock();

enum class HandOver {
  Taken,     // the holder's window procedure took the message
  Refused,   // it refused it
  NoAnswer,  // no holder took it within the time limit
  Claimed,   // the holder ended meanwhile: this process holds the lock now
};
// Gives data to the process holding the hive's lock and waits for its answer, within
// timeout_ms in all: a holder that is still starting (not serving yet) or answers
// COPYDATA_LATER is asked again every little while. Data over kMaxCopyData is refused unsent.
// Blocks the thread; handles no events.
HandOver SendToInstance(const COPYDATASTRUCT& data, DWORD timeout_ms);

// From now on a message that a later launch sends reaches window's procedure as WM_COPYDATA
// (wparam 0, lparam a COPYDATASTRUCT*), dispatched from the event loop, the nested loops of
// boxes and dialogs included; a sender that stalls is dropped after a few seconds. Only the
// lock's holder serves: FALSE when another process holds the lock or the socket cannot listen.
BOOL ServeInstanceMessages(HWND window);

}  // namespace platform
