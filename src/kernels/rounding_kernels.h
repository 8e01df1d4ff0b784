// The conversions of 64-bit integers above 2^53 in magnitude to the nearest double: the
// portable integer kernel and, beside it, the AVX-512 one, one function type for all, and
// the table rounding_kernels.cc picks from.
#ifndef BUFKIT_KERNELS_ROUNDING_KERNELS_H
#define BUFKIT_KERNELS_ROUNDING_KERNELS_H

#include <cstddef>
#include <cstdint>
#include <span>

#include "kernels/rounding_avx512.h"

namespace bufkit {

// Each gives the nearest double, ties to even, whatever rounding mode, flushing or x87
// precision the host has set, and raises nothing but inexact. Meant for magnitudes above
// 2^53, which every double cannot hold, but right for every value.
struct rounding_kernel {
  const char* name;
  bool (*runs_here)();  // whether this processor has the instructions the kernel uses
  const char* needs;    // those instructions, for the notes of tests that cannot run it
  double (*from_int64)(std::int64_t v) noexcept;
  double (*from_uint64)(std::uint64_t v) noexcept;
};

// v / 2^shift rounded to nearest, ties to even; 0 < shift < 64.
constexpr std::uint64_t shift_right_rounding_to_even(std::uint64_t v, unsigned shift) {
  const std::uint64_t quotient = v >> shift;
  const std::uint64_t rest = v << (64 - shift);  // the bits shifted out, at the top
  constexpr std::uint64_t half = std::uint64_t{1} << 63;
  return quotient + ((rest > half) | ((rest == half) & quotient & 1));
}

// Integer code: the top 53 bits kept, rounded, and the exponent counted. Cold, as values
// above 2^53 are for a 64-bit read where no other kernel is picked: out of its common path.
[[gnu::cold]] double from_int64_portable(std::int64_t v) noexcept;
[[gnu::cold]] double from_uint64_portable(std::uint64_t v) noexcept;

// Every kernel built into the library, portable first, then in order of preference; tests
// and benchmarks run each one directly through this table.
std::span<const rounding_kernel> rounding_kernel_table() noexcept;

// The places in the table; the AVX-512 kernel (rounding_avx512.h) is built on x86-64.
inline constexpr std::size_t kPortableRoundingKernel = 0;
inline constexpr std::size_t kAvx512RoundingKernel = 1;

// The place in the table of the kernel the library uses: the last one that runs here. It
// asks the processor each time and reads no static, so that the dynamic linker may call it
// while it binds the exports, before any static is initialised.
std::size_t picked_rounding_kernel() noexcept;

#if defined(__x86_64__) && defined(__ELF__) && defined(__GLIBC__)
// The exports that round (the 64-bit reads and the float32 write) are GNU indirect
// functions: each has a body per kernel, the AVX-512 one with its instruction inline, and
// the dynamic linker binds the export to the body of the picked kernel once, at load
// (number_exports.cc), so a call reaches it with no indirection of its own.
#define BUFKIT_ROUNDING_BODIES 1
#elif defined(__x86_64__)
// Elsewhere on x86-64 (Windows) the 64-bit reads reach the kernel by one indirect jump
// through a copy of the picked entry, made at load, not a reference to it.
#define BUFKIT_ROUNDING_CHOSEN_AT_LOAD 1
extern const rounding_kernel chosen_rounding_kernel;
#endif

// The portable body's conversions, and on Windows x64 the picked kernel's. Where the table
// holds the portable kernel alone there is no pick, and the reads call it directly (in the
// WebAssembly module a table entry taking an int64 would also cost an export of its own, a
// helper that passes the 64 bits to JavaScript).
inline double nearest_double(std::int64_t v) noexcept {
#if BUFKIT_ROUNDING_CHOSEN_AT_LOAD
  return chosen_rounding_kernel.from_int64(v);
#else
  return from_int64_portable(v);
#endif
}
inline double nearest_double(std::uint64_t v) noexcept {
#if BUFKIT_ROUNDING_CHOSEN_AT_LOAD
  return chosen_rounding_kernel.from_uint64(v);
#else
  return from_uint64_portable(v);
#endif
}

}  // namespace bufkit

#endif
