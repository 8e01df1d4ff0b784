#include "records/convert.h"

#include <bit>  // std::countl_zero
#include <cstdint>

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
double greater_or_second(double a, double b) { return !is_nan(a) && a > b ? a : b; }
double less_or_second(double a, double b) { return !is_nan(a) && a < b ? a : b; }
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

std::uint32_t float32_bits_outside_common_range(std::uint64_t double_bits) noexcept {
  using namespace float_bits;
  const auto sign = static_cast<std::uint32_t>(double_bits >> 32) & 0x80000000u;
  const std::uint64_t magnitude = double_bits & ~kSign;
  if (magnitude > 0x7ff0000000000000) {  // a NaN: quieted, the top of its payload kept
    return sign | 0x7fc00000u | (static_cast<std::uint32_t>(magnitude >> 29) & 0x003fffffu);
  }
  if (magnitude >= kLargestFloat) return sign | 0x7f7fffffu;  // clamped, infinities too
  if (magnitude >= kSmallestNormalFloat) return sign | narrowed_normal(magnitude);
  // Below the smallest normal float: a subnormal float or zero, whose mantissa is |x| / 2^-149
  // rounded. Below 2^-150 (a double exponent under 873, subnormal doubles included) that
  // rounds to zero.
  const auto exponent = static_cast<unsigned>(magnitude >> 52);
  if (exponent < 873) return sign;
  const std::uint64_t significand = (magnitude & 0x000fffffffffffff) | 0x0010000000000000;
  // |x| = significand * 2^(exponent - 1075), so |x| / 2^-149 = significand / 2^(926 - exponent).
  // Rounding up to 2^23 gives the smallest normal float's bits, as it should.
  return sign |
         static_cast<std::uint32_t>(shift_right_rounding_to_even(significand, 926 - exponent));
}

std::uint64_t rounded_double_bits(std::uint64_t magnitude, bool negative) noexcept {
  // Keep the top 53 bits, rounded. The quotient lies in 2^52..2^53; its leading bit lands in
  // the exponent field, which is why the exponent is written one less, and a quotient
  // rounded up to 2^53 moves the value to the next power of two by itself.
  const auto dropped = static_cast<unsigned>(11 - std::countl_zero(magnitude));
  const std::uint64_t quotient = shift_right_rounding_to_even(magnitude, dropped);
  const std::uint64_t exponent = 1023 + 52 + dropped - 1;
  return (negative ? float_bits::kSign : 0) + (exponent << 52) + quotient;
}

std::uint64_t widened_float32_bits(std::uint32_t float_bits) noexcept {
  const std::uint64_t sign = std::uint64_t{float_bits & 0x80000000u} << 32;
  const std::uint32_t magnitude = float_bits & 0x7fffffffu;
  if (magnitude > 0x7f800000u) {  // a NaN: quieted, its payload kept
    return sign | 0x7ff8000000000000 | std::uint64_t{magnitude & 0x007fffffu} << 29;
  }
  // A subnormal float, m * 2^-149, becomes a normal double: its leading bit moves to the
  // implicit place (bit 52) and the exponent counts the shift.
  const int shift = std::countl_zero(magnitude) + 21;  // from bit 31 - clz to bit 52
  const std::uint64_t significand = std::uint64_t{magnitude} << shift;
  const auto exponent = static_cast<std::uint64_t>(1023 - 149 + 52 - shift);
  return sign | (exponent << 52) | (significand & 0x000fffffffffffff);
}

bool to_id(double x, std::uint32_t largest, std::uint32_t& n) noexcept {
#if defined(__SSE2__)
  // One truncation and one unsigned compare. The instruction gives INT32_MIN for a NaN and
  // for anything out of its range, which fails the compare as 0 does (x below 1), because
  // `largest` is far below 2^31; from 1 up to largest + 1 it truncates as to_uint32 does.
  n = static_cast<std::uint32_t>(_mm_cvttsd_si32(_mm_set_sd(x)));
  return n - 1 < largest;
#else
  // Two compares of the double itself: to_uint32 truncates, so it gives 1..largest exactly
  // for 1 <= x < largest + 1, and a NaN fails the first. Only such an x is cast.
  if (!(x >= 1.0 && x < static_cast<double>(largest) + 1.0)) return false;
  n = static_cast<std::uint32_t>(x);
  return true;
#endif
}

}  // namespace bufkit
