#include "render/rle.h"

#include <algorithm>
#include <cstring>
#include <streambuf>

#include "spool/spool_database.h"
#include "spool/spool_format.h"

namespace {

constexpr int kEnd = std::char_traits<char>::eof();

// The decoder reads through the stream buffer, so running out of data never puts the stream
// into a failed state that would hide its position from the renderer.
class RleOutput {
 public:
  RleOutput(std::uint8_t* buffer, std::size_t size, std::size_t row_bytes)
      : buffer_(buffer), size_(size), row_bytes_(row_bytes) {}

  void Put(std::uint8_t byte) {
    if (position_ < size_) buffer_[position_] = byte;
    ++position_;
  }
  // n bytes at once, those past the buffer dropped.
  void Put(const std::uint8_t* bytes, int n) {
    if (const std::size_t room = Room(n)) std::memcpy(buffer_ + position_, bytes, room);
    position_ += n;
  }
  void Fill(std::uint8_t byte, int n) {
    if (const std::size_t room = Room(n)) std::memset(buffer_ + position_, byte, room);
    position_ += n;
  }
  // n bytes from the row above (zero before the first row), a row's worth at a time, so a
  // run longer than a row repeats what it has just written.
  void CopyAbove(int n) {
    while (n > 0 && position_ < row_bytes_) {
      Put(0);
      --n;
    }
    while (n > 0 && position_ < size_) {
      const std::size_t chunk =
          std::min({static_cast<std::size_t>(n), row_bytes_, size_ - position_});
      std::memcpy(buffer_ + position_, buffer_ + position_ - row_bytes_, chunk);
      position_ += chunk;
      n -= static_cast<int>(chunk);
    }
    position_ += n;
  }

 private:
  std::size_t Room(int n) const {
    return position_ < size_ ? std::min<std::size_t>(n, size_ - position_) : 0;
  }

  std::uint8_t* buffer_;
  std::size_t size_;
  std::size_t row_bytes_;
  std::size_t position_ = 0;
};

std::uint8_t Operand(std::streambuf& in) {
  const int byte = in.sbumpc();
  return byte == kEnd ? kPastEndByte : static_cast<std::uint8_t>(byte);
}

// Up to a run's operand bytes in one read; those past the end of the stream read as
// kPastEndByte.
void PutOperands(int n, std::streambuf& in, RleOutput& out) {
  std::uint8_t bytes[kRleMaxRun];
  const std::streamsize got =
      std::max<std::streamsize>(0, in.sgetn(reinterpret_cast<char*>(bytes), n));
  std::memset(bytes + got, kPastEndByte, static_cast<std::size_t>(n - got));
  out.Put(bytes, n);
}

void RunOperation(int control, int n, std::streambuf& in, RleOutput& out) {
  switch (RleOperationOf(control)) {
    case kRleRepeat:
      out.Fill(Operand(in), n);
      break;
    case kRleLiteral:
      PutOperands(n, in, out);
      break;
    case kRleZeros:
      out.Fill(0, n);
      break;
    case kRleCopyAbove:
      out.CopyAbove(n);
      break;
  }
}

}  // namespace

void DecodeRle(std::istream& stream, std::uint8_t* buffer, std::size_t buffer_size,
               std::int32_t row_bytes, std::int32_t height) {
  std::int64_t remaining = static_cast<std::int64_t>(row_bytes) * height;
  if (remaining <= 0 || row_bytes <= 0) return;
  std::streambuf* in = stream.rdbuf();
  if (in == nullptr) return;
  RleOutput out(buffer, buffer_size, static_cast<std::size_t>(row_bytes));
  while (remaining > 0) {
    const int control = in->sbumpc();
    if (control == kEnd) return;
    if (control == kRleSkip) continue;
    const int n = RleRunOf(control);
    RunOperation(control, n, *in, out);
    remaining -= n;
  }
}
