/*
 * Checks the spool database reader against small hand-built images and against files from the
 * project's own writer. Tests on the StreamKind fixture build an image as a byte string, pass it
 * to Open, which wraps it in the stream type under test, and then call the readers on that stream.
 * They check the values returned and also where the stream stands afterwards, because the readers
 * share one stream and a later read depends on an earlier one leaving it usable. The last two
 * tests need no fixture: one checks the little-endian writers byte by byte, the other reads back a
 * complete built file.
 */
#include "spool/spool_database.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/files.h"
#include "tests/support/temp_dir.h"
#include "tools/spoolwriter/spool_writer.h"

namespace {

// A database image of file_size bytes with the given count field and record offsets.
std::string Database(std::uint16_t count, const std::vector<std::uint32_t>& offsets,
                     std::size_t file_size) {
  // Bytes that are not set stay zero, so a list entry without a given offset reads as offset 0.
  // Choose file_size to cover the entries given: the third one, for example, fills bytes 94 to 97,
  // and replacing beyond the end would grow or throw.
  std::string bytes(file_size, '\0');
  bytes.replace(76, 2, BigEndianBytes(count, 2));
  // An entry takes eight bytes but just its first four, the offset, are filled in.
  for (std::size_t i = 0; i < offsets.size(); ++i)
    bytes.replace(78 + 8 * i, 4, BigEndianBytes(offsets[i], 4));
  return bytes;
}

// The job driver reads the platform's file stream, the tests and fuzzers string streams, and
// the library's file streams are at hand for anyone: every reader behaviour is checked on all.
enum class Stream { File, String, Platform };

class StreamKind : public ::testing::TestWithParam<Stream> {
 protected:
  // Every call replaces stream_, which destroys the stream handed out before, so a reference from
  // an earlier call must not be used again. The loops below therefore fetch a new one for each
  // case.
  std::istream& Open(const std::string& bytes) {
    switch (GetParam()) {
      case Stream::File:
        stream_ = std::make_unique<std::ifstream>(dir_.Write("spool.pdb", bytes), std::ios::binary);
        break;
      case Stream::String:
        stream_ = std::make_unique<std::istringstream>(bytes);
        break;
      case Stream::Platform:
        stream_ = platform::OpenFileStream(dir_.Write("spool.pdb", bytes).c_str());
        break;
    }
    return *stream_;
  }

