// A system file whose own header reaches for POSIX.
#include "tests/boundary/posix_probe.h"
