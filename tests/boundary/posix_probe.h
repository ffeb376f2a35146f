// A system header that reaches for POSIX.
#pragma once

#include <fcntl.h>
