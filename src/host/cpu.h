// What the processor running the library offers, probed once at load.
#ifndef BUFKIT_HOST_CPU_H
#define BUFKIT_HOST_CPU_H

#include <cstddef>

namespace bufkit {

struct cpu_features {
  bool avx2;                      // the instructions, and the operating system saves ymm state
  std::size_t last_level_cache;  // bytes of the largest data or unified cache; 0 when unknown
};

// The same answer on every call; the probe runs once.
const cpu_features& this_cpu() noexcept;

}  // namespace bufkit

#endif
