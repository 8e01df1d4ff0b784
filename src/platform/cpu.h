// What the processor running the library offers.
#ifndef BUFKIT_PLATFORM_CPU_H
#define BUFKIT_PLATFORM_CPU_H

#include <cstddef>

namespace bufkit {

struct cpu_features {
  bool avx2;                      // the instructions, and the operating system saves ymm state
  std::size_t last_level_cache;  // bytes of the largest data or unified cache; 0 when unknown
};

// Asks the processor each time; the one place that picks kernels (hex.cc) asks once, at
// load, and keeps the answer.
cpu_features this_cpu() noexcept;

}  // namespace bufkit

#endif
