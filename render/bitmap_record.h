// Bitmap records: 1-bit, 8-bit palette and 16-bit images, raw or run-length compressed.
#pragma once

#include <cstdint>
#include <istream>

#include "render/bitmap_placement.h"
#include "render/render_target.h"
#include "state/spooler_state.h"

// Reads the header that follows record_flags: six fields, each its first byte x 256 + its second
// byte, then the four reserved bytes. A byte past the end reads as kPastEndByte, so a field cut
// after its first byte b reads b x 256 + kPastEndByte.
BitmapHeader ReadBitmapHeader(std::istream& stream);

// Called with the stream just after record_flags; draws the image at y and moves y below it.
// An image over the size limit is left out (y still moves); memory short for one within it
// throws std::bad_alloc, since the page could not be drawn whole.
// A record that exports to target.bmp clears it, so that only the first bitmap record of a
// page is written and the file stays a well-formed BMP.
void DrawBitmapRecord(SpoolerState& state, RecordTarget& target, std::istream& stream,
                      int record_type, int record_flags, std::int32_t& y);
