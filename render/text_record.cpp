#include "render/text_record.h"

#include <algorithm>
#include <cstring>
#include <streambuf>

#include "platform/gdi.h"
#include "spool/spool_database.h"
#include "spool/spool_format.h"

namespace {

constexpr std::int32_t kCharsPerInch = 10;
constexpr std::int32_t kLinesPerInch = 6;
constexpr std::int32_t kLineCapacity = sizeof(SpoolerState::line_buffer);

struct TextMetrics {
  int char_width;
  int char_height;
  std::int32_t advance;
};

// With fit the page's own resolutions set the grid (never below one unit a character);
// without it the surface's.
TextMetrics MetricsFor(const RenderTarget& target) {
  if (target.fit) {
    const int width = platform::MulDiv(1, target.x_resolution, kCharsPerInch);
    const int height = platform::MulDiv(1, target.y_resolution, kLinesPerInch);
    return {width < 1 ? 1 : width, height < 1 ? 1 : height, target.y_resolution / kLinesPerInch};
  }
  const int dpi_x = platform::GetDeviceCaps(target.surface, platform::LOGPIXELSX);
  const int dpi_y = platform::GetDeviceCaps(target.surface, platform::LOGPIXELSY);
  return {platform::MulDiv(1, dpi_x, kCharsPerInch), platform::MulDiv(1, dpi_y, kLinesPerInch),
          dpi_y / kLinesPerInch};
}

// The record's font, selected into the surface and the shadow for as long as it lives; when it
// goes, however the record ends, their previous fonts come back and it is deleted.
class RecordFont {
 public:
  RecordFont(const RecordTarget& target, const TextMetrics& metrics) : target_(target) {
    font_ = platform::CreateFontA(-metrics.char_height, -metrics.char_width, 0, 0,
                                  platform::FW_DONTCARE, 0, 0, 0, platform::ANSI_CHARSET,
                                  platform::OUT_DEFAULT_PRECIS, platform::CLIP_DEFAULT_PRECIS,
                                  platform::DEFAULT_QUALITY, platform::FIXED_PITCH, "Courier New");
    surface_font_ = platform::SelectObject(target.surface, font_);
    if (target.shadow_dc) shadow_font_ = platform::SelectObject(target.shadow_dc, font_);
  }
  ~RecordFont() {
    platform::SelectObject(target_.surface, surface_font_);
    if (target_.shadow_dc) platform::SelectObject(target_.shadow_dc, shadow_font_);
    platform::DeleteObject(font_);
  }
  RecordFont(const RecordFont&) = delete;
  RecordFont& operator=(const RecordFont&) = delete;

 private:
  const RecordTarget& target_;
  platform::HFONT font_ = nullptr;
  platform::HFONT surface_font_ = nullptr;
  platform::HFONT shadow_font_ = nullptr;
};

// y moves as a 32-bit register would, wrapping rather than overflowing.
std::int32_t Advance(std::int32_t y, std::int32_t by) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(y) + static_cast<std::uint32_t>(by));
}

class LineWriter {
 public:
  LineWriter(SpoolerState& state, const RecordTarget& target, std::int32_t advance, std::int32_t& y)
      : state_(state), target_(target), advance_(advance), y_(y) {}

  bool Full() const { return held_ == kLineCapacity; }
  void Append(char byte) { state_.line_buffer[held_++] = byte; }
  bool Empty() const { return held_ == 0; }

  // Draws the held bytes (an empty line draws nothing) and moves to the next line.
  void EndLine() {
    if (held_ > 0) {
      platform::TextOutA(target_.surface, target_.origin_x, y_, state_.line_buffer, held_);
      if (target_.shadow_dc)
        platform::TextOutA(target_.shadow_dc, target_.origin_x, y_, state_.line_buffer, held_);
    }
    y_ = Advance(y_, advance_);
    held_ = 0;
  }

 private:
  SpoolerState& state_;
  const RecordTarget& target_;
  std::int32_t advance_;
  std::int32_t& y_;
  int held_ = 0;
};

// Takes data bytes in turn until the line is full; returns how many it took.
std::int32_t TakeBytes(LineWriter& lines, const char* bytes, std::int32_t n) {
  for (std::int32_t i = 0; i < n; ++i) {
    if (lines.Full()) return i;
    const unsigned char byte = static_cast<unsigned char>(bytes[i]);
    if (byte == kTextCarriageReturn || byte == kTextShiftIn) continue;
    if (byte == kTextLineFeed || byte == kTextNul) {
      lines.EndLine();
    } else {
      lines.Append(static_cast<char>(byte));
    }
  }
  return n;
}

// The data is read a block at a time; bytes past the end of the stream read as kPastEndByte. A line
// that fills the buffer leaves the stream just after the last byte it took.
void DrawLines(LineWriter& lines, std::streambuf& in, std::int32_t data_length) {
  char block[kTextReadBlock];
  for (std::int32_t left = data_length; left > 0;) {
    const std::int32_t wanted = std::min(left, kTextReadBlock);
    const std::int32_t got =
        static_cast<std::int32_t>(std::max<std::streamsize>(0, in.sgetn(block, wanted)));
    std::memset(block + got, kPastEndByte, static_cast<std::size_t>(wanted - got));
    const std::int32_t taken = TakeBytes(lines, block, wanted);
    if (taken < wanted) {
      if (taken < got) in.pubseekoff(taken - got, std::ios::cur, std::ios::in);
      return;
    }
    left -= wanted;
  }
  if (!lines.Empty()) lines.EndLine();
}

}  // namespace

void DrawTextRecord(SpoolerState& state, const RecordTarget& target, std::istream& stream,
                    std::int32_t record_length, std::int32_t& y) {
  state.view_mode = ViewMode::TextPage;
  const TextMetrics metrics = MetricsFor(target);
  const RecordFont font(target, metrics);
  LineWriter lines(state, target, metrics.advance, y);
  if (record_length > kRecordHeaderSize && stream.rdbuf())
    DrawLines(lines, *stream.rdbuf(), record_length - kRecordHeaderSize);
}
