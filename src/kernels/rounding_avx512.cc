// The AVX-512 rounding kernel. This file alone is compiled for AVX-512 F among the rounding
// kernels, and its code runs only where this_cpu() reports it.
#include "kernels/rounding_kernels.h"

#if BUFKIT_ROUNDING_X86_64
#include <immintrin.h>

namespace bufkit {

double from_int64_avx512(std::int64_t v) noexcept {
  return _mm_cvtsd_f64(
      _mm_cvt_roundi64_sd(_mm_setzero_pd(), v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
}

double from_uint64_avx512(std::uint64_t v) noexcept {
  return _mm_cvtsd_f64(
      _mm_cvt_roundu64_sd(_mm_setzero_pd(), v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
}

}  // namespace bufkit
#endif
