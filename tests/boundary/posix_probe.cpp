// A system file that reaches for POSIX.
#include <unistd.h>
