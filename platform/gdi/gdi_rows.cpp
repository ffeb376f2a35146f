// Row writes of block copies. A page raster is larger than the cache, so a long row goes out
// with streaming stores: the processor then need not read each destination line before it
// overwrites it whole.
#include <algorithm>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "platform/gdi/gdi_objects.h"

namespace platform {

namespace {

constexpr std::size_t kStreamBytes = 4096;  // shorter rows stay in the cache for what follows

#ifdef __SSE2__
// Plain copies up to the first 16-byte boundary of out and after the last; streaming stores,
// a cache line at a time where the row allows, in between.
void StreamRow(std::uint8_t* out, const std::uint8_t* row, std::size_t bytes) {
  const std::size_t head = (16 - reinterpret_cast<std::uintptr_t>(out) % 16) % 16;
  std::memcpy(out, row, head);
  std::size_t done = head;
  for (; done + 64 <= bytes; done += 64) {
    const auto* in = reinterpret_cast<const __m128i*>(row + done);
    auto* to = reinterpret_cast<__m128i*>(out + done);
    const __m128i a = _mm_loadu_si128(in);
    const __m128i b = _mm_loadu_si128(in + 1);
    const __m128i c = _mm_loadu_si128(in + 2);
    const __m128i d = _mm_loadu_si128(in + 3);
    _mm_stream_si128(to, a);
    _mm_stream_si128(to + 1, b);
    _mm_stream_si128(to + 2, c);
    _mm_stream_si128(to + 3, d);
  }
  for (; done + 16 <= bytes; done += 16) {
    _mm_stream_si128(reinterpret_cast<__m128i*>(out + done),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + done)));
  }
  std::memcpy(out + done, row + done, bytes - done);
}
#endif

}  // namespace

void WriteRow(void* out, const void* row, std::size_t bytes) {
#ifdef __SSE2__
  if (bytes > kStreamBytes) {
    StreamRow(static_cast<std::uint8_t*>(out), static_cast<const std::uint8_t*>(row), bytes);
    return;
  }
#endif
  std::memcpy(out, row, bytes);
}

void WriteWords(void* out, std::uint16_t word, std::size_t bytes) {
  auto* words = static_cast<std::uint16_t*>(out);
#ifdef __SSE2__
  if (bytes > kStreamBytes) {
    const std::size_t head = (16 - reinterpret_cast<std::uintptr_t>(out) % 16) % 16 / 2;
    std::fill_n(words, head, word);
    std::size_t done = head * 2;
    const __m128i all = _mm_set1_epi16(static_cast<short>(word));
    for (; done + 16 <= bytes; done += 16) {
      _mm_stream_si128(reinterpret_cast<__m128i*>(static_cast<std::uint8_t*>(out) + done), all);
    }
    std::fill_n(words + done / 2, (bytes - done) / 2, word);
    _mm_sfence();
    return;
  }
#endif
  std::fill_n(words, bytes / 2, word);
}

void EndRowWrites() {
#ifdef __SSE2__
  _mm_sfence();  // streamed stores become visible in order with what follows
#endif
}

}  // namespace platform
