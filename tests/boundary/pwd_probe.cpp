// A system file that reaches for a POSIX header which no stand-in covers.
#include <pwd.h>
