/*
 * Builds the BMP in two passes over one seekable stream. WriteBmpHeader first lays down the
 * headers, the palette and, for an image within the size limit, a zeroed pixel area; WriteBmpRows
 * then seeks back into that area and overwrites it row by row. The two agree on the layout only
 * because the caller passes the row writer the same BmpStride and BmpDataOffset that the header
 * was built from. Row positions are absolute, so the header has to start at position 0 of the
 * stream.
 */
#include "render/bmp_export.h"

#include <algorithm>
#include <vector>

#include "render/image_limits.h"
#include "render/palette.h"
#include "spool/spool_database.h"
#include "spool/spool_format.h"

namespace {

constexpr std::uint32_t kFileHeaderBytes = 14;
constexpr std::uint32_t kInfoHeaderBytes = 40;
constexpr std::uint32_t kPixelsPerMetre = 2667;  // about 68 dots per inch

// The file keeps the record's depth; a 16-bit record's 5-6-5 pixels become 5-5-5.
int FileBitsPerPixel(int record_type) {
  return IsBitmapRecord(record_type) ? BitsPerPixel(record_type) : BitsPerPixel(kRecord16Bit);
}

// These counts must match what WritePalette writes, because BmpDataOffset derives the start of the
// pixels from them.
int PaletteEntries(int record_type) {
  switch (record_type) {
    case kRecord1Bit:
      return 2;
    case kRecord8Bit:
      return 256;
    default:
      return 0;
  }
}

void WritePalette(std::ostream& stream, int record_type) {
  if (record_type == kRecord1Bit) {
    WriteLE32(0x00FFFFFF, stream);  // a clear bit is white
    WriteLE32(0, stream);           // a set bit is black, as on the page
  } else if (record_type == kRecord8Bit) {
    for (const PaletteEntry& entry : JobPalette) {
      const char bytes[4] = {static_cast<char>(entry.blue), static_cast<char>(entry.green),
                             static_cast<char>(entry.red), 0};
      stream.write(bytes, 4);
    }
  }
}

void WriteZeros(std::ostream& stream, std::uint64_t count) {
  static const char kZeros[65536] = {};
  while (count > 0) {
    const std::uint64_t chunk = std::min<std::uint64_t>(count, sizeof kZeros);
    stream.write(kZeros, static_cast<std::streamsize>(chunk));
    count -= chunk;
  }
}

// The 5-6-5 pixel as 5-5-5 (low byte first), dropping the lowest green bit.
void To555(const std::uint8_t* pixel, char* out) {
  const int v = ColourPixel(pixel[0], pixel[1]);
  // Green loses a bit so that each channel has five and the top bit stays 0: 0xFFFF becomes
  // 0x7FFF, stored as FF 7F.
  const int w = (Red5(v) << 10) | ((Green6(v) >> 1) << 5) | Blue5(v);
  out[0] = static_cast<char>(w & 0xFF);
  out[1] = static_cast<char>(w >> 8);
}

}  // namespace

std::int32_t BmpStride(int record_type, std::int32_t image_width) {
  const std::int64_t bits = std::int64_t{FileBitsPerPixel(record_type)} * image_width;
  // A 1-bit row 33 pixels wide gives (33 + 31) / 32 * 4 = 8 bytes.
  return static_cast<std::int32_t>((bits + 31) / 32 * 4);
}

std::int32_t BmpDataOffset(int record_type) {
  // 54 + 4 * 2 = 62 for a 1-bit record, 54 + 4 * 256 = 1078 for an 8-bit one.
  return static_cast<std::int32_t>(kFileHeaderBytes + kInfoHeaderBytes +
                                   4 * PaletteEntries(record_type));
}

void WriteBmpHeader(std::ostream& stream, int record_type, std::int32_t image_width,
                    std::int32_t image_height) {
  const std::uint64_t image_bytes = static_cast<std::uint64_t>(
      std::int64_t{BmpStride(record_type, image_width)} * std::max(image_height, 0));
  const std::uint32_t data_offset = static_cast<std::uint32_t>(BmpDataOffset(record_type));
  stream.write("BM", 2);
  WriteLE32(static_cast<std::uint32_t>(image_bytes + data_offset), stream);
  WriteLE32(0, stream);
  WriteLE32(data_offset, stream);
  WriteLE32(kInfoHeaderBytes, stream);
  WriteLE32(static_cast<std::uint32_t>(image_width), stream);
  // A positive height marks the rows as stored bottom-up, the order WriteBmpRows places them in.
  WriteLE32(static_cast<std::uint32_t>(image_height), stream);
  WriteLE16(1, stream);
  WriteLE16(static_cast<std::uint32_t>(FileBitsPerPixel(record_type)), stream);
  WriteLE32(0, stream);  // BI_RGB
  WriteLE32(static_cast<std::uint32_t>(image_bytes), stream);
  WriteLE32(kPixelsPerMetre, stream);
  WriteLE32(kPixelsPerMetre, stream);
  // Zero colours used means the full palette for the depth, which is why an 8-bit file carries 256
  // entries.
  WriteLE32(0, stream);
  WriteLE32(0, stream);
  WritePalette(stream, record_type);
  // The first row written belongs at the end of the file, so the area must exist before that seek.
  // The zeros also remain as row padding, and as the image when no rows follow.
  if (ImageWithinLimits(image_width, image_height)) WriteZeros(stream, image_bytes);
}

void WriteBmpRows(std::ostream& stream, int record_type, const std::uint8_t* buffer,
                  std::int32_t row_bytes, std::int32_t image_width, std::int32_t image_height,
                  std::int32_t stride, std::int32_t data_offset) {
  const bool colour = record_type == kRecord16Bit;
  std::vector<char> converted(colour ? kColourPixelBytes * static_cast<std::size_t>(image_width)
                                     : 0);
  for (std::int32_t r = 0; r < image_height; ++r) {
    // With height 3, stride 8 and data offset 62, row 0 goes to 62 + 8 * 2 = 78 and row 2 to 62.
    const std::int64_t position =
        std::int64_t{data_offset} + std::int64_t{stride} * (image_height - 1 - r);
    stream.seekp(position, std::ios::beg);
    const std::uint8_t* row = buffer + static_cast<std::size_t>(r) * row_bytes;
    if (colour) {
      for (std::int32_t x = 0; x < image_width; ++x) {
        const std::size_t at = static_cast<std::size_t>(x) * kColourPixelBytes;
        To555(row + at, &converted[at]);
      }
      stream.write(converted.data(), static_cast<std::streamsize>(converted.size()));
    } else {
      stream.write(reinterpret_cast<const char*>(row), row_bytes);
    }
  }
}
