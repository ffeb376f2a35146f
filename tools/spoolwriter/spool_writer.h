// Writes spool files: a Palm database whose records are text records and 1-, 8- or 16-bit
// bitmap records, raw or run-length compressed. Serves scrivonel-mkspool, the tests, the
// benchmarks and the demo.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SpoolRecord {
  std::uint8_t type = 1;
  std::uint8_t flags = 0;
  std::string payload;  // the bytes after the type and flags bytes
};

constexpr std::uint8_t kContinues = 0x01;   // the page goes on with the next record
constexpr std::uint8_t kCompressed = 0x80;  // bitmap pixel data is run-length compressed

// The whole file: a 78-byte header (name, record count at 76), the record list, the records
// one after the other in index order.
std::string BuildSpoolFile(const std::vector<SpoolRecord>& records);

SpoolRecord TextRecord(const std::string& text, bool continues = false);

struct BitmapParams {
  int type = 2;  // 0: 1-bit, 2: 8-bit palette, 3: 16-bit 5-6-5 (low byte first)
  int width = 0;
  int height = 0;
  int offset_x = 0;
  int offset_y = 0;
  int dpi_x = 72;
  int dpi_y = 72;
  bool compressed = false;
  bool continues = false;
};
// pixels: row_bytes x height bytes, rows top first, in the record's own layout.
SpoolRecord BitmapRecord(const BitmapParams& params, const std::string& pixels);

// Compresses pixel rows with the four operations (repeat, literal, zeros, copy from the row
// above), choosing the shortest at each point. A copy from above is at most a row long, so the
// data decodes alike whether a decoder copies such a run byte by byte or as one block.
std::string CompressRle(const std::string& pixels, int row_bytes);

int RowBytes(int type, int width);
