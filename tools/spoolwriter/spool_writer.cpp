#include "tools/spoolwriter/spool_writer.h"

#include <cstddef>

namespace {

constexpr std::size_t kHeaderSize = 78;
constexpr std::size_t kEntrySize = 8;
constexpr char kDatabaseName[] = "Scrivonel Spool File";
constexpr char kTypeCode[] = "DATA";
constexpr char kCreatorCode[] = "ScrV";

void PutBE(std::string& out, std::size_t at, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i)
    out[at + i] = static_cast<char>((value >> (8 * (bytes - 1 - i))) & 0xFF);
}

}  // namespace

std::string BuildSpoolFile(const std::vector<SpoolRecord>& records) {
  std::string file(kHeaderSize + kEntrySize * records.size(), '\0');
  file.replace(0, sizeof kDatabaseName - 1, kDatabaseName);
  file.replace(60, 4, kTypeCode);
  file.replace(64, 4, kCreatorCode);
  PutBE(file, 76, static_cast<std::uint32_t>(records.size()), 2);
  for (std::size_t i = 0; i < records.size(); ++i) {
    const std::size_t entry = kHeaderSize + kEntrySize * i;
    PutBE(file, entry, static_cast<std::uint32_t>(file.size()), 4);
    PutBE(file, entry + 5, static_cast<std::uint32_t>(i + 1), 3);
    file += static_cast<char>(records[i].type);
    file += static_cast<char>(records[i].flags);
    file += records[i].payload;
  }
  return file;
}

SpoolRecord TextRecord(const std::string& text, bool continues) {
  return SpoolRecord{1, continues ? kContinues : std::uint8_t{0}, text};
}
