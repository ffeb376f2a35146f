// The plural ending of an English count, for the notices and the tooltip.
#pragma once

#include <cstdint>

inline const char* Plural(std::int32_t count) { return count == 1 ? "" : "s"; }
