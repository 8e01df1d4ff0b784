// The AVX-512 MD5 kernel. The chaining value lives in the low lanes of four xmm registers,
// where each step's function of b, c and d is one vpternlogd and its rotate one vprold, so
// that a step is a chain of four operations after b: the function, the add to a, the
// rotate and the add of b. This file alone is compiled for AVX-512 F and VL, and its code
// runs only where this_cpu() reports them; so that none of it can be linked in for another
// file's use, everything it defines inline is in its anonymous namespace, and the block
// template it shares is instantiated here only with this file's own types.
#include "kernels/md5_kernels.h"

#if BUFKIT_MD5_X86_64
#include <immintrin.h>

#include <cstring>

namespace bufkit {

namespace {

// A state word in lane 0; the other lanes carry whatever the operations leave there.
struct lane {
  __m128i v;
};

void operator+=(lane& a, lane b) { a.v = _mm_add_epi32(a.v, b.v); }

struct block_words {
  const std::uint8_t* bytes;
};

template <int k>
std::uint32_t word(const block_words& w) {
  std::uint32_t x;
  std::memcpy(&x, w.bytes + 4 * k, 4);  // x86 is little-endian
  return x;
}

// a = rotate(a + x + t + function(b, c, d), s) + b + extra. vpternlogd overwrites its
// first operand, so c goes there and b, the value on the critical path, last: the copy of c
// it needs is made before b is known. The truth tables, with c, d, b as the operands:
//   F = (b & c) | (~b & d)  0xe4      H = b ^ c ^ d        0x96
//   G = (b & d) | (c & ~d)  0xb8      I = c ^ (b | ~d)     0x4b
template <int kFunction, int s>
void step(lane& a, lane b, lane c, lane d, std::uint32_t x, std::uint32_t t, __m128i extra) {
  a.v = _mm_add_epi32(a.v, _mm_set1_epi32(static_cast<int>(x + t)));
  // An empty barrier: without it the compiler reassociates the sum and adds x + t after
  // the function, one more operation on the critical path.
  asm("" : "+v"(a.v));
  a.v = _mm_add_epi32(a.v, _mm_ternarylogic_epi32(c.v, d.v, b.v, kFunction));
  a.v = _mm_add_epi32(_mm_rol_epi32(a.v, s), _mm_add_epi32(b.v, extra));
}

template <int s>
void f(lane& a, lane b, lane c, lane d, std::uint32_t x, std::uint32_t t) {
  step<0xe4, s>(a, b, c, d, x, t, _mm_setzero_si128());
}

template <int s>
void g(lane& a, lane b, lane c, lane d, std::uint32_t x, std::uint32_t t) {
  step<0xb8, s>(a, b, c, d, x, t, _mm_setzero_si128());
}

template <int s>
void h(lane& a, lane b, lane c, lane d, std::uint32_t x, std::uint32_t t) {
  step<0x96, s>(a, b, c, d, x, t, _mm_setzero_si128());
}

template <int s>
void i(lane& a, lane b, lane c, lane d, std::uint32_t x, std::uint32_t t) {
  step<0x4b, s>(a, b, c, d, x, t, _mm_setzero_si128());
}

template <int s>
void i_last(lane& a, lane b, lane c, lane d, std::uint32_t x, std::uint32_t t, lane a_before) {
  step<0x4b, s>(a, b, c, d, x, t, a_before.v);
}

lane lane_of(std::uint32_t word) { return {_mm_cvtsi32_si128(static_cast<int>(word))}; }

std::uint32_t word_of(lane l) { return static_cast<std::uint32_t>(_mm_cvtsi128_si32(l.v)); }

}  // namespace

void md5_blocks_avx512(std::uint32_t state[4], const std::uint8_t* blocks,
                       std::size_t count) noexcept {
  lane a = lane_of(state[0]), b = lane_of(state[1]), c = lane_of(state[2]),
       d = lane_of(state[3]);
  for (const std::uint8_t* p = blocks; count != 0; --count, p += 64) {
    md5_steps::block(a, b, c, d, block_words{p});
  }
  state[0] = word_of(a);
  state[1] = word_of(b);
  state[2] = word_of(c);
  state[3] = word_of(d);
}

}  // namespace bufkit

#endif
