// A system file that reaches for CUPS.
#include <cups/cups.h>
