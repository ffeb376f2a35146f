// A system file that reaches into a room for a header that names no Qt type, so it compiles.
#include "platform/gdi/gdi_backend.h"
