#include "records/convert.h"

#include <bit>  // std::countl_zero
#include <cstdint>

#include "platform/bit_cast.h"

namespace bufkit {

const char empty_text[1] = {'\0'};

namespace {

// A NaN is told by its bits, never by a compare: every compare of a signalling NaN raises
// invalid (x86's maxsd, minsd and comisd, and the x87's fcom, for a quiet one too), which
// kills a host that has unmasked it.
std::uint64_t bits_of(double x) { return bit_cast<std::uint64_t>(x); }
// The top 16 bits of x: its sign, its exponent and the top four bits of its fraction. A test
// of small constants on them is short enough to keep each typed export's common path within
// two cache lines. On x86-64 one pextrw reads them straight from the register x arrives in,
// and leaves x there: a move to a general register and a shift would cost 7 bytes more, and
// the copy of x that the intrinsic's vector takes 4 more.
std::uint32_t top_bits(double x) {
#if defined(__x86_64__) && defined(__GNUC__)
  std::uint32_t top;
  asm("pextrw $3, %1, %0" : "=r"(top) : "x"(x));
  return top;
#else
  return static_cast<std::uint32_t>(bits_of(x) >> 48);
#endif
}
// Whether x, outside the range a conversion truncates, goes to the top of that range: x is
// +infinity or a positive number past it (as unsigned integers, the bits of doubles from +0
// to +infinity order as their values, and NaNs and negative doubles lie above). Anything
// else goes to the bottom.
constexpr std::uint64_t kPositiveInfinity = 0x7ff0000000000000;
bool goes_to_the_top(double x) { return bits_of(x) <= kPositiveInfinity; }

}  // namespace

// The common path tests the top bits alone and truncates in hardware, where the truncation
// is exact and raises nothing but inexact: no NaN, infinity or value past the range reaches
// it, so no compare or clamp of a double is needed. The rest is answered by its bits.

std::uint32_t to_uint32(double x) noexcept {
  if (top_bits(x) < 0x41f0) [[likely]] {  // +0 <= x < 2^32
    return static_cast<std::uint32_t>(x);
  }
  return goes_to_the_top(x) ? 4294967295u : 0;
}

std::int32_t to_int32(double x) noexcept {
  if ((top_bits(x) & 0x7fff) < 0x41e0) [[likely]] {  // |x| < 2^31
    return static_cast<std::int32_t>(x);
  }
  return goes_to_the_top(x) ? INT32_MAX : INT32_MIN;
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
  // The top bits of doubles from +0 up order as their values, and every negative double,
  // NaN or not, has its sign bit on top: one unsigned compare lets through only
  // +0 <= x < 2^31, which truncates to a 32-bit integer exactly and raises nothing but
  // inexact, where a NaN or a double past 2^31 raises invalid. Truncated, x names an id
  // when it lies in 1..largest.
  if (top_bits(x) >= 0x41e0) return false;
  n = static_cast<std::uint32_t>(static_cast<std::int32_t>(x));
  return n - 1 < largest;
}

}  // namespace bufkit
