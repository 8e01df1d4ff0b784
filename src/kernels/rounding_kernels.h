// The conversions of 64-bit integers above 2^53 in magnitude to the nearest double: the
// portable integer kernel and, beside it, the AVX-512 one, one function type for all, and
// the table rounding_kernels.cc picks from.
#ifndef BUFKIT_KERNELS_ROUNDING_KERNELS_H
#define BUFKIT_KERNELS_ROUNDING_KERNELS_H

#include <cstdint>
#include <span>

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

#if defined(__x86_64__)
#define BUFKIT_ROUNDING_X86_64 1
// One vcvtsi2sd or vcvtusi2sd with embedded round-to-nearest ({rn-sae}), which ignores the
// MXCSR and raises nothing; compiled for AVX-512 F in a file of its own and run only where
// this_cpu() reports it with the operating system's zmm and mask state.
double from_int64_avx512(std::int64_t v) noexcept;
double from_uint64_avx512(std::uint64_t v) noexcept;
#endif

// Every kernel built into the library, portable first, then in order of preference; tests
// and benchmarks run each one directly through this table.
std::span<const rounding_kernel> rounding_kernel_table() noexcept;

#if BUFKIT_ROUNDING_X86_64
// The kernel the 64-bit reads use above 2^53: the last one in the table that runs here,
// picked once at load. A copy of its entry, not a reference to it, so that a read reaches
// the kernel by one indirect jump.
extern const rounding_kernel chosen_rounding_kernel;
#endif

// The picked kernel's conversions. Where the table holds the portable kernel alone there is
// no pick, and the reads call it directly (in the WebAssembly module a table entry taking
// an int64 would also cost an export of its own, a helper that passes the 64 bits to
// JavaScript).
inline double nearest_double(std::int64_t v) noexcept {
#if BUFKIT_ROUNDING_X86_64
  return chosen_rounding_kernel.from_int64(v);
#else
  return from_int64_portable(v);
#endif
}
inline double nearest_double(std::uint64_t v) noexcept {
#if BUFKIT_ROUNDING_X86_64
  return chosen_rounding_kernel.from_uint64(v);
#else
  return from_uint64_portable(v);
#endif
}

}  // namespace bufkit

#endif
