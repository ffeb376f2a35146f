// Turns an image into the pixel bytes of a bitmap record: 1-bit (black below half
// brightness), 8-bit (the nearest job palette colour) or 16-bit (5-6-5, low byte first).
// Transparent parts count as white, as on paper.
#pragma once

#include <QImage>
#include <string>

// row_bytes x height bytes, rows top first, in the layout of record type 0, 2 or 3; empty for
// any other type or a null image.
std::string ImagePixels(const QImage& image, int type);

// The job palette index nearest to the colour (least squared distance, lowest index on ties).
int NearestPaletteIndex(int red, int green, int blue);
