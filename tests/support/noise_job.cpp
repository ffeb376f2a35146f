/*
 * Builds the whole job in memory, as one bitmap record filled from a generator seeded alike on
 * every call.
 */
#include "tests/support/noise_job.h"

#include <cstddef>
#include <random>

#include "spool/spool_format.h"
#include "tools/spoolwriter/spool_writer.h"

std::string NoiseImageJob(int side) {
  BitmapParams params;
  params.type = kRecord16Bit;
  params.width = params.height = side;
  params.dpi_x = params.dpi_y = 600;
  // Widened first, so that the product is not computed in int.
  std::string pixels(std::size_t(kColourPixelBytes) * side * side, '\0');
  std::mt19937 noise(1);
  for (char& byte : pixels) byte = static_cast<char>(noise());
  return BuildSpoolFile({BitmapRecord(params, pixels)});
}
