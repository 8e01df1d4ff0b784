// The table of rounding kernels and the one pick among them.
#include "kernels/rounding_kernels.h"

#include "platform/cpu.h"

namespace bufkit {

namespace {

bool runs_everywhere() { return true; }
#if BUFKIT_ROUNDING_X86_64
// The processor, probed once at load; the statics below are initialised in order after it.
const cpu_features cpu = this_cpu();
bool runs_with_avx512f() { return cpu.avx512f; }
#endif

constexpr rounding_kernel kKernels[] = {
    {"portable", runs_everywhere, "", from_int64_portable, from_uint64_portable},
#if BUFKIT_ROUNDING_X86_64
    {"avx512", runs_with_avx512f, "AVX-512 F with the zmm and mask state saved",
     from_int64_avx512, from_uint64_avx512},
#endif
};

#if BUFKIT_ROUNDING_X86_64
const rounding_kernel& pick() {
  const rounding_kernel* best = &kKernels[0];
  for (const rounding_kernel& kernel : kKernels) {
    if (kernel.runs_here()) best = &kernel;
  }
  return *best;
}
#endif

}  // namespace

std::span<const rounding_kernel> rounding_kernel_table() noexcept { return kKernels; }

#if BUFKIT_ROUNDING_X86_64
const rounding_kernel chosen_rounding_kernel = pick();
#endif

}  // namespace bufkit
