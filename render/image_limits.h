// Size limits for the per-record image buffers, so that header fields of a damaged or
// hostile spool file cannot make a record allocate or write gigabytes.
#pragma once

#include <cstdint>

// Largest image a bitmap record may have: 4096 x 4096 pixels. A handheld's screen is at most
// 320 x 480 and its whole heap a few MiB, while this holds a full Letter or A4 page at 300 dpi
// (2550 x 3300, 2480 x 3508) with room to spare. The limit counts pixels, not decoded bytes,
// because the working bitmap takes 4 bytes a pixel whatever the record's depth: a 1-bit image
// of 8192 x 8192 decodes into 8 MiB but needs 256 MiB to draw. A larger image counts as a
// failed allocation.
// Fuzz builds set a lower limit (SCRIVONEL_FUZZ_IMAGE_PIXELS), so that inputs near it do not
// take seconds each under the sanitizers.
#ifdef SCRIVONEL_MAX_IMAGE_PIXELS
constexpr std::uint64_t kMaxImagePixels = SCRIVONEL_MAX_IMAGE_PIXELS;
#else
constexpr std::uint64_t kMaxImagePixels = std::uint64_t{4096} * 4096;
#endif

// Largest decode buffer (pixel bytes plus the spare room for an overshooting run) and largest
// BMP pixel area a bitmap record within the pixel limit can take.
constexpr std::uint64_t kMaxImageBytes = 2 * kMaxImagePixels + (std::uint64_t{1} << 20);

// Whether a bitmap record's image is made, decoded and exported at all (header fields are 0 to
// 65535, so the product cannot overflow).
constexpr bool ImageWithinLimits(std::int32_t width, std::int32_t height) {
  return std::uint64_t(width) * std::uint64_t(height) <= kMaxImagePixels;
}
