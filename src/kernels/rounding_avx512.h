// The AVX-512 rounding kernel: each conversion one instruction with embedded
// round-to-nearest ({rn-sae}), which ignores the MXCSR's rounding mode and raises nothing.
// Inline, and compiled for AVX-512 F by its target attribute alone, so that an export body
// compiled for it takes the instruction in; nothing runs it where this_cpu() does not report
// AVX-512 F with the operating system's zmm and mask state.
#ifndef BUFKIT_KERNELS_ROUNDING_AVX512_H
#define BUFKIT_KERNELS_ROUNDING_AVX512_H

#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>

namespace bufkit {

[[gnu::target("avx512f")]] inline double from_int64_avx512(std::int64_t v) noexcept {
  return _mm_cvtsd_f64(
      _mm_cvt_roundi64_sd(_mm_setzero_pd(), v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
}

[[gnu::target("avx512f")]] inline double from_uint64_avx512(std::uint64_t v) noexcept {
  return _mm_cvtsd_f64(
      _mm_cvt_roundu64_sd(_mm_setzero_pd(), v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
}

// The float nearest to x, ties to even, as the instruction gives it: an infinity for a
// magnitude past the largest float's rounding range, a NaN quieted with the top of its
// payload kept, and under denormals-are-zero and flush-to-zero, which still apply, a zero
// for subnormal doubles and for results below the smallest normal float. In inline
// assembly (its braces escaped), which takes x from its register as it is: the intrinsics
// would first clear the register's upper lane, or another, and add an instruction to the
// common path.
[[gnu::target("avx512f")]] inline float nearest_float_avx512(double x) noexcept {
  float rounded;
  asm("vcvtsd2ss %{rn-sae%}, %1, %1, %0" : "=v"(rounded) : "v"(x));
  return rounded;
}

}  // namespace bufkit
#endif

#endif
