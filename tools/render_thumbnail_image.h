// The drawn page made into the thumbnail's image: shrunk with smoothing (the page's own drawing
// is never smoothed; a thumbnail may be) by plain code on one thread, since Qt's own scaling and
// conversions hand large images to threads that an address-space limit may refuse, and then
// wait for them forever.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/types.h"

// Pixels as 0xRRGGBB, rows top first. Allocations throw std::bad_alloc.
struct ThumbnailPixels {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> rgb;
};

ThumbnailPixels ReadSurfacePixels(platform::HDC surface);

bool AllWhite(const ThumbnailPixels& pixels);

// Each pixel of the result is the mean of the page area it covers (pixels cut by its edges
// counted by the share they cover), so that the result fits
// size x size, its aspect kept (the shorter side rounded to nearest). A page that fits already
// is returned as it is: a thumbnail is never scaled up.
ThumbnailPixels ShrinkToFit(const ThumbnailPixels& page, int size);

// The PNG file's bytes; empty when encoding fails.
std::string EncodePng(const ThumbnailPixels& pixels);
