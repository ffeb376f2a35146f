// White fills and block copies. Every operation is clipped to the destination and to the
// source bitmap before it iterates, so its cost is that of the visible part only.
#include <algorithm>
#include <cstring>
#include <type_traits>
#include <vector>

#include "platform/gdi/gdi_objects.h"

namespace platform {

namespace {

struct Span {
  Wide begin = 0;
  Wide end = 0;
  bool empty() const { return begin >= end; }
};

Wide CeilDiv(Wide a, Wide b) { return (a + b - 1) / b; }  // a >= 0, b > 0

// The offsets r in [0, n) of a run that starts at d on a destination of dst_size pixels, whose
// destination pixel d + r lies on it and whose source pixel s + r * sn / n lies on a source of
// src_size pixels. The source index grows with r, so those offsets are one span.
Span Visible(Wide d, Wide n, Wide dst_size, Wide s, Wide sn, Wide src_size) {
  Span span{std::max<Wide>(0, -d), std::min<Wide>(n, dst_size - d)};
  if (s < 0) {
    if (-s >= sn) return {};
    span.begin = std::max(span.begin, CeilDiv(-s * n, sn));
  }
  const Wide room = src_size - s;  // source offsets below room lie on the source
  if (room <= 0) return {};
  if (room < sn) span.end = std::min(span.end, CeilDiv(room * n, sn));
  return span;
}

// White words are all 0xFF bytes, so a fill is a memset: one for rows that span the bitmap.
void FillRows32(Bitmap& bitmap, const QRect& rect) {
  const std::size_t row_bytes = sizeof(std::uint32_t) * rect.width();
  if (row_bytes == static_cast<std::size_t>(bitmap.stride)) {
    std::memset(bitmap.Row<std::uint8_t>(rect.y()), 0xFF, row_bytes * rect.height());
    return;
  }
  for (int y = rect.top(); y <= rect.bottom(); ++y) {
    std::memset(bitmap.Row<std::uint32_t>(y) + rect.x(), 0xFF, row_bytes);
  }
}

// One row word by word, the others copied from it.
void FillRows16(Bitmap& bitmap, const QRect& rect) {
  std::uint16_t* first = bitmap.Row<std::uint16_t>(rect.y()) + rect.x();
  std::fill_n(first, rect.width(), kWhite555);
  const std::size_t row_bytes = sizeof(std::uint16_t) * rect.width();
  for (int y = rect.top() + 1; y <= rect.bottom(); ++y) {
    std::memcpy(bitmap.Row<std::uint16_t>(y) + rect.x(), first, row_bytes);
  }
}

void FillRows(Bitmap& bitmap, const QRect& rect) {
  if (bitmap.bits_per_pixel == 16) {
    FillRows16(bitmap, rect);
  } else {
    FillRows32(bitmap, rect);
  }
}

// Calls fill for each run of rows of rect whose flag in bitmap.unwritten is want.
template <typename Fill>
void ForRunsOfRows(const Bitmap& bitmap, const QRect& rect, std::uint8_t want, Fill fill) {
  int y = rect.top();
  while (y <= rect.bottom()) {
    while (y <= rect.bottom() && bitmap.unwritten[y] != want) ++y;
    const int top = y;
    while (y <= rect.bottom() && bitmap.unwritten[y] == want) ++y;
    if (y > top) fill(QRect(rect.left(), top, rect.width(), y - top));
  }
}

// --- copies ---

template <typename Out, typename In>
Out Convert(In pixel);
template <>
std::uint32_t Convert(std::uint32_t p) {
  return p;
}
template <>
std::uint16_t Convert(std::uint16_t p) {
  return p;
}
template <>
std::uint32_t Convert(std::uint16_t p) {
  return Rgb32FromRgb555(p);
}
template <>
std::uint16_t Convert(std::uint32_t p) {
  return Rgb555FromRgb32(p);
}

// One copy, already clipped: destination columns [x0, x0 + columns) and rows [y0, y0 + rows),
// which are offsets rx and ry of the w x h destination rectangle; each takes source
// (sx + (rx + i) * sw / w, sy + (ry + j) * sh / h).
struct Copy {
  int x0, y0, columns, rows;
  Wide rx, ry, w, h, sx, sy, sw, sh;
};

// Which source columns the destination columns take. A copy that scales up takes every
// source column from the first to the last, each for a run of destination columns: runs
// holds where each run starts, and where the last one ends.
struct Columns {
  std::int32_t first = 0;
  std::vector<std::int32_t> table;  // scaling down or one to one: one per destination column
  std::vector<std::int32_t> runs;   // scaling up
};

Columns TakenColumns(const Copy& c) {
  Columns taken;
  taken.first = static_cast<std::int32_t>(c.sx + c.rx * c.sw / c.w);
  std::vector<std::int32_t>& out = c.sw < c.w ? taken.runs : taken.table;
  for (int i = 0; i < c.columns; ++i) {
    const auto column = static_cast<std::int32_t>(c.sx + (c.rx + i) * c.sw / c.w - taken.first);
    if (c.sw >= c.w)
      out.push_back(column);
    else if (column == static_cast<std::int32_t>(out.size()))
      out.push_back(i);
  }
  if (c.sw < c.w) out.push_back(c.columns);
  return taken;
}

// Destination pixels a run fills at a time (32 bytes, which the compiler turns into vector
// stores). The row buffer has this much slack, so the last block of a run may overshoot into
// the next run, which is written after it, or into the slack.
template <typename Out>
constexpr int kBlock = 32 / sizeof(Out);

template <typename Out>
void FillBlock(Out* out, Out pixel) {
  for (int k = 0; k < kBlock<Out>; ++k) out[k] = pixel;
}

// in points at the source row's first taken column.
template <typename Out, typename In>
void MakeRow(Out* made, const In* in, const Columns& taken) {
  if (taken.runs.empty()) {
    for (std::size_t i = 0; i < taken.table.size(); ++i)
      made[i] = Convert<Out, In>(in[taken.table[i]]);
    return;
  }
  for (std::size_t k = 0; k + 1 < taken.runs.size(); ++k) {
    const Out pixel = Convert<Out, In>(in[k]);
    for (std::int32_t i = taken.runs[k]; i < taken.runs[k + 1]; i += kBlock<Out>)
      FillBlock(made + i, pixel);
  }
}

// Each distinct source row is made once, in a row buffer that stays in the cache (or read as
// it is, for a straight copy), then written to every destination row that takes it.
template <typename Out, typename In>
void CopyPixels(Bitmap& dst, const std::uint8_t* src_bits, std::ptrdiff_t src_stride,
                const Copy& c) {
  const bool straight = std::is_same_v<Out, In> && c.sw == c.w;
  const Columns taken = TakenColumns(c);
  std::vector<Out> made(straight ? 0 : c.columns + kBlock<Out>);
  const std::size_t row_bytes = sizeof(Out) * c.columns;
  const Out* row = nullptr;
  Wide previous_source = -1;
  for (int j = 0; j < c.rows; ++j) {
    const Wide source_row = c.sy + (c.ry + j) * c.sh / c.h;
    if (source_row != previous_source) {
      previous_source = source_row;
      const In* in = reinterpret_cast<const In*>(src_bits + src_stride * source_row) + taken.first;
      if (straight) {
        row = reinterpret_cast<const Out*>(in);
      } else {
        MakeRow(made.data(), in, taken);
        row = made.data();
      }
    }
    WillWriteRowPart(dst, c.y0 + j, c.x0, c.x0 + c.columns);
    WriteRow(dst.Row<Out>(c.y0 + j) + c.x0, row, row_bytes);
  }
  EndRowWrites();
}

void CopyBetween(Bitmap& dst, Bitmap& src, const Copy& c) {
  WriteUnwrittenWhite(src, static_cast<int>(c.sy + c.ry * c.sh / c.h),
                      static_cast<int>(c.sy + (c.ry + c.rows - 1) * c.sh / c.h));
  // A copy within one bitmap reads a snapshot, so it never reads what it has just written.
  std::vector<std::uint8_t> snapshot;
  const std::uint8_t* bits = src.bits;
  if (&dst == &src) {
    snapshot.assign(src.bits, src.bits + src.stride * src.height);
    bits = snapshot.data();
  }
  const bool out16 = dst.bits_per_pixel == 16;
  const bool in16 = src.bits_per_pixel == 16;
  if (out16 && in16) CopyPixels<std::uint16_t, std::uint16_t>(dst, bits, src.stride, c);
  if (out16 && !in16) CopyPixels<std::uint16_t, std::uint32_t>(dst, bits, src.stride, c);
  if (!out16 && in16) CopyPixels<std::uint32_t, std::uint16_t>(dst, bits, src.stride, c);
  if (!out16 && !in16) CopyPixels<std::uint32_t, std::uint32_t>(dst, bits, src.stride, c);
}

void Blit(HDC dst, Wide x, Wide y, Wide w, Wide h, Bitmap& src, Wide sx, Wide sy, Wide sw,
          Wide sh) {
  Bitmap& out = *dst->target;
  const Span across = Visible(x, w, out.width, sx, sw, src.width);
  const Span down = Visible(y, h, out.height, sy, sh, src.height);
  if (across.empty() || down.empty()) return;
  const Copy copy{static_cast<int>(x + across.begin),
                  static_cast<int>(y + down.begin),
                  static_cast<int>(across.end - across.begin),
                  static_cast<int>(down.end - down.begin),
                  across.begin,
                  down.begin,
                  w,
                  h,
                  sx,
                  sy,
                  sw,
                  sh};
  CopyBetween(out, src, copy);
  NotifyChange(dst, QRect(copy.x0, copy.y0, copy.columns, copy.rows));
}

}  // namespace

QRect ClipToBitmap(const Bitmap& bitmap, Wide x, Wide y, Wide w, Wide h) {
  const Wide left = std::max<Wide>(x, 0);
  const Wide top = std::max<Wide>(y, 0);
  const Wide right = std::min<Wide>(x + w, bitmap.width);
  const Wide bottom = std::min<Wide>(y + h, bitmap.height);
  if (left >= right || top >= bottom) return {};
  return QRect(static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
               static_cast<int>(bottom - top));
}

// Whole rows are only marked; of part rows, only those already written take the white.
void FillWhite(Bitmap& bitmap, const QRect& rect) {
  const QRect clipped = rect & QRect(0, 0, bitmap.width, bitmap.height);
  if (clipped.isEmpty()) return;
  if (clipped.width() == bitmap.width) {
    if (bitmap.unwritten.empty()) bitmap.unwritten.assign(std::size_t(bitmap.height), 0);
    for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
      bitmap.unwritten_rows += 1 - bitmap.unwritten[y];
      bitmap.unwritten[y] = 1;
    }
    return;
  }
  if (bitmap.unwritten_rows == 0) {
    FillRows(bitmap, clipped);
    return;
  }
  ForRunsOfRows(bitmap, clipped, 0, [&](const QRect& run) { FillRows(bitmap, run); });
}

