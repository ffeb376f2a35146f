// A system file that reaches past the public headers into a room of the platform.
#include "platform/gdi/raster_image.h"
