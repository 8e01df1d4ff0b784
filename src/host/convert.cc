#include "host/convert.h"

#include <cmath>
#include <limits>

namespace bufkit {

const char empty_text[1] = {'\0'};

std::uint32_t to_uint32(double x) noexcept {
  if (!(x > 0.0)) return 0;  // also NaN
  if (x >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(x);
}

std::int32_t to_int32(double x) noexcept {
  if (std::isnan(x) || x <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  if (x >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(x);
}

float to_float32(double x) noexcept {
  // Clamping at the largest finite float keeps infinities and overflows out of buffers.
  constexpr double kLargest = static_cast<double>(std::numeric_limits<float>::max());
  if (x <= -kLargest) return -std::numeric_limits<float>::max();
  if (x >= kLargest) return std::numeric_limits<float>::max();
  return static_cast<float>(x);  // round to nearest even; a NaN stays a NaN
}

}  // namespace bufkit
