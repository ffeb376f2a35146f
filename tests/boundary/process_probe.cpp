// A system file that reaches for signals and the environment through the C library's headers,
// whose glibc declarations include ::kill and ::setenv.
#include <csignal>
#include <cstdlib>
