// The spool file's format, named once: the Palm database header and record list, the job
// records' type and flags, the bitmap header, the pixel layouts and the run-length operations.
// The reader, the renderer, the BMP export and the spool writer all take their numbers from here.
// Offsets are in bytes; multi-byte database and bitmap header fields are big-endian.
#pragma once

#include <cstdint>

// The database header, offsets from the start of the file.
constexpr int kDatabaseNameOffset = 0;      // the database's name, zero-padded
constexpr int kDatabaseNameSize = 32;       // bytes of the name field
constexpr int kDatabaseTypeOffset = 60;     // the four-letter type code
constexpr int kDatabaseCreatorOffset = 64;  // the four-letter creator code
constexpr int kDatabaseCodeSize = 4;        // bytes of the type and creator codes
constexpr int kRecordCountOffset = 76;      // the record count, a signed 16-bit value
constexpr int kRecordCountSize = 2;         // bytes of the record count
constexpr int kRecordListOffset = 78;       // the record list follows the header directly
constexpr int kMaxRecordCount = 32767;      // a larger count reads as negative: no records

// The name and codes a spool file carries. The reader never checks them (any Palm database is
// read as a job); the desktop knows a spool file by the codes (its MIME type and thumbnailer).
constexpr char kSpoolDatabaseName[] = "Scrivonel Spool File";
static_assert(sizeof kSpoolDatabaseName <= kDatabaseNameSize);  // with its zero
constexpr char kSpoolTypeCode[] = "DATA";
constexpr char kSpoolCreatorCode[] = "ScrV";
static_assert(sizeof kSpoolTypeCode - 1 == kDatabaseCodeSize &&
              sizeof kSpoolCreatorCode - 1 == kDatabaseCodeSize);

// One entry of the record list per record, offsets from the start of the entry.
constexpr int kRecordEntrySize = 8;        // bytes of one entry
constexpr int kEntryRecordOffset = 0;      // the record's offset from the start of the file
constexpr int kEntryRecordOffsetSize = 4;  // bytes of that offset
constexpr int kEntryAttributesOffset = 4;  // the record's attributes (1 byte, ignored)
constexpr int kEntryUniqueIdOffset = 5;    // the record's unique ID (ignored)
constexpr int kEntryUniqueIdSize = 3;      // bytes of the unique ID

// Where record index's entry starts in the file.
constexpr std::int64_t RecordEntryOffset(std::int64_t index) {
  return kRecordListOffset + kRecordEntrySize * index;
}

// The first byte of every record. Any other value is a record that draws nothing. Plain, so
// that it compares directly with the byte read from the file.
enum RecordType : std::uint8_t {
  kRecord1Bit = 0,   // 1-bit bitmap
  kRecordText = 1,   // text lines
  kRecord8Bit = 2,   // 8-bit bitmap, indices into the job palette
  kRecord16Bit = 3,  // 16-bit 5-6-5 bitmap
};

// Whether type is one of the three bitmap record types.
constexpr bool IsBitmapRecord(int type) {
  return type == kRecord1Bit || type == kRecord8Bit || type == kRecord16Bit;
}

// The record header, offsets from the start of the record.
constexpr int kRecordTypeOffset = 0;   // 1 byte: a RecordType
constexpr int kRecordFlagsOffset = 1;  // 1 byte: the flag bits below
constexpr int kRecordHeaderSize = 2;   // the payload starts here
// Readers take the two bytes one after the other.
static_assert(kRecordFlagsOffset == kRecordTypeOffset + 1);
static_assert(kRecordHeaderSize == kRecordFlagsOffset + 1);

// Bits of the flags byte; the others are ignored.
constexpr std::uint8_t kContinues = 0x01;   // the page goes on with the next record
constexpr std::uint8_t kCompressed = 0x80;  // bitmap pixel data is run-length compressed

// Bytes of a text record's payload that are not characters.
constexpr std::uint8_t kTextLineFeed = 10;        // ends a line
constexpr std::uint8_t kTextNul = 0;              // ends a line too
constexpr std::uint8_t kTextCarriageReturn = 13;  // ignored
constexpr std::uint8_t kTextShiftIn = 15;         // ignored

