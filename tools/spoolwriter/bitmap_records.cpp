// Bitmap records of the spool writer: header, raw or compressed pixel data.
#include <algorithm>

#include "tools/spoolwriter/spool_writer.h"

namespace {

constexpr std::size_t kMaxRun = kRleMaxRun;  // as a size, for the run arithmetic

void AppendControl(RleOperation operation, std::size_t n, std::string& out) {
  out += static_cast<char>(RleControl(operation, static_cast<int>(n)));
}

struct Run {
  RleOperation operation = kRleLiteral;
  std::size_t length = 0;
  std::size_t saving = 0;  // bytes saved against sending the run as literal bytes
};

template <typename Match>
std::size_t RunLength(const std::string& pixels, std::size_t p, Match match,
                      std::size_t limit = kMaxRun) {
  std::size_t n = 0;
  while (n < limit && p + n < pixels.size() && match(p + n)) ++n;
  return n;
}

// The run at p that saves the most, or a length of 0 when none is worth a control byte.
Run BestRun(const std::string& pixels, std::size_t p, std::size_t row_bytes) {
  Run best;
  auto consider = [&best](RleOperation operation, std::size_t length, std::size_t cost) {
    if (length > cost && length - cost > best.saving) best = {operation, length, length - cost};
  };
  consider(kRleZeros, RunLength(pixels, p, [&](std::size_t i) { return pixels[i] == 0; }), 1);
  // A copy from above reaches no further than a row, so it reads only bytes already made: a
  // decoder may copy byte by byte or as one block, and both give the same image.
  if (row_bytes > 0 && p >= row_bytes) {
    const auto same_above = [&](std::size_t i) { return pixels[i] == pixels[i - row_bytes]; };
    consider(kRleCopyAbove, RunLength(pixels, p, same_above, std::min(kMaxRun, row_bytes)), 1);
  }
  // A chosen repeat is at least 3 bytes long: a repeat of 1 would be control byte 0, which
  // the decoder skips.
  consider(kRleRepeat, RunLength(pixels, p, [&](std::size_t i) { return pixels[i] == pixels[p]; }),
           2);
  return best;
}

void FlushLiteral(const std::string& pixels, std::size_t start, std::size_t end, std::string& out) {
  if (start == end) return;
  AppendControl(kRleLiteral, end - start, out);
  out.append(pixels, start, end - start);
}

}  // namespace

std::string CompressRle(const std::string& pixels, int row_bytes) {
  const std::size_t row = row_bytes > 0 ? static_cast<std::size_t>(row_bytes) : 0;
  std::string out;
  std::size_t literal_start = 0;
  std::size_t p = 0;
  while (p < pixels.size()) {
    const Run run = BestRun(pixels, p, row);
    if (run.length == 0) {
      ++p;
      if (p - literal_start == kMaxRun) {
        FlushLiteral(pixels, literal_start, p, out);
        literal_start = p;
      }
      continue;
    }
    FlushLiteral(pixels, literal_start, p, out);
    AppendControl(run.operation, run.length, out);
    if (run.operation == kRleRepeat) out += pixels[p];
    p += run.length;
    literal_start = p;
  }
  FlushLiteral(pixels, literal_start, p, out);
  return out;
}

SpoolRecord BitmapRecord(const BitmapParams& params, const std::string& pixels) {
  SpoolRecord record;
  record.type = static_cast<std::uint8_t>(params.type);
  record.flags = (params.continues ? kContinues : 0) | (params.compressed ? kCompressed : 0);
  // In the order of their offsets, kBitmapWidthOffset first.
  for (int field :
       {params.width, params.height, params.offset_x, params.offset_y, params.dpi_x, params.dpi_y})
    record.payload += BigEndianBytes(static_cast<std::uint32_t>(field), kBitmapFieldSize);
  record.payload.append(kBitmapReservedSize, '\0');
  record.payload +=
      params.compressed ? CompressRle(pixels, RowBytes(params.type, params.width)) : pixels;
  return record;
}
