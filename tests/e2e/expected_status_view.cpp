// expected_status_view OUT.png JOBS PAGES LAST_PRINT_PATH
//
// Draws the status view that the spooler should show after a session of JOBS jobs and PAGES
// pages, as a PNG the size of the display. Palm Desktop's folder and its users are found by
// the spooler's own discovery from the hive in SCRIVONEL_REGISTRY, so the folder lines match
// the program's without this helper restating them. Run it before spool files arrive: the
// discovery clears stale ones.
#include <QImage>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/spooler_app.h"
#include "monitor/user_discovery.h"
#include "platform/files.h"
#include "platform/gdi.h"
#include "platform/window.h"
#include "tests/support/platform_internals.h"

int main(int argc, char** argv) {
  if (argc != 5 || std::strlen(argv[4]) >= sizeof(SpoolerState{}.last_print_path)) {
    std::fprintf(stderr, "usage: expected_status_view OUT.png JOBS PAGES LAST_PRINT_PATH\n");
    return 2;
  }
  platform::Application application(argc, argv);
  static SpoolerState state;
  if (DiscoverUserFolders(state) != 0) return 1;
  for (int i = 0; i < state.user_count; ++i)
    platform::FindCloseChangeNotification(state.notify_handles[i]);
  state.job_count = std::atoi(argv[2]);
  state.page_count = std::atoi(argv[3]);
  std::strcpy(state.last_print_path, argv[4]);

  // The window's surface is a raster the size of the display.
  const platform::HDC screen = platform::GetDC(nullptr);
  platform::SurfaceParams display;
  display.width = platform::GetDeviceCaps(screen, platform::HORZRES);
  display.height = platform::GetDeviceCaps(screen, platform::VERTRES);
  platform::ReleaseDC(nullptr, screen);
  const platform::HDC surface = platform::CreateRasterSurface(display);
  PaintStatusView(state, surface);
  const bool saved = platform::SurfaceImage(surface).save(QString::fromLocal8Bit(argv[1]), "PNG");
  platform::DeleteDC(surface);
  return saved ? 0 : 1;
}
