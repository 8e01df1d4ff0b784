#include "platform/cpu.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace bufkit {

namespace {

#if defined(__x86_64__) || defined(__i386__)

// The highest leaf of a range (0 basic, 0x80000000 extended); the compilers' headers
// disagree on its type.
unsigned highest_leaf(unsigned range) {
  return static_cast<unsigned>(__get_cpuid_max(range, nullptr));
}

constexpr unsigned long long kSseAndAvxState = 0x6;  // XCR0 bits 1 (xmm) and 2 (upper ymm)
// XCR0 bits 5 (opmask registers), 6 (upper halves of zmm0-15) and 7 (zmm16-31).
constexpr unsigned long long kAvx512State = 0xe0;

// XGETBV is legal only once CPUID reports OSXSAVE, so it is reached only after that test.
__attribute__((target("xsave"))) unsigned long long os_saved_state() {
  return static_cast<unsigned long long>(_xgetbv(0));
}

struct vector_support {
  bool avx2, avx512f, avx512bw, avx512vbmi;
};

vector_support probe_vectors() {
  unsigned a, b, c, d;
  if (highest_leaf(0) < 7) return {};
  __cpuid_count(1, 0, a, b, c, d);
  if ((c & bit_OSXSAVE) == 0 || (c & bit_AVX) == 0) return {};
  const unsigned long long state = os_saved_state();
  if ((state & kSseAndAvxState) != kSseAndAvxState) return {};
  __cpuid_count(7, 0, a, b, c, d);
  constexpr unsigned kAvx512fBwVl = bit_AVX512F | bit_AVX512BW | bit_AVX512VL;
  const bool zmm_state = (state & kAvx512State) == kAvx512State;
  const bool avx512bw = zmm_state && (b & kAvx512fBwVl) == kAvx512fBwVl;
  return {(b & bit_AVX2) != 0, zmm_state && (b & bit_AVX512F) != 0, avx512bw,
          avx512bw && (c & bit_AVX512VBMI) != 0};
}

// AMD family 1Ah (base family Fh plus extended family Bh).
bool probe_two_cycle_vector_integer() {
  unsigned a, b, c, d;
  __cpuid(0, a, b, c, d);
  const bool amd = b == 0x68747541u && d == 0x69746e65u && c == 0x444d4163u;  // "AuthenticAMD"
  if (!amd || a < 1) return false;
  __cpuid(1, a, b, c, d);
  const unsigned base_family = (a >> 8) & 0xf, extended_family = (a >> 20) & 0xff;
  return base_family == 0xf && base_family + extended_family == 0x1a;
}

// Leaf 4 (Intel) and leaf 0x8000001D (AMD) describe the caches in the same layout, one
// subleaf per cache, until a subleaf of type 0; a processor answers the one it knows.
std::size_t largest_cache_of_leaf(unsigned leaf) {
  std::size_t largest = 0;
  for (unsigned index = 0; index < 16; ++index) {
    unsigned a, b, c, d;
    __cpuid_count(leaf, index, a, b, c, d);
    const unsigned type = a & 31;
    if (type == 0) break;
    if (type == 2) continue;  // instructions only
    const std::size_t ways = (b >> 22) + 1, partitions = ((b >> 12) & 0x3ff) + 1,
                      line = (b & 0xfff) + 1, sets = std::size_t{c} + 1;
    const std::size_t size = ways * partitions * line * sets;
    if (size > largest) largest = size;
  }
  return largest;
}

std::size_t probe_last_level_cache() {
  std::size_t largest = 0;
  if (highest_leaf(0) >= 4) largest = largest_cache_of_leaf(4);
  if (largest == 0 && highest_leaf(0x80000000u) >= 0x8000001Du) {
    largest = largest_cache_of_leaf(0x8000001Du);
  }
  return largest;
}

cpu_features probe() {
  const vector_support vectors = probe_vectors();
  return {vectors.avx2,        vectors.avx512f,
          vectors.avx512bw,    vectors.avx512vbmi,
          probe_two_cycle_vector_integer(), probe_last_level_cache()};
}

#else

cpu_features probe() { return {false, false, false, false, false, 0}; }

#endif

}  // namespace

// Not cached here: a static with a run-time initialiser inside a function needs the C++
// runtime's guard, and the shipped library links nothing but the C library.
cpu_features this_cpu() noexcept { return probe(); }

}  // namespace bufkit