// The bitmap header after the record header: six unsigned 16-bit fields in this order, then
// reserved bytes, then the pixel data. Offsets from the start of the record.
constexpr int kBitmapFieldSize = 2;         // bytes of each field
constexpr int kMaxBitmapField = 65535;      // the largest value a field holds
constexpr int kBitmapWidthOffset = 2;       // pixels per row
constexpr int kBitmapHeightOffset = 4;      // number of rows
constexpr int kBitmapOffsetXOffset = 6;     // left edge from the origin x, in image pixels
constexpr int kBitmapOffsetYOffset = 8;     // top from the current y, in image pixels
constexpr int kBitmapDpiXOffset = 10;       // horizontal image pixels per inch
constexpr int kBitmapDpiYOffset = 12;       // vertical image pixels per inch
constexpr int kBitmapReservedOffset = 14;   // reserved, read and ignored
constexpr int kBitmapReservedSize = 4;      // bytes of the reserved field
constexpr int kBitmapPixelDataOffset = 18;  // raw or compressed pixel data
constexpr int kBitmapHeaderSize = kBitmapPixelDataOffset - kRecordHeaderSize;  // 16 bytes
static_assert(kBitmapWidthOffset == kRecordHeaderSize);
static_assert(kBitmapReservedOffset == kBitmapDpiYOffset + kBitmapFieldSize);
static_assert(kBitmapPixelDataOffset == kBitmapReservedOffset + kBitmapReservedSize);

// Bits per pixel of a bitmap record type; 0 for any other type.
constexpr int BitsPerPixel(int type) {
  switch (type) {
    case kRecord1Bit:
      return 1;
    case kRecord8Bit:
      return 8;
    case kRecord16Bit:
      return 16;
    default:
      return 0;
  }
}

// Bytes of one pixel row: rows are packed, top row first, with no alignment. 0 for a type
// that is not a bitmap.
constexpr std::int32_t RowBytes(int type, std::int32_t width) {
  switch (type) {
    case kRecord1Bit:
      return (width + 7) / 8;
    case kRecord8Bit:
      return width;
    case kRecord16Bit:
      return 2 * width;
    default:
      return 0;
  }
}

// 1-bit rows: eight pixels a byte, the leftmost in the top bit; a set bit is black.
constexpr std::int32_t MonoByteOf(std::int32_t x) { return x / 8; }
constexpr std::uint8_t MonoBitOf(std::int32_t x) { return 0x80 >> (x % 8); }

// 16-bit pixels: a 5-6-5 value stored low byte first, red in its top five bits.
constexpr int kColourPixelBytes = BitsPerPixel(kRecord16Bit) / 8;
constexpr int kRedShift = 11;
constexpr int kGreenShift = 5;
constexpr int ColourPixel(std::uint8_t low, std::uint8_t high) { return low | (high << 8); }
constexpr int Red5(int pixel) { return pixel >> kRedShift; }
constexpr int Green6(int pixel) { return (pixel >> kGreenShift) & 0x3F; }
constexpr int Blue5(int pixel) { return pixel & 0x1F; }
constexpr int PackColourPixel(int red5, int green6, int blue5) {
  return (red5 << kRedShift) | (green6 << kGreenShift) | blue5;
}

// The components widened to 8 bits with their low bits zero, and 8-bit components narrowed to
// a pixel by dropping those bits, so that narrowing a widened pixel gives it back.
constexpr int kRedBlueDroppedBits = 8 - 5;
constexpr int kGreenDroppedBits = 8 - 6;
constexpr int Red8(int pixel) { return Red5(pixel) << kRedBlueDroppedBits; }
constexpr int Green8(int pixel) { return Green6(pixel) << kGreenDroppedBits; }
constexpr int Blue8(int pixel) { return Blue5(pixel) << kRedBlueDroppedBits; }
constexpr int ColourPixelFrom8(int red, int green, int blue) {
  return PackColourPixel(red >> kRedBlueDroppedBits, green >> kGreenDroppedBits,
                         blue >> kRedBlueDroppedBits);
}

// Compressed pixel data: operations, each a control byte c, then its operands. Control byte 0
// is skipped; otherwise c's low two bits are the operation and c >> 2, plus one, the run n.
enum RleOperation {
  kRleRepeat = 0,     // one operand byte, repeated n times
  kRleLiteral = 1,    // n operand bytes, as they are
  kRleZeros = 2,      // n zero bytes
  kRleCopyAbove = 3,  // the n bytes a row before the output position
};
constexpr int kRleSkip = 0;     // the control byte that is no operation
constexpr int kRleMaxRun = 64;  // the longest run a control byte holds
constexpr RleOperation RleOperationOf(int control) { return RleOperation(control & 3); }
constexpr int RleRunOf(int control) { return (control >> 2) + 1; }
constexpr std::uint8_t RleControl(RleOperation operation, int run) {
  return static_cast<std::uint8_t>(((run - 1) << 2) | operation);
}
