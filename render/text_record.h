// Text records: lines of a fixed-pitch typewriter grid, 10 characters and 6 lines per inch.
#pragma once

#include <cstdint>
#include <istream>

#include "render/render_target.h"
#include "state/spooler_state.h"

// The record's data is read this many bytes at a time.
constexpr std::int32_t kTextReadBlock = 8192;

// Called with the stream just after record_flags; record_length is the whole record's (type
// and flags included). Draws one TextOutA per line at (origin x, y) on the surface and the
// shadow, moving y down by the line advance per line. A line that fills state.line_buffer
// while more data follows abandons the record there, undrawn, with the rest left unread.
void DrawTextRecord(SpoolerState& state, const RecordTarget& target, std::istream& stream,
                    std::int32_t record_length, std::int32_t& y);
