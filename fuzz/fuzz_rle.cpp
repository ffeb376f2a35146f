// DecodeRle alone. The first five bytes give row_bytes (2 bytes), the height (2 bytes) and the
// spare room past the image (1 byte, so that buffers too small for the last run are tried
// too); the rest is the compressed data. The buffer is allocated at exactly that size, as the
// bitmap records do, within the program's own image limit.
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>

#include "render/image_limits.h"
#include "render/rle.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  const std::int32_t row_bytes = data[0] << 8 | data[1];
  const std::int32_t height = data[2] << 8 | data[3];
  const std::uint64_t buffer_size =
      static_cast<std::uint64_t>(row_bytes) * static_cast<std::uint64_t>(height) + data[4];
  if (buffer_size > kMaxImageBytes) return 0;
  // Not cleared, like the bitmap records' own buffer: zeroing up to 256 MiB per input would
  // take all the time.
  const std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[buffer_size]);
  std::istringstream stream(std::string(reinterpret_cast<const char*>(data + 5), size - 5));
  DecodeRle(stream, buffer.get(), buffer_size, row_bytes, height);
  const auto position = stream.tellg();
  if (position < 0 || static_cast<std::size_t>(position) > size - 5) __builtin_trap();
  return 0;
}
