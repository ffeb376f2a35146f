#include "render/rle.h"

#include <streambuf>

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
  std::uint8_t Above() const {
    if (position_ < row_bytes_ || position_ - row_bytes_ >= size_) return 0;
    return buffer_[position_ - row_bytes_];
  }

 private:
  std::uint8_t* buffer_;
  std::size_t size_;
  std::size_t row_bytes_;
  std::size_t position_ = 0;
};

std::uint8_t Operand(std::streambuf& in) {
  const int byte = in.sbumpc();
  return byte == kEnd ? 0xFF : static_cast<std::uint8_t>(byte);
}

void RunOperation(int control, int n, std::streambuf& in, RleOutput& out) {
  switch (control & 3) {
    case 0: {
      const std::uint8_t byte = Operand(in);
      for (int i = 0; i < n; ++i) out.Put(byte);
      break;
    }
    case 1:
      for (int i = 0; i < n; ++i) out.Put(Operand(in));
      break;
    case 2:
      for (int i = 0; i < n; ++i) out.Put(0);
      break;
    default:
      for (int i = 0; i < n; ++i) out.Put(out.Above());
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
    if (control == 0) continue;
    const int n = (control >> 2) + 1;
    RunOperation(control, n, *in, out);
    remaining -= n;
  }
}
