// Conversions from the host's doubles to the integers and floats the library works with,
// and the named numeric results every export shares.
#ifndef BUFKIT_RECORDS_CONVERT_H
#define BUFKIT_RECORDS_CONVERT_H

#include <cstdint>

#include "kernels/rounding_kernels.h"
#include "platform/bit_cast.h"

namespace bufkit {

// Results of the numeric exports; hosts compare against these values, so they never change.
inline constexpr double kNoBuffer = -1.0;  // the id names no buffer in use
inline constexpr double kFailed = 0.0;     // attempted and failed
inline constexpr double kDone = 1.0;

// Each conversion clamps into the target range, and maps NaN, before any cast: casting a
// NaN or an out-of-range double to an integer is undefined behaviour.
std::uint32_t to_uint32(double x) noexcept;
std::int32_t to_int32(double x) noexcept;

// The conversions that round, or that meet subnormals and NaNs, give the bits of the default
// floating-point environment (round to nearest, ties to even, subnormals kept, NaNs quieted
// with their payload) whatever the host has set: its rounding mode, flush-to-zero and
// denormals-are-zero, x87 precision, default-NaN mode. Each common path is either exact in
// hardware in every environment or plain integer code; the rest is integer code out of
// line. None reads or writes a control register: the host's modes stay as it set them, and
// no exception flag it raised is cleared.

// The rare cases of the conversions below, bits in and bits out, so that no value passes
// through an x87 register on 32-bit x86.
// The float32 bits of a double that is a NaN, or whose magnitude is 2^127 or more (those
// from F up clamped to +-F), or below the smallest normal float, 2^-126.
[[gnu::cold]] std::uint32_t float32_bits_outside_common_range(std::uint64_t double_bits) noexcept;
// The double bits of a subnormal float or a NaN.
[[gnu::cold]] std::uint64_t widened_float32_bits(std::uint32_t float_bits) noexcept;

namespace float_bits {
inline constexpr std::uint64_t kSign = std::uint64_t{1} << 63;
// The smallest normal float, 2^-126, and the largest, F, as the bits of a double.
inline constexpr std::uint64_t kSmallestNormalFloat = 0x3810000000000000;
inline constexpr std::uint64_t kLargestFloat = 0x47efffffe0000000;
// A double's exponent field less a float's, in the double's bits: the exponent biases are
// 1023 and 127.
inline constexpr std::uint64_t kExponentBiasDifference = std::uint64_t{1023 - 127} << 52;
inline constexpr std::uint64_t kTwoTo53 = std::uint64_t{1} << 53;
}  // namespace float_bits

// The float bits, less the sign, of a double that rounds to a normal float: the double's
// bits less 29 mantissa bits, rounded to nearest even, and less the difference of the
// exponent biases. Adding just under half, plus the lowest bit kept, carries exactly when
// the dropped bits are over half, or half with that bit odd; a carry out of the mantissa
// raises the exponent, as it should. The sign and the exponent's top bits fall off in the
// narrowing to 32 bits, and the subtraction works modulo 2^32: the result fits.
constexpr std::uint32_t narrowed_normal(std::uint64_t bits) {
  const std::uint64_t rounded = bits + 0x0fffffff + ((bits >> 29) & 1);
  return static_cast<std::uint32_t>(rounded >> 29) -
         static_cast<std::uint32_t>(float_bits::kExponentBiasDifference >> 29);
}

// x clamped to +-F, the largest finite float (infinities never reach a buffer as floats),
// rounded to the nearest float, ties to even; a NaN stays a NaN, quieted.
inline float to_float32(double x) noexcept {
  const std::uint64_t bits = bit_cast<std::uint64_t>(x);
  const auto high = static_cast<std::uint32_t>(bits >> 32);
  // The common path takes double exponents from 897 (2^-126, the smallest normal float) to
  // 1149 (below 2^127), which round to a normal float and never reach F. Doubling the high
  // half drops the sign and leaves the exponent on top.
  if ((high << 1) - (897u << 21) >= (1150u - 897u) << 21) [[unlikely]] {
    return bit_cast<float>(float32_bits_outside_common_range(bits));
  }
  return bit_cast<float>((high & 0x80000000u) | narrowed_normal(bits));
}

#if BUFKIT_ROUNDING_BODIES
// to_float32 where the processor has AVX-512 F, for the export body compiled for it: one
// conversion with embedded round-to-nearest, which raises nothing. Its result is the
// default environment's wherever it is a normal float: no NaN, infinity or value outside
// the floats' range comes out as one, and denormals-are-zero and flush-to-zero change only
// results that are zeros or subnormal floats. For those and for the rest (NaNs, infinities,
// zeros) it answers false, and to_float32 must answer.
[[gnu::target("avx512f")]] inline bool to_normal_float32_avx512(double x,
                                                                std::uint32_t& bits) noexcept {
  bits = bit_cast<std::uint32_t>(nearest_float_avx512(x));
  // Doubling drops the sign and leaves the exponent on top: exponents 1 to 254 are normal.
  return (bits << 1) - 0x01000000u < 0xfd000000u;
}
#endif

// A 32-bit unsigned integer as a double: exact, and +0 for zero, in every environment.
inline double from_uint32(std::uint32_t v) noexcept {
#if defined(__i386__) || defined(_M_IX86)
  // The compiler's own conversion on 32-bit x86 adds 2^31 to the signed conversion of
  // v - 2^31, which is -0 for zero when rounding downward. Adding 2^32 or +0 to the signed
  // conversion of v itself is exact and keeps zero positive.
  return static_cast<double>(static_cast<std::int32_t>(v)) + ((v >> 31) != 0 ? 0x1p32 : 0.0);
#else
  return static_cast<double>(v);
#endif
}

// An integer of magnitude 2^53 or less as a double: exact, and +0 for zero, in every
// environment.
inline double exact_double(std::int64_t v) noexcept {
#if defined(__i386__) || defined(_M_IX86)
  // 32-bit x86 has no SSE2 conversion from 64 bits, and a compiler makes it in the x87
  // unit instead, whose result would come back with 64 bits of precision. The halves, the
  // product and the sum are all exact in SSE2.
  return static_cast<double>(static_cast<std::int32_t>(v >> 32)) * 0x1p32 +
         from_uint32(static_cast<std::uint32_t>(v));
#else
  return static_cast<double>(v);
#endif
}

// The nearest double to a 64-bit integer, ties to even: exact in hardware up to 2^53, and
// above it through the portable kernel (on Windows x64 the kernel picked at load). The
// export bodies compiled for AVX-512 F convert every value with from_int64_avx512 and
// from_uint64_avx512 instead (kernels/rounding_avx512.h).
inline double from_int64(std::int64_t v) noexcept {
  const auto u = static_cast<std::uint64_t>(v);
  if (u + float_bits::kTwoTo53 <= 2 * float_bits::kTwoTo53) [[likely]]
    return exact_double(v);
  return nearest_double(v);
}

inline double from_uint64(std::uint64_t v) noexcept {
  if (v <= float_bits::kTwoTo53) [[likely]]
    return exact_double(static_cast<std::int64_t>(v));
  return nearest_double(v);
}

// A float's exact value as a double. Normal floats, zeros and infinities widen in hardware,
// exactly and alike in every environment, and raise nothing. Subnormals widen in integer
// code: flush-to-zero (ARM) and denormals-are-zero (x86) would drop them. So do NaNs, whose
// payload a default-NaN mode would drop (ARM), and whose widening in hardware raises
// invalid for a signalling one (everywhere).
inline double from_float32(std::uint32_t bits) noexcept {
  const std::uint32_t doubled = bits << 1;  // the sign dropped, the exponent on top
  if (doubled - 2 < 0x00fffffeu || doubled > 0xff000000u) [[unlikely]] {
    return bit_cast<double>(widened_float32_bits(bits));
  }
  return static_cast<double>(bit_cast<float>(bits));
}

// A double's bits as the double the host is handed. On 32-bit x86 the result comes back
// in the x87 register, whose load of a signalling NaN raises invalid and sets its quiet
// bit; setting that bit here first gives the host the same bits, and raises nothing.
inline double from_float64_bits(std::uint64_t bits) noexcept {
#if defined(__i386__) || defined(_M_IX86)
  constexpr std::uint64_t quiet = std::uint64_t{1} << 51;
  if ((bits & ~float_bits::kSign) > 0x7ff0000000000000) bits |= quiet;
#endif
  return bit_cast<double>(bits);
}

// How every export tests an id: true, with n = to_uint32(x), when that lies in 1..largest.
bool to_id(double x, std::uint32_t largest, std::uint32_t& n) noexcept;

// A host text as the library reads it: a null pointer, which some hosts pass for a missing
// string, reads as the empty text instead of crashing the host.
inline const char* to_text(const char* text) noexcept { return text != nullptr ? text : ""; }

// The text every text export returns when it has nothing else: one static zero byte.
extern const char empty_text[1];

}  // namespace bufkit

#endif
