// The table of rounding kernels and the one pick among them.
#include "kernels/rounding_kernels.h"

#include "platform/cpu.h"

namespace bufkit {

namespace {

bool runs_everywhere() { return true; }
#if defined(__x86_64__)
bool runs_with_avx512f() { return this_cpu().avx512f; }
#endif

constexpr rounding_kernel kKernels[] = {
    {"portable", runs_everywhere, "", from_int64_portable, from_uint64_portable},
#if defined(__x86_64__)
    {"avx512", runs_with_avx512f, "AVX-512 F with the zmm and mask state saved",
     from_int64_avx512, from_uint64_avx512},
#endif
};

}  // namespace

std::span<const rounding_kernel> rounding_kernel_table() noexcept { return kKernels; }

// The table's tests made directly, not through its pointers, which the dynamic linker may
// not have relocated yet when it asks.
std::size_t picked_rounding_kernel() noexcept {
#if defined(__x86_64__)
  if (runs_with_avx512f()) return kAvx512RoundingKernel;
#endif
  return kPortableRoundingKernel;
}

#if BUFKIT_ROUNDING_CHOSEN_AT_LOAD
const rounding_kernel chosen_rounding_kernel = kKernels[picked_rounding_kernel()];
#endif

}  // namespace bufkit
