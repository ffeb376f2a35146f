// Raster surfaces for tests, released when the test is done with them.
#pragma once

#include "platform/gdi.h"

struct Dc {
  explicit Dc(platform::HDC surface) : dc(surface) {}
  ~Dc() { platform::DeleteDC(dc); }
  Dc(const Dc&) = delete;
  Dc& operator=(const Dc&) = delete;
  operator platform::HDC() const { return dc; }
  platform::HDC dc;
};

inline platform::HDC Raster(int width, int height, int num_colors = -1) {
  platform::SurfaceParams params;
  params.width = width;
  params.height = height;
  params.num_colors = num_colors;
  return platform::CreateRasterSurface(params);
}

// A DIB section of 16 or 24 bits per pixel; its contents are undefined until drawn.
inline platform::HBITMAP Dib(int width, int height, int bits) {
  platform::BITMAPINFOHEADER header;
  header.biWidth = width;
  header.biHeight = height;
  header.biBitCount = static_cast<platform::WORD>(bits);
  return platform::CreateDIBSection(nullptr, &header, platform::DIB_RGB_COLORS);
}
