#include "records/convert.h"

#include <cstdint>
#include <limits>

#include "platform/bit_cast.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace bufkit {

const char empty_text[1] = {'\0'};

namespace {

// The two compare-and-selects every conversion is made of: a > b ? a : b and a < b ? a : b,
// which give b when either is a NaN. These are exactly x86's maxsd and minsd, which the
// intrinsics name; written as conditionals, gcc turns the selects back into branches and
// splits the cast that follows into one copy per bound.
#if defined(__SSE2__)
double greater_or_second(double a, double b) {
  return _mm_cvtsd_f64(_mm_max_sd(_mm_set_sd(a), _mm_set_sd(b)));
}
double less_or_second(double a, double b) {
  return _mm_cvtsd_f64(_mm_min_sd(_mm_set_sd(a), _mm_set_sd(b)));
}
#else
// A NaN is told by its bits, before the compare. Written as plain selects against a
// constant, these become AArch64's fmaxnm and fminnm under clang, and those give a quiet
// NaN for a signalling one instead of the second operand: to_uint32 of it gave 4294967295.
bool is_nan(double x) {
  return (bit_cast<std::uint64_t>(x) & ~(std::uint64_t{1} << 63)) > 0x7ff0000000000000;
}
#if defined(__wasm__)
// clang makes WebAssembly's f64.max and f64.min of a select on a compare alone, and those
// answer a NaN operand with a NaN of their own: a NaN written as a float32 lost its sign and
// payload. With both operands' bits tested, the select stays and keeps the NaN as it is.
double greater_or_second(double a, double b) { return !is_nan(a) && !is_nan(b) && a > b ? a : b; }
double less_or_second(double a, double b) { return !is_nan(a) && !is_nan(b) && a < b ? a : b; }
#else
double greater_or_second(double a, double b) { return !is_nan(a) && a > b ? a : b; }
double less_or_second(double a, double b) { return !is_nan(a) && a < b ? a : b; }
#endif
#endif

}  // namespace

// Each bound is one select placed so that a NaN lands where its rule says, and the cast
// comes last, when the value is in range and truncation toward zero is defined.

std::uint32_t to_uint32(double x) noexcept {
  x = greater_or_second(x, 0.0);  // a NaN becomes 0
  x = less_or_second(x, 4294967295.0);
  return static_cast<std::uint32_t>(x);
}

std::int32_t to_int32(double x) noexcept {
  x = greater_or_second(x, -2147483648.0);  // a NaN becomes the minimum
  x = less_or_second(x, 2147483647.0);
  return static_cast<std::int32_t>(x);
}

float to_float32(double x) noexcept {
  // Clamping at the largest finite float keeps infinities and overflows out of buffers.
  constexpr double kLargest = static_cast<double>(std::numeric_limits<float>::max());
  x = greater_or_second(-kLargest, x);  // a NaN is kept, and stays a NaN
  x = less_or_second(kLargest, x);
  return static_cast<float>(x);  // round to nearest even
}

bool to_id(double x, std::uint32_t largest, std::uint32_t& n) noexcept {
  // Two compares of the double itself: to_uint32 truncates, so it gives 1..largest exactly
  // for 1 <= x < largest + 1, and a NaN fails the first. Only such an x is cast.
  if (!(x >= 1.0 && x < static_cast<double>(largest) + 1.0)) return false;
  n = static_cast<std::uint32_t>(x);
  return true;
}

}  // namespace bufkit
