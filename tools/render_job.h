// Draws every page of a job on one surface, paged as the print job driver pages it.
#pragma once

#include <functional>
#include <istream>
#include <ostream>

#include "platform/types.h"
#include "state/spooler_state.h"
#include "tools/render_options.h"

// Draws page after page of the spool stream on surface, the page size being the surface's
// size in setup. first_page_bmp, when given, receives the BMP export of the first page.
// page_start(n) runs before page n (from 1) is drawn, page_done(n) after it while the surface
// still holds it; when either returns false no further page is drawn. Returns the number of
// pages drawn.
int RenderJob(SpoolerState& state, const RenderSetup& setup, platform::HDC surface,
              std::istream& spool, std::ostream* first_page_bmp,
              const std::function<bool(int page)>& page_start,
              const std::function<bool(int page)>& page_done);
