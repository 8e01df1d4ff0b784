// The AVX-512 intrinsics and the lane masks every AVX-512 kernel takes its heads, tails and
// terminators with. Only files compiled for AVX-512 include it, each for its own instruction
// set, so everything here has internal linkage: each file gets its own copy, compiled with
// its own flags, and the linker never trades one file's copy for another's.
#ifndef BUFKIT_KERNELS_AVX512_LANES_H
#define BUFKIT_KERNELS_AVX512_LANES_H

#include <cstddef>
#include <cstdint>

// GCC 12's unmasked AVX-512 intrinsics start from a register it then calls uninitialised;
// the warning is about its header, not this code.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace bufkit {

namespace {

// The first n < 64 of a register's byte lanes. Masked-off lanes are neither read nor
// written, so a head or tail under such a mask touches nothing outside its source or result.
__mmask64 first_lanes(std::size_t n) { return (__mmask64{1} << n) - 1; }

// The first n lanes of a register, n up to 64.
__mmask64 lanes_up_to(std::size_t n) { return n >= 64 ? ~__mmask64{0} : first_lanes(n); }

// The index of the lowest set bit of a nonzero mask, in halves: a 64-bit count on 32-bit x86
// would be a call into the compiler's support library, which the library does not link.
std::size_t lowest_lane(std::uint64_t lanes) {
  const auto low = static_cast<std::uint32_t>(lanes);
  return low != 0
             ? static_cast<std::size_t>(__builtin_ctz(low))
             : 32 +
                   static_cast<std::size_t>(__builtin_ctz(static_cast<std::uint32_t>(lanes >> 32)));
}

}  // namespace

}  // namespace bufkit

#endif
