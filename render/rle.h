// Run-length decoding of compressed bitmap pixel data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>

// Decodes operations from the stream until row_bytes * height bytes have been produced or the
// stream ends. The last run is written whole, so it may overshoot the image by up to 63 bytes
// (the caller's buffer keeps spare room for it); every write is nevertheless clamped to
// buffer_size, so no input reaches past the buffer. A copy from the row above reads zero for
// positions before the buffer and copies byte by byte, so a run longer than a row repeats it.
// Operand bytes past the end of the stream read as kPastEndByte (spool/spool_database.h). The
// stream's error state is left as it was; its read position ends just after the last byte used.
void DecodeRle(std::istream& stream, std::uint8_t* buffer, std::size_t buffer_size,
               std::int32_t row_bytes, std::int32_t height);
