/*
 * Scales an integer by a fraction in 64-bit arithmetic, rounding to the nearest integer.
 */
#include <cstdint>
#include <limits>

#include "platform/gdi.h"

namespace platform {

int MulDiv(int n, int numerator, int denominator) {
  if (denominator == 0) return -1;
  const std::int64_t product = std::int64_t{n} * numerator;
  // Magnitudes are divided unsigned and the sign is put back afterwards, so rounding is symmetric:
  // -7 * 1 / 2 gives quotient 3, remainder 1, then 4, hence -4.
  const std::uint64_t magnitude =
      product < 0 ? 0 - static_cast<std::uint64_t>(product) : static_cast<std::uint64_t>(product);
  const std::uint64_t divisor = denominator < 0
                                    ? 0 - static_cast<std::uint64_t>(std::int64_t{denominator})
                                    : static_cast<std::uint64_t>(denominator);
  std::uint64_t quotient = magnitude / divisor;
  if (2 * (magnitude % divisor) >= divisor) ++quotient;  // halves away from zero
  const bool negative = (product < 0) != (denominator < 0);
  const std::int64_t result =
      negative ? -static_cast<std::int64_t>(quotient) : static_cast<std::int64_t>(quotient);
  // INT_MIN * -1 / 1 gives 2147483648, one past the maximum, and so returns -1.
  if (result < std::numeric_limits<std::int32_t>::min() ||
      result > std::numeric_limits<std::int32_t>::max()) {
    return -1;
  }
  return static_cast<int>(result);
}

}  // namespace platform
