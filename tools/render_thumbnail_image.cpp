#include "tools/render_thumbnail_image.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <algorithm>
#include <cstddef>

#include "platform/gdi.h"

namespace {

constexpr std::uint32_t kWhite = 0xFFFFFF;

// The sum of each channel over the page pixels in [x0, x1) x [y0, y1), divided by their count.
std::uint32_t MeanOf(const ThumbnailPixels& page, int x0, int x1, int y0, int y1) {
  std::uint64_t red = 0, green = 0, blue = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const std::uint32_t pixel = page.rgb[std::size_t(y) * page.width + x];
      red += pixel >> 16;
      green += (pixel >> 8) & 0xFF;
      blue += pixel & 0xFF;
    }
  const std::uint64_t count = std::uint64_t(x1 - x0) * (y1 - y0);
  const auto channel = [count](std::uint64_t sum) {
    return static_cast<std::uint32_t>((sum + count / 2) / count);
  };
  return channel(red) << 16 | channel(green) << 8 | channel(blue);
}

// The page pixels that thumbnail pixel i of n covers, along a side of length page_length.
int Edge(int i, int n, int page_length) {
  return static_cast<int>(std::int64_t(i) * page_length / n);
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
      pixels.rgb[std::size_t(y) * pixels.width + x] =
          (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
    }
  return pixels;
}

bool AllWhite(const ThumbnailPixels& pixels) {
  return std::all_of(pixels.rgb.begin(), pixels.rgb.end(),
                     [](std::uint32_t pixel) { return pixel == kWhite; });
}

ThumbnailPixels ShrinkToFit(const ThumbnailPixels& page, int size) {
  if (page.width <= size && page.height <= size) return page;
  const bool wide = page.width >= page.height;
  ThumbnailPixels thumbnail;
  const auto shorter = [size](int side, int longer) {
    return std::max(1, static_cast<int>((std::int64_t(side) * size + longer / 2) / longer));
  };
  thumbnail.width = wide ? size : shorter(page.width, page.height);
  thumbnail.height = wide ? shorter(page.height, page.width) : size;
  thumbnail.rgb.resize(std::size_t(thumbnail.width) * thumbnail.height);
  for (int y = 0; y < thumbnail.height; ++y)
    for (int x = 0; x < thumbnail.width; ++x)
      thumbnail.rgb[std::size_t(y) * thumbnail.width + x] = MeanOf(
          page, Edge(x, thumbnail.width, page.width), Edge(x + 1, thumbnail.width, page.width),
          Edge(y, thumbnail.height, page.height), Edge(y + 1, thumbnail.height, page.height));
  return thumbnail;
}

std::string EncodePng(const ThumbnailPixels& pixels) {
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
