#include <bit>  // std::countl_zero
#include <cstdint>

#include "kernels/rounding_kernels.h"
#include "platform/bit_cast.h"

namespace bufkit {

namespace {

// The bits of the double nearest to a magnitude, negated when `negative`. Exact below 2^53,
// where no bit is dropped. Inlined into both conversions, so that each calls nothing and,
// inlined in turn where its 64-bit read leaves the common path, costs no call there: with
// the call, a read above 2^53 took 2.21 (int64) and 1.97 (uint64) times the reference's,
// without it 1.94 and 1.79 (docs/performance.md).
[[gnu::always_inline]] inline std::uint64_t rounded_double_bits(std::uint64_t magnitude,
                                                                bool negative) {
  if (magnitude == 0) return 0;
  // Keep the top 53 bits, rounded. The quotient lies in 2^52..2^53; its leading bit lands in
  // the exponent field, which is why the exponent is written one less, and a quotient
  // rounded up to 2^53 moves the value to the next power of two by itself.
  const int width = 64 - std::countl_zero(magnitude);
  const std::uint64_t quotient =
      width > 53 ? shift_right_rounding_to_even(magnitude, static_cast<unsigned>(width - 53))
                 : magnitude << (53 - width);
  const auto exponent = static_cast<std::uint64_t>(1023 + width - 2);
  return (negative ? std::uint64_t{1} << 63 : 0) + (exponent << 52) + quotient;
}

}  // namespace

double from_int64_portable(std::int64_t v) noexcept {
  const auto u = static_cast<std::uint64_t>(v);
  return bit_cast<double>(rounded_double_bits(v < 0 ? 0 - u : u, v < 0));
}

double from_uint64_portable(std::uint64_t v) noexcept {
  return bit_cast<double>(rounded_double_bits(v, false));
}

}  // namespace bufkit
