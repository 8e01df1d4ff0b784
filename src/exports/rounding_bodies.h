// The bodies of the exports that round, one per rounding kernel, where the dynamic linker
// binds each export to one of them at load (number_exports.cc). Hidden; the unit tests
// call each directly, in place of the one bound.
#ifndef BUFKIT_EXPORTS_ROUNDING_BODIES_H
#define BUFKIT_EXPORTS_ROUNDING_BODIES_H

#include "kernels/rounding_kernels.h"

#if BUFKIT_ROUNDING_BODIES
#define BUFKIT_ROUNDING_BODIES_OF(name, parameters)                                            \
  extern "C" __attribute__((visibility("hidden"))) double name##_portable parameters noexcept; \
  extern "C" __attribute__((visibility("hidden"))) double name##_avx512 parameters noexcept;

BUFKIT_ROUNDING_BODIES_OF(buffer_read_int64, (double id))
BUFKIT_ROUNDING_BODIES_OF(buffer_read_uint64, (double id))
BUFKIT_ROUNDING_BODIES_OF(buffer_write_float32, (double id, double value))
#undef BUFKIT_ROUNDING_BODIES_OF
#endif

#endif