 private:
  // Members are destroyed in reverse order, so the stream closes its file before the directory
  // object goes. Keep dir_ declared first.
  TempDir dir_;
  std::unique_ptr<std::istream> stream_;
};

// The result becomes part of the test names, where GoogleTest accepts only letters, digits and
// underscores and needs each one to be unique and not empty.
const char* Name(Stream stream) {
  switch (stream) {
    case Stream::File:
      return "File";
    case Stream::String:
      return "String";
    case Stream::Platform:
      return "Platform";
  }
  return "";
}
// GoogleTest finds this by argument-dependent lookup and prints the word in failure messages
// instead of a bare enum value.
void PrintTo(Stream stream, std::ostream* out) { *out << Name(stream); }

INSTANTIATE_TEST_SUITE_P(Streams, StreamKind,
                         ::testing::Values(Stream::File, Stream::String, Stream::Platform),
                         [](const auto& param_info) {
                           return std::string(Name(param_info.param));
                         });

// A length is the next entry's offset minus the record's own, as in 250 - 100 = 150; the last
// record uses the file size instead, 1000 - 400 = 600. Nothing is clamped, so bad offsets show up
// as negative lengths: 200 - 500 = -300.
TEST_P(StreamKind, RecordExtents) {
  struct Case {
    const char* name;
    std::uint16_t count;
    std::vector<std::uint32_t> offsets;
    std::size_t file_size;
    std::int32_t index;
    std::int32_t offset;
    std::int32_t length;
  } cases[] = {
      {"first of three", 3, {100, 250, 400}, 1000, 0, 100, 150},
      {"middle of three", 3, {100, 250, 400}, 1000, 1, 250, 150},
      {"last of three runs to the end", 3, {100, 250, 400}, 1000, 2, 400, 600},
      {"single record", 1, {90}, 300, 0, 90, 210},
      {"offsets going backwards", 2, {500, 200}, 600, 0, 500, -300},
      {"offset beyond the file", 1, {700}, 600, 0, 700, -100},
      // The count decides what is the last record, not the entries present.
      {"count of one ignores the next entry", 1, {100, 250}, 1000, 0, 100, 900},
  };
  for (const Case& c : cases) {
    std::istream& stream = Open(Database(c.count, c.offsets, c.file_size));
    std::int32_t offset = 0;
    std::int32_t length = 0;
    EXPECT_EQ(LocateRecord(stream, c.index, &offset, &length), 0) << c.name;
    EXPECT_EQ(offset, c.offset) << c.name;
    EXPECT_EQ(length, c.length) << c.name;
  }
}

// Records whose list entry starts past the end read offset -1, so walks over a damaged count
// stop at the last entry that starts inside the file; the position is kept.
TEST_P(StreamKind, RecordsListedEndsAtTheFilesEnd) {
  // Entry i starts at 78 + 8 * i. A 79-byte file therefore still lists entry 0, and entry 1 needs
  // byte 86, hence a file of 87. In 1000 bytes entry 115 starts at 998 and entry 116 would start
  // at 1006, so 116 are listed. A count of zero or below comes back unchanged.
  const struct {
    std::size_t file_size;
    std::int32_t count;
    std::int32_t listed;
  } cases[] = {
      {60, 5, 0},   {78, 5, 0},   {79, 5, 1},     {86, 5, 1},         {87, 5, 2},
      {1000, 3, 3}, {1000, 0, 0}, {1000, -1, -1}, {1000, 30000, 116},
  };
  for (const auto& c : cases) {
    std::istream& stream = Open(std::string(c.file_size, '\0'));
    SeekTo(stream, 40);
    EXPECT_EQ(RecordsListed(stream, c.count), c.listed) << c.file_size << " " << c.count;
    EXPECT_EQ(static_cast<std::int64_t>(stream.tellg()), 40) << c.file_size;
    std::int32_t offset = 0;
    LocateRecord(stream, std::max(c.listed, 0), &offset, nullptr);
    // This holds just where the file cut the list short. With 3 of 3 listed in 1000 bytes, the
    // entry at index 3 lies inside the file and reads zeros, not -1.
    if (c.listed >= 0 && c.listed < c.count) {
      EXPECT_EQ(offset, -1) << c.file_size;
    }
  }
}

TEST_P(StreamKind, LocateRecordRestoresThePosition) {
  std::istream& stream = Open(Database(3, {100, 250, 400}, 6000));
  std::int32_t offset = 0;
  std::int32_t length = 0;
  struct Ask {
    std::int32_t index;
    std::int32_t* offset;
    std::int32_t* length;
  } asks[] = {{0, &offset, &length}, {1, &offset, nullptr}, {2, nullptr, &length},
              {2, nullptr, nullptr}, {7, &offset, &length}, {-1, &offset, &length}};
  // The asks cover either output or both being null, and indexes outside the count of 3. Record 2
  // is the last, so its length depends on the file size, and finding that must not move the
  // caller's position either.
  for (const Ask& ask : asks) {
    stream.seekg(5000);
    LocateRecord(stream, ask.index, ask.offset, ask.length);
    EXPECT_EQ(stream.tellg(), 5000) << "index " << ask.index;
  }
  // Even from a position that an earlier read past the end left behind.
  stream.seekg(0, std::ios::end);
  // A standard stream left in a failed state would make tellg return -1 and refuse later seeks, so
  // the 6000 and the length 250 - 100 = 150 below both depend on that state being cleared.
  ReadBE32(stream);
  LocateRecord(stream, 0, &offset, &length);
  EXPECT_EQ(stream.tellg(), 6000);
  EXPECT_EQ(length, 150);
}

TEST_P(StreamKind, RecordCount) {
  struct Case {
    const char* name;
    std::string bytes;
    std::int32_t count;
  } cases[] = {
      {"three", Database(3, {}, 100), 3},
      {"largest usable", Database(0x7FFF, {}, 100), 32767},
      {"0x8000 is negative", Database(0x8000, {}, 100), -32768},
      {"0xFFFF", Database(0xFFFF, {}, 100), -1},
      // Byte 76 is there, byte 77 is not: a missing second byte makes 0xFFFF.
      {"77-byte file", std::string(77, '\0'), -1},
      {"76-byte file", std::string(76, '\0'), -1},
      {"empty file", std::string(), -1},
  };
  // The field is read as a signed 16-bit number, which turns 0x8000 into -32768. In the 77-byte
  // file the zero at byte 76 does not survive as a partial value such as 0x00FF.
  for (const Case& c : cases) {
    std::istream& stream = Open(c.bytes);
    EXPECT_EQ(ReadRecordCount(stream), c.count) << c.name;
  }
}

TEST_P(StreamKind, RecordCountLeavesTheStreamAfterTheField) {
  std::istream& stream = Open(Database(3, {}, 100));
  ReadRecordCount(stream);
  // 76 + 2 = 78 is where the record list starts.
  EXPECT_EQ(stream.tellg(), 78);
}

TEST_P(StreamKind, ReadsPastTheEndGiveFFAndKeepTheStreamUsable) {
  std::istream& stream = Open(std::string("\x12\x34\x56", 3));
  // Missing bytes are filled in one at a time here, unlike in ReadBE16 below, where one missing
  // byte turns both into 0xFF.
  EXPECT_EQ(ReadBE32(stream), 0x123456FFu);
  EXPECT_EQ(stream.tellg(), 3);
  EXPECT_EQ(ReadBE32(stream), 0xFFFFFFFFu);
  // The -1 lets a caller tell the end from a real 0xFF byte, which ReadByte cannot do.
  EXPECT_EQ(ReadByteOrEnd(stream), -1);
  EXPECT_EQ(ReadByte(stream), 0xFF);

  // A plain seekg does nothing while failbit is set, so this works only if the reads past the end
  // left it clear.
  stream.seekg(1);
  EXPECT_EQ(ReadBE16(stream), 0x3456);
  stream.seekg(2);
  EXPECT_EQ(ReadBE16(stream), 0xFFFF) << "a missing second byte makes the whole value";
  EXPECT_EQ(stream.tellg(), 3);
  stream.seekg(0);
  EXPECT_EQ(ReadBE16(stream), 0x1234);
}

TEST_P(StreamKind, RefusedSeeksLeaveTheStreamAtTheEnd) {
  std::istream& stream = Open("abc");
  for (std::int64_t offset :
       {std::int64_t{-1}, std::int64_t{std::numeric_limits<std::int32_t>::min()}}) {
    // Had the refused seek kept the old position, the first read would return 'a' from offset 0
    // and look like valid data.
    SeekTo(stream, offset);
    EXPECT_EQ(ReadByte(stream), 0xFF) << offset;
    EXPECT_EQ(stream.tellg(), 3) << offset;
  }
  SeekTo(stream, 1);
  EXPECT_EQ(ReadByte(stream), 'b');
}

// Indexes and offsets come from an outside file; none of them may overflow or crash.
TEST_P(StreamKind, HostileIndexesAndOffsets) {
  const std::int32_t lowest = std::numeric_limits<std::int32_t>::min();
  const std::int32_t highest = std::numeric_limits<std::int32_t>::max();
  std::istream& stream = Open(Database(0x7FFF, {0x80000000u, 0xFFFFFFFFu, 0x7FFFFFFFu}, 200));
  // The extreme indexes show that entry positions need more than 32 bits. For the highest index,
  // 78 + 8 * index wraps to 70 in 32 bits and would read the header's zeros as offset 0; for the
  // lowest it wraps to 78 and would return entry 0. The -1 of index 1 is the stored 0xFFFFFFFF,
  // not a read past the end.
  const struct {
    std::int32_t index;
    std::int32_t offset;
  } cases[] = {
      {lowest, -1}, {-1, 0},  // the entry falls on the header's zeros at 70
      {0, lowest},  {1, -1},           {2, highest},
      {5000, -1},   {highest - 1, -1}, {highest, -1},  // entries beyond the end: 0xFF
  };
  for (const auto& c : cases) {
    stream.seekg(10);
    std::int32_t offset = 0;
    // The length is requested though only the offset is compared: for index 1 the difference
    // 0x7FFFFFFF - (-1) is one more than int32_t can hold.
    std::int32_t length = 0;
    EXPECT_EQ(LocateRecord(stream, c.index, &offset, &length), 0);
    EXPECT_EQ(stream.tellg(), 10) << c.index;
    EXPECT_EQ(offset, c.offset) << c.index;
  }
  std::int32_t length = 0;
  LocateRecord(stream, 0, nullptr, &length);
  EXPECT_EQ(length, 0x7FFFFFFF) << "-1 - INT32_MIN, as 32-bit arithmetic gives";
}

// The narrow writer keeps the low 16 bits, so 0x12345 is written as 45 23. Expected strings
// containing a zero byte are given an explicit length, since a plain literal would end at that
// byte.
TEST(ByteOrder, LittleEndianWriters) {
  struct Case {
    bool wide;
    std::uint32_t value;
    std::string bytes;
  } cases[] = {
      {true, 0xFFFFFF, std::string("\xFF\xFF\xFF\x00", 4)},
      {true, 0x12345678, "\x78\x56\x34\x12"},
      {false, 1, std::string("\x01\x00", 2)},
      {false, 0x12345, "\x45\x23"},
  };
  for (const Case& c : cases) {
    std::ostringstream out;
    if (c.wide) {
      WriteLE32(c.value, out);
    } else {
      WriteLE16(c.value, out);
    }
    EXPECT_EQ(out.str(), c.bytes) << std::hex << c.value;
  }
}

// The writer's files are what the reader expects: header fields, entries and records laid
// out in index order.
TEST(SpoolFile, WriterAndReaderAgree) {
  // The third record has a payload starting with a zero byte and flags with the top bit set, so
  // text handling or sign extension would show.
  const std::vector<SpoolRecord> records = {TextRecord("first\n", true), TextRecord(""),
                                            SpoolRecord{7, 0x81, std::string("\0\1", 2)}};
  const std::string file = BuildSpoolFile(records);
  std::string name(kDatabaseNameSize, '\0');
  // Comparing the whole field also checks that the rest of it after the name is zero.
  name.replace(0, sizeof kSpoolDatabaseName - 1, kSpoolDatabaseName);
  EXPECT_EQ(file.substr(kDatabaseNameOffset, kDatabaseNameSize), name);
  EXPECT_EQ(file.substr(kDatabaseTypeOffset, kDatabaseCodeSize), kSpoolTypeCode);
  EXPECT_EQ(file.substr(kDatabaseCreatorOffset, kDatabaseCodeSize), kSpoolCreatorCode);

  std::istringstream stream(file);
  ASSERT_EQ(ReadRecordCount(stream), 3);
  // The first record follows the three entries directly, at 102, and each later one starts where
  // the previous one ended.
  std::int32_t expected_offset = 78 + 8 * 3;
  for (std::int32_t i = 0; i < 3; ++i) {
    std::int32_t offset = 0;
    std::int32_t length = 0;
    LocateRecord(stream, i, &offset, &length);
    EXPECT_EQ(offset, expected_offset) << i;
    const SpoolRecord& record = records[i];
    // The 2 counts the type and flags bytes before the payload, so the third record is 4 bytes
    // long. The check is fatal because the length goes into substr next.
    ASSERT_EQ(length, static_cast<std::int32_t>(2 + record.payload.size())) << i;
    const std::string head = {static_cast<char>(record.type), static_cast<char>(record.flags)};
    EXPECT_EQ(file.substr(offset, length), head + record.payload) << i;
    EXPECT_EQ(file.substr(78 + 8 * i + 4, 4), std::string("\0\0\0", 3) + char(i + 1))
        << "attributes 0, unique id i + 1";
    expected_offset += length;
  }
  EXPECT_EQ(expected_offset, static_cast<std::int32_t>(file.size()));
}

}  // namespace