void WriteRowAround(Bitmap& bitmap, int y, int x0, int x1) {
  const std::size_t depth = bitmap.bits_per_pixel == 16 ? 2 : 4;
  const std::uint16_t word = bitmap.bits_per_pixel == 16 ? kWhite555 : 0xFFFF;
  std::uint8_t* row = bitmap.Row<std::uint8_t>(y);
  WriteWords(row, word, depth * std::size_t(std::max(x0, 0)));
  if (x1 < bitmap.width) WriteWords(row + depth * x1, word, depth * std::size_t(bitmap.width - x1));
  bitmap.unwritten[y] = 0;
  --bitmap.unwritten_rows;
}

void WriteUnwrittenRows(Bitmap& bitmap, int top, int bottom) {
  const QRect rows =
      QRect(0, top, bitmap.width, bottom - top + 1) & QRect(0, 0, bitmap.width, bitmap.height);
  if (rows.isEmpty()) return;
  ForRunsOfRows(bitmap, rows, 1, [&](const QRect& run) {
    FillRows(bitmap, run);
    std::fill_n(bitmap.unwritten.begin() + run.top(), run.height(), 0);
    bitmap.unwritten_rows -= run.height();
  });
}

void RasterBackend::PatBlt(Surface* dc, int x, int y, int w, int h) {
  if (w <= 0 || h <= 0 || !dc->target) return;
  const QRect rect = ClipToBitmap(*dc->target, x, y, w, h);
  FillWhite(*dc->target, rect);
  NotifyChange(dc, rect);
}

void RasterBackend::StretchBlt(Surface* dc, int x, int y, int w, int h, const Surface* src, int sx,
                               int sy, int sw, int sh) {
  if (w <= 0 || h <= 0 || sw <= 0 || sh <= 0 || !dc->target || !src->target) return;
  Blit(dc, x, y, w, h, *src->target, sx, sy, sw, sh);
}

BOOL PatBlt(HDC dc, int x, int y, int w, int h, DWORD rop) {
  if (!dc || rop != WHITENESS) return FALSE;
  dc->backend->PatBlt(dc, x, y, w, h);
  return TRUE;
}

BOOL BitBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, DWORD rop) {
  if (!dst || !src || rop != SRCCOPY) return FALSE;
  dst->backend->BitBlt(dst, x, y, w, h, src, sx, sy);
  return TRUE;
}

BOOL StretchBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh,
                DWORD rop) {
  if (!dst || !src || rop != SRCCOPY) return FALSE;
  dst->backend->StretchBlt(dst, x, y, w, h, src, sx, sy, sw, sh);
  return TRUE;
}

}  // namespace platform
