#include <cstdio>
#include <new>

#include "app/hand_over.h"
#include "app/spooler_app.h"
#include "platform/files.h"

namespace {

constexpr platform::DWORD kStartRoomMb = 16;

// The notifications and the shadow bitmap live for the whole run; they go with it.
void EndRun(SpoolerState& state) {
  for (int i = 0; i < state.user_count; ++i)
    platform::FindCloseChangeNotification(state.notify_handles[i]);
  state.user_count = 0;
  if (state.shadow_bitmap) platform::DeleteObject(state.shadow_bitmap);
  state.shadow_bitmap = nullptr;
}

}  // namespace

// Memory running out outside a page (the window's start, which lays out the menu with Qt's
// fonts) ends the run with a line on standard error and exit status 1, not an abort.
int SpoolerMain(SpoolerState& state) {
  // Qt's window and first paint do not check every allocation of theirs: a start without room
  // for them says so instead of crashing in them.
  if (!platform::HasAddressRoom(kStartRoomMb)) {
    std::fputs("scrivonel-spooler: not enough memory to start\n", stderr);
    return 1;
  }
  try {
    ParseCommandLine(state, platform::GetCommandLineA(), platform::GetProgramPathLength());
    const int handed_over = HandOverToRunningSpooler(state);
    if (handed_over != -1) return handed_over;
    if (StartUp(state, platform::GetModuleInstance(), platform::SW_SHOWNORMAL) != 0) {
      EndRun(state);
      return 1;
    }
    platform::RunMessageLoop();
  } catch (const std::bad_alloc&) {
    std::fputs("scrivonel-spooler: not enough memory\n", stderr);
    EndRun(state);
    return 1;
  }
  EndRun(state);
  return 0;
}
