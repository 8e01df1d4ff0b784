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

// A NaN is told by its bits, never by a compare: every compare of a signalling NaN raises
// invalid (x86's maxsd, minsd and comisd, and the x87's fcom, for a quiet one too), which
// kills a host that has unmasked it.
std::uint64_t bits_of(double x) { return bit_cast<std::uint64_t>(x); }
// Whether x is an infinity or a NaN, by its high word alone: a test of 32-bit constants,
// short enough to keep each typed export's common path within two cache lines. Such an x
// converts by its bits: +infinity to the top of the range, anything else to the bottom.
constexpr std::uint64_t kPositiveInfinity = 0x7ff0000000000000;
bool is_infinite_or_nan(double x) {
  return static_cast<std::uint32_t>(bits_of(x) >> 32) << 1 >= 0xffe00000u;
}

// The two compare-and-selects every conversion is made of: a > b ? a : b and a < b ? a : b,
// of numbers, never NaNs. These are exactly x86's maxsd and minsd, which the intrinsics
// name; written as conditionals, gcc turns the selects back into branches and splits the
// cast that follows into one copy per bound.
#if defined(__SSE2__)
double greater(double a, double b) {
  return _mm_cvtsd_f64(_mm_max_sd(_mm_set_sd(a), _mm_set_sd(b)));
}
double less(double a, double b) {
  return _mm_cvtsd_f64(_mm_min_sd(_mm_set_sd(a), _mm_set_sd(b)));
}
#else
double greater(double a, double b) { return a > b ? a : b; }
double less(double a, double b) { return a < b ? a : b; }
#endif

}  // namespace

// Infinities and NaNs are answered first, by their bits; each bound is one select, and the
// cast comes last, when the value is in range: truncation toward zero is defined and
// raises nothing but inexact.

std::uint32_t to_uint32(double x) noexcept {
  if (is_infinite_or_nan(x)) [[unlikely]] {
    return bits_of(x) == kPositiveInfinity ? 4294967295u : 0;
  }
  x = greater(x, 0.0);
  x = less(x, 4294967295.0);
  return static_cast<std::uint32_t>(x);
}

std::int32_t to_int32(double x) noexcept {
  if (is_infinite_or_nan(x)) [[unlikely]] {
    return bits_of(x) == kPositiveInfinity ? INT32_MAX : INT32_MIN;
  }
  x = greater(x, -2147483648.0);
  x = less(x, 2147483647.0);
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
  // The test is of the bits: those of doubles from +0 up order as their values, and every
  // negative double, NaN or not, has its sign bit on top. So 1 <= x < largest + 1 is one
  // unsigned compare, which a NaN fails, and only a double in that range, which truncates
  // to 1..largest as to_uint32 does, reaches the truncation, which raises invalid for a NaN
  // or a double past 2^31. Both bounds are integers below 2^21, whose low words are zero:
  // the high words alone order x against them.
  const auto high = static_cast<std::uint32_t>(bits_of(x) >> 32);
  const auto one = static_cast<std::uint32_t>(bits_of(1.0) >> 32);
  const auto end = static_cast<std::uint32_t>(bits_of(from_uint32(largest) + 1.0) >> 32);
  if (high - one >= end - one) return false;
  n = static_cast<std::uint32_t>(x);
  return true;
}

}  // namespace bufkit
