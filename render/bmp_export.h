// Writes the decoded image of a bitmap record as an uncompressed Windows BMP: 1 bit with a
// black-and-white palette, 8 bits with the job palette, or 16 bits in 5-5-5.
#pragma once

#include <cstdint>
#include <ostream>

// Bytes per stored BMP row: bits per pixel x width rounded up to a multiple of 4 bytes.
std::int32_t BmpStride(int record_type, std::int32_t image_width);
// Offset of the pixel rows from the start of the file: the headers and the palette.
std::int32_t BmpDataOffset(int record_type);

// Writes the headers, the palette and a zero pre-fill of the whole pixel area at the stream's
// current position. The area of an image over the size limit (render/image_limits.h) is not
// pre-filled (no rows can follow, as such an image is never decoded); the header fields still
// describe it, in 32 bits.
void WriteBmpHeader(std::ostream& stream, int record_type, std::int32_t image_width,
                    std::int32_t image_height);

// Places every row of the decoded image (top row first in buffer, row_bytes apart) at its
// final position, bottom row first, seeking from the start of the stream.
void WriteBmpRows(std::ostream& stream, int record_type, const std::uint8_t* buffer,
                  std::int32_t row_bytes, std::int32_t image_width, std::int32_t image_height,
                  std::int32_t stride, std::int32_t data_offset);
