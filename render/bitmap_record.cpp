#include "render/bitmap_record.h"

#include <memory>
#include <new>

#include "platform/gdi.h"
#include "render/bitmap_placement.h"
#include "render/bmp_export.h"
#include "render/image_limits.h"
#include "render/pixel_conversion.h"
#include "render/rle.h"
#include "spool/spool_database.h"
#include "spool/spool_format.h"

namespace {

using platform::HBITMAP;
using platform::HDC;

constexpr std::uint64_t kOvershootRoom = 256;  // a final run writes at most 63 bytes past
static_assert(kOvershootRoom >= kRleMaxRun - 1);

// Byte by byte rather than ReadBE16, whose missing second byte makes the whole value 0xFFFF.
std::int32_t ReadHeaderField(std::istream& stream) {
  const int high = ReadByte(stream);
  return high * 256 + ReadByte(stream);
}

// The 24-bit bitmap the pixels are converted into, in a memory surface of its own. Both are
// null when the image is over the size limit or empty: the image is then left out. Memory
// short for them throws std::bad_alloc, since the page could not be drawn whole. Both go with
// the record, however it ends, the memory surface first, so that the bitmap is no longer
// selected when it is deleted.
class WorkingBitmap {
 public:
  WorkingBitmap(HDC surface, std::int32_t width, std::int32_t height, bool within_limits) {
    if (!within_limits || width == 0 || height == 0) return;
    platform::BITMAPINFOHEADER info;
    info.biWidth = width;
    info.biHeight = height;
    info.biBitCount = 24;
    info.biXPelsPerMeter = 80;
    info.biYPelsPerMeter = 80;
    // Within the limit the platform refuses the size for want of memory alone.
    bitmap_ = platform::CreateDIBSection(surface, &info, platform::DIB_RGB_COLORS);
    if (bitmap_ != nullptr) memory_ = platform::CreateCompatibleDC(surface);
    if (memory_ == nullptr) {
      if (bitmap_ != nullptr) platform::DeleteObject(bitmap_);
      throw std::bad_alloc();
    }
    platform::SelectObject(memory_, bitmap_);
  }
  ~WorkingBitmap() {
    if (bitmap_ == nullptr) return;
    platform::DeleteDC(memory_);
    platform::DeleteObject(bitmap_);
  }
  WorkingBitmap(const WorkingBitmap&) = delete;
  WorkingBitmap& operator=(const WorkingBitmap&) = delete;

  bool made() const { return bitmap_ != nullptr; }
  HDC memory() const { return memory_; }

 private:
  HDC memory_ = nullptr;
  HBITMAP bitmap_ = nullptr;
};

// Zeroed, so bytes that a short file never reaches read as 0. Throws std::bad_alloc when the
// heap refuses: the page could not be drawn whole.
std::unique_ptr<std::uint8_t[]> AllocateDecodeBuffer(std::uint64_t image_bytes) {
  return std::unique_ptr<std::uint8_t[]>(new std::uint8_t[image_bytes + kOvershootRoom]());
}

void FillDecodeBuffer(std::istream& stream, int record_flags, std::uint8_t* buffer,
                      std::uint64_t image_bytes, std::int32_t row_bytes, std::int32_t height) {
  if (record_flags & kCompressed) {
    DecodeRle(stream, buffer, image_bytes + kOvershootRoom, row_bytes, height);
  } else if (std::streambuf* in = stream.rdbuf()) {
    in->sgetn(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(image_bytes));
  }
}

void DrawImage(const RecordTarget& target, const WorkingBitmap& working, const BitmapHeader& header,
               std::int32_t& y) {
  const std::optional<Placement> place = PlaceImage(header, target, y);
  if (!place) return;
  if (working.made()) {
    for (HDC dc : {target.surface, target.shadow_dc}) {
      if (dc == nullptr) continue;
      platform::StretchBlt(dc, place->left, place->top, place->width, place->height,
                           working.memory(), 0, 0, header.image_width, header.image_height,
                           platform::SRCCOPY);
    }
  }
  y = place->bottom;
}

}  // namespace

// The fields in the order of their offsets, kBitmapWidthOffset first.
BitmapHeader ReadBitmapHeader(std::istream& stream) {
  BitmapHeader header;
  header.image_width = ReadHeaderField(stream);
  header.image_height = ReadHeaderField(stream);
  header.offset_x = ReadHeaderField(stream);
  header.offset_y = ReadHeaderField(stream);
  header.image_dpi_x = ReadHeaderField(stream);
  header.image_dpi_y = ReadHeaderField(stream);
  for (int reserved = 0; reserved < kBitmapReservedSize; ++reserved) ReadByte(stream);
  return header;
}

void DrawBitmapRecord(SpoolerState& state, RecordTarget& target, std::istream& stream,
                      int record_type, int record_flags, std::int32_t& y) {
  state.view_mode = ViewMode::BitmapPage;
  const BitmapHeader header = ReadBitmapHeader(stream);
  const std::int32_t width = header.image_width;
  const std::int32_t height = header.image_height;
  const std::int32_t row_bytes = RowBytes(record_type, width);
  const std::uint64_t image_bytes = std::uint64_t(row_bytes) * std::uint64_t(height);

  // An image over the size limit is left out: it is neither made, decoded nor exported.
  const bool within_limits = ImageWithinLimits(width, height);
  const WorkingBitmap working(target.surface, width, height, within_limits);
  std::ostream* bmp = target.bmp;
  target.bmp = nullptr;  // only the page's first bitmap record makes a well-formed file
  if (bmp != nullptr) WriteBmpHeader(*bmp, record_type, width, height);
  if (working.made()) platform::PatBlt(working.memory(), 0, 0, width, height, platform::WHITENESS);

  std::unique_ptr<std::uint8_t[]> buffer;
  if (within_limits) buffer = AllocateDecodeBuffer(image_bytes);
  if (buffer) {
    FillDecodeBuffer(stream, record_flags, buffer.get(), image_bytes, row_bytes, height);
    if (bmp != nullptr)
      WriteBmpRows(*bmp, record_type, buffer.get(), row_bytes, width, height,
                   BmpStride(record_type, width), BmpDataOffset(record_type));
    if (working.made())
      ConvertPixels(target.surface, working.memory(), record_type, buffer.get(), row_bytes, width,
                    height);
    buffer.reset();  // placing the image needs only the working bitmap
  }
  DrawImage(target, working, header, y);
}
