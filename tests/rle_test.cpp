/*
 * Checks the run-length decoder and compressor, first against hand-written byte streams and then
 * against each other. Decode runs the decoder with marked spare room after the image and returns
 * both the buffer and the unread input, so a test sees what was written, what was left alone and
 * where reading stopped. One test bypasses that helper to give the decoder less room than the
 * image claims. The compressor's output is decoded again and compared with the generated pixels,
 * and its size is bounded for two easy images.
 */
#include "render/rle.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tools/spoolwriter/spool_writer.h"

namespace {

// None of the hand-written streams writes this value, so a buffer byte that still holds it was not
// touched.
constexpr std::uint8_t kUntouched = 0x55;
// A control byte covers at most 64 bytes, so a last run that starts inside the image ends well
// within this room.
constexpr std::size_t kSpare = 256;

// Appends byte by byte, so zero bytes such as the 0x00 control byte stay in the string, where a C
// string would end.
std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

struct Decoded {
  std::vector<std::uint8_t> buffer;  // image bytes plus the spare room, pre-set to kUntouched
  std::string rest;                  // what the decoder left in the stream
};

Decoded Decode(const std::string& data, int row_bytes, int height) {
  Decoded result;
  result.buffer.assign(static_cast<std::size_t>(row_bytes) * height + kSpare, kUntouched);
  std::istringstream stream(data);
  DecodeRle(stream, result.buffer.data(), result.buffer.size(), row_bytes, height);
  // Reads the stream's buffer directly, so it still works, giving an empty string, after the
  // decoder has hit the end of the data.
  result.rest.assign(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
  return result;
}

// In these streams the low two bits of a control byte choose the operation (0 repeat, 1 literal, 2
// zeros, 3 copy from the row above) and the upper six hold the count less one: 0x13 is 4 * 4 + 3,
// a copy of 5 bytes. A control byte of 0x00 is skipped instead of repeating once.
struct ControlCase {
  const char* name;
  int row_bytes;
  int height;
  std::string data;
  std::vector<int> expected;  // the buffer's first bytes; the rest must stay untouched
  std::string rest;
};

std::string Literal64() {
  std::string bytes = Bytes({0xFD});
  for (int i = 0; i < 64; ++i) bytes += static_cast<char>(i + 1);
  return bytes;
}
std::vector<int> Counting64() {
  std::vector<int> v;
  for (int i = 0; i < 64; ++i) v.push_back(i + 1);
  return v;
}

// Each case ends its data with a marker byte 0x77 that the decoder must leave unread, unless
// the data runs out first.
const ControlCase kControlCases[] = {
    {"zero control byte is skipped", 1, 1, Bytes({0x00, 0x01, 0xAA, 0x77}), {0xAA}, "\x77"},
    {"01 copies one literal byte", 1, 1, Bytes({0x01, 0xAA, 0x77}), {0xAA}, "\x77"},
    {"FD copies 64 literal bytes", 64, 1, Literal64() + "\x77", Counting64(), "\x77"},
    {"02 writes one zero", 1, 1, Bytes({0x02, 0x77}), {0x00}, "\x77"},
    {"FE writes 64 zeros", 64, 1, Bytes({0xFE, 0x77}), std::vector<int>(64, 0), "\x77"},
    {"03 copies from the row above",
     2,
     2,
     Bytes({0x05, 0xAA, 0xBB, 0x03, 0x03, 0x77}),
     {0xAA, 0xBB, 0xAA, 0xBB},
     "\x77"},
    {"4x2 example: repeat then copy row",
     4,
     2,
     Bytes({0x0C, 0x05, 0x0F, 0x77}),
     {5, 5, 5, 5, 5, 5, 5, 5},
     "\x77"},
    {"run that fills the image exactly", 5, 1, Bytes({0x10, 0x07, 0x77}), {7, 7, 7, 7, 7}, "\x77"},
    {"final run overshoots into the spare room",
     5,
     1,
     Bytes({0x1C, 0x07, 0x77}),
     {7, 7, 7, 7, 7, 7, 7, 7},
     "\x77"},
    {"copy in the first row reads zeros",
     5,
     1,
     Bytes({0x0B, 0x05, 0xAA, 0xBB, 0x77}),
     {0, 0, 0, 0xAA, 0xBB},
     "\x77"},
    {"copy from the first row into the second",
     2,
     2,
     Bytes({0x01, 0xAA, 0x0B, 0x77}),
     {0xAA, 0, 0xAA, 0},
     "\x77"},
    {"copy longer than a row repeats the row above",
     2,
     4,
     Bytes({0x05, 0xAA, 0xBB, 0x13, 0x02, 0x77}),
     {0xAA, 0xBB, 0xAA, 0xBB, 0xAA, 0xBB, 0xAA, 0},
     "\x77"},
    {"missing repeat operand reads 0xFF", 4, 1, Bytes({0x0C}), {0xFF, 0xFF, 0xFF, 0xFF}, ""},
    {"literal cut short reads 0xFF", 4, 1, Bytes({0x0D, 0x01}), {0x01, 0xFF, 0xFF, 0xFF}, ""},
    {"data ending early leaves the rest as it was", 4, 2, Bytes({0x05, 0x01, 0x02}), {1, 2}, ""},
    {"empty image reads nothing", 0, 3, Bytes({0x01, 0x77}), {}, Bytes({0x01, 0x77})},
};

TEST(DecodeRle, ControlBytes) {
  for (const ControlCase& c : kControlCases) {
    SCOPED_TRACE(c.name);
    const Decoded decoded = Decode(c.data, c.row_bytes, c.height);
    // Covers the spare room too: 0x1C with width 5 may write 8 bytes, and a ninth would fail here.
    for (std::size_t i = 0; i < decoded.buffer.size(); ++i) {
      const int expected = i < c.expected.size() ? c.expected[i] : kUntouched;
      ASSERT_EQ(decoded.buffer[i], expected) << "at byte " << i;
    }
    EXPECT_EQ(decoded.rest, c.rest);
  }
}

// Whatever the input claims, nothing is written past the size the caller gives.
TEST(DecodeRle, WritesStayInsideTheBuffer) {
  const std::string hostile[] = {Bytes({0xFE, 0xFE, 0xFE, 0xFE}), Bytes({0xFC, 0x11}), Literal64(),
                                 Bytes({0x05, 1, 2, 0xFF, 0xFF})};
  for (const std::string& data : hostile) {
    std::vector<std::uint8_t> memory(64, kUntouched);
    std::istringstream stream(data);
    // The image claims 4 * 100 = 400 bytes but only 16 are offered, and each stream asks for more
    // than 16. The 8 bytes before and the 40 after act as guards.
    DecodeRle(stream, memory.data() + 8, 16, 4, 100);
    for (std::size_t i = 0; i < memory.size(); ++i) {
      if (i >= 8 && i < 24) continue;
      ASSERT_EQ(memory[i], kUntouched) << "at byte " << i;
    }
  }
}

// Images with long runs, zero areas, repeated rows and noise, so that every operation of the
// compressor is used.
std::string StructuredImage(std::mt19937& random, int row_bytes, int height) {
  std::string pixels(static_cast<std::size_t>(row_bytes) * height, '\0');
  for (int y = 0; y < height; ++y) {
    const int kind = static_cast<int>(random() % 4);
    for (int x = 0; x < row_bytes; ++x) {
      char& byte = pixels[static_cast<std::size_t>(y) * row_bytes + x];
      // A first row of this kind stays all zero, as it has no row above.
      if (kind == 0 && y > 0) byte = pixels[static_cast<std::size_t>(y - 1) * row_bytes + x];
      // Runs of 37 equal bytes: x from 0 to 36 gives 1, from 37 to 73 gives 4.
      if (kind == 1) byte = static_cast<char>((x / 37) * 3 + 1);
      if (kind == 2) byte = static_cast<char>(random() % 3 == 0 ? random() : 0);
      if (kind == 3) byte = static_cast<char>(random());
    }
  }
  return pixels;
}

TEST(CompressRle, RoundTripsThroughTheDecoder) {
  // The fixed seed makes a failing trial repeatable. Widths 64 and 65 lie at and just past the
  // longest run.
  std::mt19937 random(20240611);
  const int shapes[][2] = {{1, 1}, {1, 200}, {3, 7}, {64, 5}, {65, 9}, {200, 30}, {1000, 4}};
  for (const auto& shape : shapes) {
    for (int trial = 0; trial < 20; ++trial) {
      const int row_bytes = shape[0];
      const int height = shape[1];
      const std::string pixels = StructuredImage(random, row_bytes, height);
      const std::string packed = CompressRle(pixels, row_bytes);
      const Decoded decoded = Decode(packed + "\x77", row_bytes, height);
      ASSERT_EQ(std::string(decoded.buffer.begin(), decoded.buffer.begin() + pixels.size()), pixels)
          << row_bytes << " x " << height << " trial " << trial;
      // The decoder ends exactly where the compressed data ends, with no overshoot.
      ASSERT_EQ(decoded.rest, "\x77");
      ASSERT_EQ(decoded.buffer[pixels.size()], kUntouched);
    }
  }
}

TEST(CompressRle, PacksRunsAndRepeatedRowsTightly) {
  // These 5000 zeros need at least 79 control bytes, one under the limit.
  const std::string blank(100 * 50, '\0');
  EXPECT_LE(CompressRle(blank, 100).size(), 80u);  // 64 zeros per control byte
  std::string striped;
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 100; ++x) striped += static_cast<char>(x * 7 + 1);
  // The first row goes literally; every later row is copied from the one above.
  EXPECT_LE(CompressRle(striped, 100).size(), 102u + 49u * 2u);
  EXPECT_EQ(CompressRle("", 10), "");
}

}  // namespace
