// The memory tests' heavy job: one image of noise, which neither run-length compression nor
// the PDF engine's deflate makes small.
#pragma once

#include <string>

// A spool file of one 16-bit side x side image at 600 dpi, its pixels noise from a fixed seed:
// they reach a PDF one for one, so a page printed without them is a fraction of the size.
std::string NoiseImageJob(int side);
