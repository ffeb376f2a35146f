// For running without a display: SCRIVONEL_SNAPSHOT=FILE writes a PNG picture of the main window
// to FILE after SCRIVONEL_SNAPSHOT_AFTER seconds (default 3), then closes the window, which
// leaves the program through its usual exit path.
#pragma once

namespace platform {

void ArmSnapshotFromEnvironment();

}  // namespace platform
