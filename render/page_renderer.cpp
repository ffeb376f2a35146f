#include "render/page_renderer.h"

#include <new>

#include "platform/gdi.h"
#include "platform/window.h"
#include "render/bitmap_record.h"
#include "render/text_record.h"
#include "spool/spool_database.h"
#include "spool/spool_format.h"

namespace {

constexpr platform::LONG kShadowPelsPerMeter = 80;

// The shadow's memory surface for one rendering, with the bitmap it held before.
struct ShadowSurface {
  platform::HDC dc = nullptr;
  platform::HBITMAP previous = nullptr;
};

std::int64_t ReadPosition(std::istream& stream) {
  stream.clear();
  return static_cast<std::int64_t>(stream.tellg());
}

platform::BITMAPINFOHEADER ShadowHeader(std::int32_t width, std::int32_t height) {
  platform::BITMAPINFOHEADER header;
  header.biWidth = width;
  header.biHeight = height;
  header.biBitCount = 16;
  header.biCompression = platform::BI_RGB;
  const std::int64_t even_width = (static_cast<std::int64_t>(width) + 1) / 2 * 2;
  header.biSizeImage = static_cast<platform::DWORD>(even_width * height * 2);
  header.biXPelsPerMeter = kShadowPelsPerMeter;
  header.biYPelsPerMeter = kShadowPelsPerMeter;
  return header;
}

// Replaces the shadow bitmap with a new white one of the page's size, selected into a memory
// surface compatible with the screen's. Memory short for either throws std::bad_alloc: a page
// without its shadow could not be drawn whole.
ShadowSurface MakeShadow(SpoolerState& state, platform::HDC surface, std::int32_t width,
                         std::int32_t height) {
  if (state.shadow_bitmap) platform::DeleteObject(state.shadow_bitmap);
  const platform::BITMAPINFOHEADER header = ShadowHeader(width, height);
  state.shadow_bitmap = platform::CreateDIBSection(surface, &header, platform::DIB_RGB_COLORS);
  if (!state.shadow_bitmap && width > 0 && height > 0) throw std::bad_alloc();
  platform::HDC screen = platform::GetDC(nullptr);
  ShadowSurface shadow;
  shadow.dc = platform::CreateCompatibleDC(screen);
  platform::ReleaseDC(nullptr, screen);
  if (!shadow.dc) throw std::bad_alloc();
  shadow.previous = platform::SelectObject(shadow.dc, state.shadow_bitmap);
  platform::PatBlt(shadow.dc, 0, 0, width, height, platform::WHITENESS);
  state.shadow_width = width;
  state.shadow_height = height;
  return shadow;
}

// Leaves the shadow bitmap selected into no surface.
void ReleaseShadow(const ShadowSurface& shadow) {
  if (!shadow.dc) return;
  platform::SelectObject(shadow.dc, shadow.previous);
  platform::DeleteDC(shadow.dc);
}

// Releases the shadow's memory surface when a rendering or a repaint ends, however it ends.
struct ShadowRelease {
  const ShadowSurface& shadow;
  ~ShadowRelease() { ReleaseShadow(shadow); }
};

std::int32_t RecordOffset(std::istream& stream, std::int32_t index) {
  std::int32_t offset = 0;
  LocateRecord(stream, index, &offset, nullptr);
  return offset;
}

// Moves index to the record the page goes on with; false when the page ends. Records whose
// data the previous record already read (offset below position) are skipped.
bool NextChainedRecord(std::istream& stream, std::int32_t& index, int flags,
                       std::int32_t record_count, std::int64_t position) {
  if (index >= record_count || (flags & kContinues) == 0) return false;
  const std::int32_t listed = RecordsListed(stream, record_count);
  for (++index; index < listed; ++index)
    if (RecordOffset(stream, index) >= position) return true;
  // Every record past the list's end has offset -1.
  return index < record_count && position <= -1;
}

void DrawRecord(SpoolerState& state, RecordTarget& target, std::istream& stream, int type,
                int flags, std::int32_t length, std::int32_t& y) {
  if (type == kRecordText) {
    DrawTextRecord(state, target, stream, length, y);
  } else if (IsBitmapRecord(type)) {
    DrawBitmapRecord(state, target, stream, type, flags, y);
  }
}

std::int32_t RenderPage(SpoolerState& state, RecordTarget& target, std::istream& stream,
                        std::int32_t first_record, std::int32_t record_count, std::int32_t y) {
  std::int64_t position = ReadPosition(stream);
  std::int32_t index = first_record;
  for (;;) {
    std::int32_t offset = 0;
    std::int32_t length = 0;
    LocateRecord(stream, index, &offset, &length);
    if (offset < position) {
      SeekTo(stream, position);
      return -1;
    }
    SeekTo(stream, offset + kRecordTypeOffset);
    const int type = ReadByteOrEnd(stream);
    state.last_record_type = type;
    const int flags = ReadByte(stream);
    DrawRecord(state, target, stream, type, flags, length, y);
    position = ReadPosition(stream);
    if (!NextChainedRecord(stream, index, flags, record_count, position)) return 0;
  }
}

}  // namespace

std::int32_t PageRenderer(SpoolerState& state, const RenderTarget& target, std::istream& stream,
                          std::int32_t first_record, std::int32_t record_count) {
  platform::PatBlt(target.surface, 0, 0, target.page_width, target.page_height,
                   platform::WHITENESS);
  ShadowSurface shadow;
  if (target.shadow)
    shadow = MakeShadow(state, target.surface, target.page_width, target.page_height);
  const ShadowRelease release{shadow};
  RecordTarget records{target, shadow.dc};
  return RenderPage(state, records, stream, first_record, record_count, target.origin_y);
}

std::int32_t RepaintFromShadow(const SpoolerState& state, platform::HDC surface) {
  if (!state.shadow_bitmap) return -1;
  ShadowSurface shadow;
  shadow.dc = platform::CreateCompatibleDC(surface);
  shadow.previous = platform::SelectObject(shadow.dc, state.shadow_bitmap);
  const ShadowRelease release{shadow};
  platform::PatBlt(surface, 0, 0, platform::GetDeviceCaps(surface, platform::HORZRES),
                   platform::GetDeviceCaps(surface, platform::VERTRES), platform::WHITENESS);
  platform::BitBlt(surface, 0, 0, state.shadow_width, state.shadow_height, shadow.dc, 0, 0,
                   platform::SRCCOPY);
  return 0;
}

std::int32_t NextPageStart(std::istream& stream, std::int32_t page_start,
                           std::int32_t record_count) {
  if (page_start >= record_count) return record_count;
  const std::int64_t position = ReadPosition(stream);
  const std::int32_t listed = RecordsListed(stream, record_count);
  std::int32_t index = page_start + 1;
  while (index < listed && RecordOffset(stream, index) < position) ++index;
  // Every record past the list's end has offset -1: a damaged count over a short file ends
  // here instead of after tens of thousands of reads.
  if (index >= listed && position > -1) return record_count;
  return index;
}
