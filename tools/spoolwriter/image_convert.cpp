/*
 * Converts an image row by row into one zero-filled buffer, blending each pixel over white and
 * then reducing it to a bit, a palette index or two bytes. ImagePixels picks the row function by
 * record type; palette lookups are shared across the rows of one image through a cache.
 */
#include "tools/spoolwriter/image_convert.h"

#include <unordered_map>

#include "render/palette.h"
#include "tools/spoolwriter/spool_writer.h"

namespace {

struct Rgb {
  int red;
  int green;
  int blue;
};

Rgb OverWhite(QRgb pixel) {
  const int alpha = qAlpha(pixel);
  // Adding 127 rounds to the nearest value: black at alpha 128 gives (0 + 32385 + 127) / 255 =
  // 127, and alpha 0 gives 255 for any colour.
  auto blend = [alpha](int c) { return (c * alpha + 255 * (255 - alpha) + 127) / 255; };
  return {blend(qRed(pixel)), blend(qGreen(pixel)), blend(qBlue(pixel))};
}

// The brightness the renderer's dither uses.
int Brightness(const Rgb& c) { return (c.red + 2 * c.green + c.blue) >> 2; }

// Only sets bits, so out must start as zeros. Pure green has brightness 510 >> 2 = 127 and just
// turns black.
void OneBitRow(const QRgb* line, int width, char* out) {
  for (int x = 0; x < width; ++x)
    if (Brightness(OverWhite(line[x])) < 128) out[MonoByteOf(x)] |= static_cast<char>(MonoBitOf(x));
}

void PaletteRow(const QRgb* line, int width, char* out, std::unordered_map<QRgb, char>& cache) {
  for (int x = 0; x < width; ++x) {
    // Keyed by the unblended pixel, alpha included, so a hit skips the blend as well as the
    // palette search.
    auto found = cache.find(line[x]);
    if (found == cache.end()) {
      const Rgb c = OverWhite(line[x]);
      found = cache.emplace(line[x], static_cast<char>(NearestPaletteIndex(c.red, c.green, c.blue)))
                  .first;
    }
    out[x] = found->second;
  }
}

void Rgb565Row(const QRgb* line, int width, char* out) {
  for (int x = 0; x < width; ++x) {
    const Rgb c = OverWhite(line[x]);
    const int v = ColourPixelFrom8(c.red, c.green, c.blue);
    out[kColourPixelBytes * x] = static_cast<char>(v & 0xFF);  // low byte first
    out[kColourPixelBytes * x + 1] = static_cast<char>(v >> 8);
  }
}

}  // namespace

int NearestPaletteIndex(int red, int green, int blue) {
  int best = 0;
  int best_distance = -1;
  for (int i = 0; i < static_cast<int>(JobPalette.size()); ++i) {
    const int dr = red - JobPalette[i].red;
    const int dg = green - JobPalette[i].green;
    const int db = blue - JobPalette[i].blue;
    const int distance = dr * dr + dg * dg + db * db;
    if (best_distance < 0 || distance < best_distance) {
      best = i;
      best_distance = distance;
    }
  }
  return best;
}

std::string ImagePixels(const QImage& image, int type) {
  if (image.isNull() || !IsBitmapRecord(type)) return {};
  // The row functions need this format: 32-bit QRgb pixels whose colours are not premultiplied by
  // alpha, as OverWhite does that multiplication itself.
  const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
  const int width = argb.width();
  const std::size_t row_bytes = static_cast<std::size_t>(RowBytes(type, width));
  std::string pixels(row_bytes * static_cast<std::size_t>(argb.height()), '\0');
  std::unordered_map<QRgb, char> cache;
  for (int y = 0; y < argb.height(); ++y) {
    const QRgb* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
    char* out = pixels.data() + row_bytes * static_cast<std::size_t>(y);
    if (type == kRecord1Bit)
      OneBitRow(line, width, out);
    else if (type == kRecord8Bit)
      PaletteRow(line, width, out, cache);
    else
      Rgb565Row(line, width, out);
  }
  return pixels;
}
