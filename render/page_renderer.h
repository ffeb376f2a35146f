// Draws one page of a job (a record and the records chained to it) onto a surface, or, with no
// stream, repaints a surface from the shadow bitmap.
#pragma once

#include <cstdint>
#include <istream>
#include <ostream>

#include "platform/types.h"
#include "state/spooler_state.h"

// Returns 0 when the page was processed or the repaint done; -1 when a repaint finds no shadow
// bitmap or the first record's offset lies before the stream's position at entry. The stream
// is left after the last byte the page's records read.
std::int32_t PageRenderer(SpoolerState& state, platform::HDC surface, std::int32_t origin_x,
                          std::int32_t origin_y, std::int32_t x_resolution,
                          std::int32_t y_resolution, std::int32_t page_width,
                          std::int32_t page_height, std::istream* stream,
                          std::int32_t first_record, std::int32_t record_count, bool shadow,
                          bool fit, std::ostream* bmp);

// The first record of the page after the one that began at page_start: the first record
// whose offset is at or beyond the stream's position (where the last drawing stopped
// reading). Returns record_count when there is none. The stream position is unchanged.
std::int32_t NextPageStart(std::istream& stream, std::int32_t page_start,
                           std::int32_t record_count);
