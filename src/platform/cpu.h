// What the processor running the library offers.
#ifndef BUFKIT_PLATFORM_CPU_H
#define BUFKIT_PLATFORM_CPU_H

#include <cstddef>

namespace bufkit {

struct cpu_features {
  bool avx2;         // the instructions, and the operating system saves ymm state
  bool avx512f;      // AVX-512 F, and the operating system saves zmm and mask state
  bool avx512bw;     // AVX-512 F, BW and VL, and the operating system saves zmm and mask state
  bool avx512vbmi;   // also VBMI (byte permutes across the register)
  // Simple vector integer operations (adds, logic, rotates) take two cycles each where one
  // is usual: so on AMD family 1Ah. A kernel whose speed is one long chain of them loses to
  // scalar code there.
  bool two_cycle_vector_integer;
  std::size_t last_level_cache;  // bytes of the largest data or unified cache; 0 when unknown
};

// Asks the processor each time; the places that pick kernels ask once, at load, and keep
// the answer.
cpu_features this_cpu() noexcept;

}  // namespace bufkit

#endif
