/*
 * Walks the records of a job from page start to page start, drawing each page between two
 * callbacks that can stop the run.
 */
#include "tools/render_job.h"

#include "render/page_renderer.h"
#include "spool/spool_database.h"

int RenderJob(SpoolerState& state, const RenderSetup& setup, platform::HDC surface,
              std::istream& spool, std::ostream* first_page_bmp,
              const std::function<bool(int page)>& page_start,
              const std::function<bool(int page)>& page_done) {
  const std::int32_t count = ReadRecordCount(spool);
  SeekTo(spool, 0);
  RenderTarget target = setup.page;
  target.surface = surface;
  int pages = 0;
  for (std::int32_t k = 0; k < count; k = NextPageStart(spool, k, count)) {
    if (!page_start(pages + 1)) break;
    // Recomputed for each page because target is reused: page 2 must not write to the first page's
    // stream.
    target.bmp = pages == 0 ? first_page_bmp : nullptr;
    PageRenderer(state, target, spool, k, count);
    ++pages;
    if (!page_done(pages)) break;
  }
  return pages;
}
