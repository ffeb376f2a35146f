/*
 * Decodes big-endian numbers and record positions from a stream, and encodes little-endian
 * numbers. Reads go through ReadByteOrEnd, which clears the error state at the end so that later
 * seeks still work. LocateRecord and RecordsListed put the read position back afterwards, while
 * ReadRecordCount moves it.
 */
#include "spool/spool_database.h"

#include <algorithm>

#include "spool/spool_format.h"

namespace {

// The current read position, or -1 when the stream has none.
std::int64_t Position(std::istream& stream) {
  // tellg gives -1 while a failure is flagged, so stale errors go first.
  stream.clear();
  return static_cast<std::int64_t>(stream.tellg());
}

// Differences of file offsets wrap as 32-bit values do; the file decides them, not us.
std::int32_t Wrap32(std::int64_t value) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

void SeekToEnd(std::istream& stream) {
  stream.clear();
  stream.seekg(0, std::ios::end);
  stream.clear();
}

}  // namespace

int ReadByteOrEnd(std::istream& stream) {
  const int c = stream.get();
  if (c == std::istream::traits_type::eof()) {
    stream.clear();
    return -1;
  }
  return c;
}

int ReadByte(std::istream& stream) {
  const int c = ReadByteOrEnd(stream);
  return c < 0 ? kPastEndByte : c;
}

void SeekTo(std::istream& stream, std::int64_t offset) {
  stream.clear();
  static_assert(sizeof(std::streamoff) >= sizeof(offset));
  // A negative offset skips the seek and ends up at the stream's end, like a refused one.
  if (offset >= 0) {
    stream.seekg(static_cast<std::streamoff>(offset), std::ios::beg);
    if (!stream.fail()) return;
  }
  SeekToEnd(stream);
}

std::uint32_t ReadBE32(std::istream& stream) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value = (value << 8) | static_cast<std::uint32_t>(ReadByte(stream));
  return value;
}

std::uint16_t ReadBE16(std::istream& stream) {
  // A missing high byte needs no check, because the low byte is then missing too.
  const int high = ReadByte(stream);
  const int low = ReadByteOrEnd(stream);
  if (low < 0) return static_cast<std::uint16_t>(kPastEndByte << 8 | kPastEndByte);
  return static_cast<std::uint16_t>((high << 8) | low);
}

void WriteLE32(std::uint32_t value, std::ostream& stream) {
  for (int i = 0; i < 4; ++i) stream.put(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void WriteLE16(std::uint32_t value, std::ostream& stream) {
  stream.put(static_cast<char>(value & 0xFF));
  stream.put(static_cast<char>((value >> 8) & 0xFF));
}

std::int32_t ReadRecordCount(std::istream& stream) {
  SeekTo(stream, kRecordCountOffset);
  // The signed cast turns 0xFFFF into -1 and 0x8000 into -32768.
  return static_cast<std::int16_t>(ReadBE16(stream));
}

int LocateRecord(std::istream& stream, std::int32_t index, std::int32_t* offset,
                 std::int32_t* length) {
  const std::int64_t saved = Position(stream);
  SeekTo(stream, RecordEntryOffset(index) + kEntryRecordOffset);
  // Sign extension makes an entry of 0xFFFFFFFF -1 rather than 4294967295.
  const std::int64_t start = static_cast<std::int32_t>(ReadBE32(stream));
  if (offset) *offset = static_cast<std::int32_t>(start);
  if (length) {
    const std::int32_t count = ReadRecordCount(stream);
    std::int64_t end = 0;
    // Widened so that the largest index plus one cannot overflow; an index at or past the last
    // record measures to the stream's end.
    if (static_cast<std::int64_t>(index) + 1 < count) {
      SeekTo(stream, RecordEntryOffset(index + 1) + kEntryRecordOffset);
      end = static_cast<std::int32_t>(ReadBE32(stream));
    } else {
      SeekToEnd(stream);
      end = Position(stream);
    }
    *length = Wrap32(end - start);
  }
  if (saved >= 0) SeekTo(stream, saved);
  return 0;
}

std::int32_t RecordsListed(std::istream& stream, std::int32_t count) {
  const std::int64_t saved = Position(stream);
  SeekToEnd(stream);
  const std::int64_t size = Position(stream);
  if (saved >= 0) SeekTo(stream, saved);
  // Rounds up so that an entry cut short still counts: a size of 87 leaves 9 bytes of list, and (9
  // + 7) / 8 is 2.
  const std::int64_t listed =
      size > kRecordListOffset
          ? (size - kRecordListOffset + kRecordEntrySize - 1) / kRecordEntrySize
          : 0;
  // Compared in 64 bits, so a huge stream's tally is not truncated before the smaller value is
  // taken.
  return static_cast<std::int32_t>(std::min<std::int64_t>(count, listed));
}
