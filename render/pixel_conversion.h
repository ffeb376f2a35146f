// Turns a decoded bitmap record into pixels of its white working bitmap: black bits of 1-bit
// images, palette or 5-6-5 colours elsewhere, or an ordered dither on a two-colour surface.
#pragma once

#include <cstdint>

#include "platform/types.h"

// buffer holds row_bytes x height decoded bytes, top row first. surface is the surface the
// image is meant for (it decides whether to dither); memory holds the working bitmap.
void ConvertPixels(platform::HDC surface, platform::HDC memory, int record_type,
                   const std::uint8_t* buffer, std::int32_t row_bytes, std::int32_t width,
                   std::int32_t height);
