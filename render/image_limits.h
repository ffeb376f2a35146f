// Size limits for the per-record image buffers, so that header fields of a damaged or
// hostile spool file cannot make a record allocate or write gigabytes.
#pragma once

#include <cstdint>

// Largest decode buffer (pixel bytes plus the spare room for an overshooting run) and largest
// BMP pixel area a bitmap record may take; a larger image counts as a failed allocation.
constexpr std::uint64_t kMaxImageBytes = std::uint64_t{256} << 20;
