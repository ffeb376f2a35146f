/*
 * Takes a drawn surface to the bytes of a PNG in separate steps: read the pixels, shrink them,
 * encode them. The shrinking runs in two passes, rows first and then columns, and both weigh page
 * pixels by the shares that Spans works out. Values stay in floating point between the passes and
 * are rounded once, at the end.
 */
#include "tools/render_thumbnail_image.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstddef>

#include "platform/gdi.h"

namespace {

constexpr std::uint32_t kWhite = 0xFFFFFF;

// The page pixels that one thumbnail pixel covers along a side, from first on, each with the
// share of the thumbnail pixel it covers (the shares sum to 1).
struct Span {
  int first = 0;
  std::vector<double> shares;
};

// Shrinking 10 pixels to 4 gives a scale of 2.5. The first span starts at 0 with shares 0.4, 0.4,
// 0.2; the second starts at 2 with 0.2, 0.4, 0.4, so page pixel 2 is split evenly between them.
std::vector<Span> Spans(int thumbnail_length, int page_length) {
  const double scale = double(page_length) / thumbnail_length;
  std::vector<Span> spans(static_cast<std::size_t>(thumbnail_length));
  for (int i = 0; i < thumbnail_length; ++i) {
    // The cap at page_length keeps a rounding error in the product from adding a pixel past the
    // page's edge, which the passes would then read.
    const double start = i * scale, end = std::min<double>((i + 1) * scale, page_length);
    Span& span = spans[static_cast<std::size_t>(i)];
    span.first = static_cast<int>(start);
    for (int p = span.first; p < end; ++p)
      span.shares.push_back((std::min<double>(end, p + 1) - std::max<double>(start, p)) / scale);
  }
  return spans;
}

// Channels as floating point, three a pixel, rows top first.
struct Channels {
  int width = 0;
  int height = 0;
  std::vector<double> values;
  // The pointer leads to the pixel's red, green and blue in turn, and holds only while values is
  // not resized.
  double* At(int x, int y) { return &values[(std::size_t(y) * width + x) * 3]; }
};

// Each row shrunk to width: every output pixel the covered pixels' channels by their shares.
Channels ShrinkRows(const ThumbnailPixels& page, int width) {
  // The values start at zero, which the summing below depends on.
  Channels rows{width, page.height, std::vector<double>(std::size_t(width) * page.height * 3)};
  const std::vector<Span> spans = Spans(width, page.width);
  for (int y = 0; y < page.height; ++y)
    for (int x = 0; x < width; ++x) {
      double* out = rows.At(x, y);
      const Span& span = spans[static_cast<std::size_t>(x)];
      for (std::size_t k = 0; k < span.shares.size(); ++k) {
        const std::uint32_t pixel = page.rgb[std::size_t(y) * page.width + span.first + k];
        // c = 0, 1, 2 shifts by 16, 8 and 0, so red comes first.
        for (int c = 0; c < 3; ++c) out[c] += span.shares[k] * ((pixel >> (16 - 8 * c)) & 0xFF);
      }
    }
  return rows;
}

// Each column of the shrunk rows shrunk to height, rounded to whole channel values.
ThumbnailPixels ShrinkColumns(Channels& rows, int height) {
  ThumbnailPixels thumbnail{rows.width, height, {}};
  thumbnail.rgb.resize(std::size_t(rows.width) * height);
  const std::vector<Span> spans = Spans(height, rows.height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < rows.width; ++x) {
      double sum[3] = {};
      const Span& span = spans[static_cast<std::size_t>(y)];
      for (std::size_t k = 0; k < span.shares.size(); ++k) {
        const double* in = rows.At(x, span.first + static_cast<int>(k));
        for (int c = 0; c < 3; ++c) sum[c] += span.shares[k] * in[c];
      }
      std::uint32_t pixel = 0;
      // Red is shifted in first and ends in bits 16 to 23, which restores the 0xRRGGBB layout.
      for (const double channel : sum)
        pixel = pixel << 8 | static_cast<std::uint32_t>(std::clamp(std::lround(channel), 0L, 255L));
      thumbnail.rgb[std::size_t(y) * rows.width + x] = pixel;
    }
  return thumbnail;
}

}  // namespace

ThumbnailPixels ReadSurfacePixels(platform::HDC surface) {
  ThumbnailPixels pixels;
  pixels.width = platform::GetDeviceCaps(surface, platform::HORZRES);
  pixels.height = platform::GetDeviceCaps(surface, platform::VERTRES);
  pixels.rgb.resize(std::size_t(pixels.width) * pixels.height);
  for (int y = 0; y < pixels.height; ++y)
    for (int x = 0; x < pixels.width; ++x) {
      const platform::COLORREF c = platform::GetPixel(surface, x, y);  // 0x00BBGGRR
      // Swaps red and blue and leaves green in place: 0x00112233 becomes 0x332211.
      pixels.rgb[std::size_t(y) * pixels.width + x] =
          (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
    }
  return pixels;
}

// One pixel that is off white by a single step makes this false. MakeThumbnail asks it of the full
// page, before averaging could fade a thin line to white.
bool AllWhite(const ThumbnailPixels& pixels) {
  return std::all_of(pixels.rgb.begin(), pixels.rgb.end(),
                     [](std::uint32_t pixel) { return pixel == kWhite; });
}

ThumbnailPixels ShrinkToFit(const ThumbnailPixels& page, int size) {
  if (page.width <= size && page.height <= size) return page;
  const bool wide = page.width >= page.height;
  // Adding half the divisor rounds to nearest: 850 x 1100 at size 256 gives (217600 + 550) / 1100
  // = 198 for the width. The product is taken in 64 bits so that it cannot overflow an int, and
  // the minimum of 1 keeps a very narrow page from losing a side.
  const auto shorter = [size](int side, int longer) {
    return std::max(1, static_cast<int>((std::int64_t(side) * size + longer / 2) / longer));
  };
  const int width = wide ? size : shorter(page.width, page.height);
  const int height = wide ? shorter(page.height, page.width) : size;
  Channels rows = ShrinkRows(page, width);
  return ShrinkColumns(rows, height);
}

std::string EncodePng(const ThumbnailPixels& pixels) {
  // The QImage below uses this buffer without copying it, so argb must outlive image. The top byte
  // is set because Format_RGB32 expects 0xFF there.
  std::vector<std::uint32_t> argb(pixels.rgb.size());
  std::transform(pixels.rgb.begin(), pixels.rgb.end(), argb.begin(),
                 [](std::uint32_t pixel) { return pixel | 0xFF000000u; });
  const QImage image(reinterpret_cast<const uchar*>(argb.data()), pixels.width, pixels.height,
                     qsizetype(pixels.width) * 4, QImage::Format_RGB32);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) return {};
  return bytes.toStdString();
}
