// Writes spool files: a Palm database whose records are text records and 1-, 8- or 16-bit
// bitmap records, raw or run-length compressed. Serves scrivonel-mkspool, the tests, the
// benchmarks and the demo.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "spool/spool_format.h"

struct SpoolRecord {
  std::uint8_t type = kRecordText;
  std::uint8_t flags = 0;
  std::string payload;  // the bytes after the type and flags bytes
};

// The low `bytes` bytes of value, most significant first, as the database and bitmap headers
// hold their fields.
std::string BigEndianBytes(std::uint32_t value, int bytes);

// The whole file: the database header (name, type and creator codes, record count), the record
// list, the records one after the other in index order.
std::string BuildSpoolFile(const std::vector<SpoolRecord>& records);

SpoolRecord TextRecord(const std::string& text, bool continues = false);

struct BitmapParams {
  int type = kRecord8Bit;  // a bitmap RecordType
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
