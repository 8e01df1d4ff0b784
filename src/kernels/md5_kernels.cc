// The table of MD5 kernels and the one pick among them.
#include "kernels/md5_kernels.h"

#include "platform/cpu.h"

namespace bufkit {

namespace {

// The processor, probed once at load; the statics below are initialised in order after it.
const cpu_features cpu = this_cpu();

bool runs_everywhere() { return true; }
#if BUFKIT_MD5_X86_64
// The kernel needs AVX-512 F and VL; every processor with VL has BW too, and the probe
// reports the three together.
bool runs_with_avx512() { return cpu.avx512bw; }
// Each step of the AVX-512 kernel is a chain of four vector operations (function, add,
// rotate, add), against four or five scalar ones for the x86-64 kernel: ahead where a
// vector operation takes one cycle, twice as slow where it takes two.
bool avx512_is_faster() { return runs_with_avx512() && !cpu.two_cycle_vector_integer; }
#endif

constexpr md5_kernel kKernels[] = {
    {"portable", runs_everywhere, runs_everywhere, md5_blocks_portable},
#if BUFKIT_MD5_X86_64
    {"x86_64", runs_everywhere, runs_everywhere, md5_blocks_x86_64},
    {"avx512", runs_with_avx512, avx512_is_faster, md5_blocks_avx512},
#endif
};

const md5_kernel& pick() {
  const md5_kernel* best = &kKernels[0];
  for (const md5_kernel& kernel : kKernels) {
    if (kernel.runs_here() && kernel.faster_here()) best = &kernel;
  }
  return *best;
}

const md5_kernel& chosen = pick();

}  // namespace

std::span<const md5_kernel> md5_kernel_table() noexcept { return kKernels; }

const md5_kernel& chosen_md5_kernel() noexcept { return chosen; }

}  // namespace bufkit
