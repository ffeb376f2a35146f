// Stands in for <unistd.h> while system code compiles: a system file or header that
// includes it fails here, while the standard library's deeper includes reach the real one.
#if __INCLUDE_LEVEL__ <= 2
#error "system code includes no POSIX or CUPS header: use the platform layer (platform/*.h)"
#endif
#include_next <unistd.h>
