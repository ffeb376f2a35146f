// The spool database: a Palm database (big-endian) whose records are the job's records, and
// the byte-order helpers of the system. Every operation works on a stream its caller owns.
//
// Reads never fail: a byte beyond the end of the stream reads as kPastEndByte. After such a read
// the stream's error state is cleared, so later seeks and tellg work; the read position then
// stays at the end. A seek that the stream refuses (a negative or unreachable offset taken from
// a damaged file) leaves the stream at its end, so the reads that follow give kPastEndByte.
#pragma once

#include <cstdint>
#include <istream>
#include <ostream>

// What every reader of a job takes a byte beyond the end of its stream for.
constexpr std::uint8_t kPastEndByte = 0xFF;

// One byte, 0 to 255; kPastEndByte beyond the end.
int ReadByte(std::istream& stream);
// One byte, 0 to 255; -1 beyond the end, for readers that must tell the end from a byte.
int ReadByteOrEnd(std::istream& stream);
// Moves the read position to offset from the start; see above for a refused seek.
void SeekTo(std::istream& stream, std::int64_t offset);

std::uint32_t ReadBE32(std::istream& stream);
// A missing second byte makes the whole value 0xFFFF, both bytes kPastEndByte; callers
// sign-extend the result.
std::uint16_t ReadBE16(std::istream& stream);
void WriteLE32(std::uint32_t value, std::ostream& stream);
// Writes the two low bytes of value.
void WriteLE16(std::uint32_t value, std::ostream& stream);

// The signed 16-bit count at kRecordCountOffset (spool/spool_format.h); -1 for a file too short
// to hold it. Leaves the stream just after it, at kRecordListOffset.
std::int32_t ReadRecordCount(std::istream& stream);

// Offset and length of record index (either destination may be null). The length is the
// next record's offset minus this one's, or for the last record the stream's length minus it.
// The index is not checked against the count. Always returns 0; the stream position after the
// call is exactly the one before it.
int LocateRecord(std::istream& stream, std::int32_t index, std::int32_t* offset,
                 std::int32_t* length);

// How many of the first count records (count itself when it is 0 or less) have a list entry
// that starts inside the stream. Every later record's offset reads as -1 (0xFFFFFFFF), so a
// walk over the list can stop there. The stream position after the call is the one before it.
std::int32_t RecordsListed(std::istream& stream, std::int32_t count);
