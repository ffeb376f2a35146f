// Draws one page of a job (a record and the records chained to it) onto a surface, and
// repaints a surface from the shadow bitmap that a rendering with the shadow left.
#pragma once

#include <cstdint>
#include <istream>

#include "platform/types.h"
#include "render/render_target.h"
#include "state/spooler_state.h"

// Whitens the target's page area and draws the page from first_record on, with the shadow
// bitmap made anew when target.shadow is set. Returns 0 when the page was processed; -1 when
// the first record's offset lies before the stream's position at entry. The stream is left
// after the last byte the page's records read. Throws std::bad_alloc when memory runs out for
// the page, its shadow or its images, whatever the surface has of it then.
std::int32_t PageRenderer(SpoolerState& state, const RenderTarget& target, std::istream& stream,
                          std::int32_t first_record, std::int32_t record_count);

// Whitens the surface's whole area and copies the shadow bitmap to its top left. Returns 0, or
// -1 with the surface untouched when there is no shadow bitmap.
std::int32_t RepaintFromShadow(const SpoolerState& state, platform::HDC surface);

// The first record of the page after the one that began at page_start: the first record
// whose offset is at or beyond the stream's position (where the last drawing stopped
// reading). Returns record_count when there is none. The stream position is unchanged.
std::int32_t NextPageStart(std::istream& stream, std::int32_t page_start,
                           std::int32_t record_count);
