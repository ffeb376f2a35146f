/*
 * Assembles a spool file in memory: a zero-filled header and record list come first, then each
 * record is appended once its list entry is filled in. Numbers in the header and list go through
 * BigEndianBytes, so their byte order does not depend on the machine.
 */
#include "tools/spoolwriter/spool_writer.h"

#include <cstddef>

std::string BigEndianBytes(std::uint32_t value, int bytes) {
  std::string out(static_cast<std::size_t>(bytes), '\0');
  // For 0x1234 in 2 bytes the shifts are 8 and 0, giving 0x12 then 0x34. More than 4 bytes would
  // shift by the full width of value, which is undefined.
  for (int i = 0; i < bytes; ++i) out[i] = static_cast<char>(value >> (8 * (bytes - 1 - i)));
  return out;
}

std::string BuildSpoolFile(const std::vector<SpoolRecord>& records) {
  std::string file(static_cast<std::size_t>(RecordEntryOffset(records.size())), '\0');
  file.replace(kDatabaseNameOffset, sizeof kSpoolDatabaseName - 1, kSpoolDatabaseName);
  file.replace(kDatabaseTypeOffset, kDatabaseCodeSize, kSpoolTypeCode);
  file.replace(kDatabaseCreatorOffset, kDatabaseCodeSize, kSpoolCreatorCode);
  file.replace(kRecordCountOffset, kRecordCountSize,
               BigEndianBytes(static_cast<std::uint32_t>(records.size()), kRecordCountSize));
  for (std::size_t i = 0; i < records.size(); ++i) {
    const std::size_t entry = static_cast<std::size_t>(RecordEntryOffset(i));
    // The current size is where this record's type byte will land, so the entry must be written
    // before the record is appended.
    file.replace(entry + kEntryRecordOffset, kEntryRecordOffsetSize,
                 BigEndianBytes(static_cast<std::uint32_t>(file.size()), kEntryRecordOffsetSize));
    file.replace(entry + kEntryUniqueIdOffset, kEntryUniqueIdSize,
                 BigEndianBytes(static_cast<std::uint32_t>(i + 1), kEntryUniqueIdSize));
    file += static_cast<char>(records[i].type);
    file += static_cast<char>(records[i].flags);
    file += records[i].payload;
  }
  return file;
}

SpoolRecord TextRecord(const std::string& text, bool continues) {
  return SpoolRecord{kRecordText, continues ? kContinues : std::uint8_t{0}, text};
}
