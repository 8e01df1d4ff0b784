// The MD5 compression kernels, one function type for all: the portable kernel and, beside
// it, the x86-64 scalar kernel and the AVX-512 one, and the table md5_kernels.cc picks from.
#ifndef BUFKIT_KERNELS_MD5_KERNELS_H
#define BUFKIT_KERNELS_MD5_KERNELS_H

#include <cstddef>
#include <cstdint>
#include <span>

namespace bufkit {

// Compresses `count` consecutive 64-byte blocks into the state.
using md5_blocks_function = void(std::uint32_t state[4], const std::uint8_t* blocks,
                                 std::size_t count) noexcept;

struct md5_kernel {
  const char* name;
  bool (*runs_here)();    // whether this processor has the instructions the kernel uses
  bool (*faster_here)();  // whether, running here, it beats every kernel before it
  md5_blocks_function* blocks;
};

md5_blocks_function md5_blocks_portable;

#if defined(__x86_64__)
#define BUFKIT_MD5_X86_64 1
md5_blocks_function md5_blocks_x86_64;
// The state in vector registers, each step's function one ternary-logic instruction and its
// rotate one vprold; compiled for AVX-512 F and VL in a file of its own and run only where
// this_cpu() reports them with the operating system's zmm and mask state.
md5_blocks_function md5_blocks_avx512;
#endif

// Every kernel built into the library, portable first, then in order of preference; tests,
// the fuzzer and benchmarks run each one directly through this table.
std::span<const md5_kernel> md5_kernel_table() noexcept;

// The kernel md5_transform uses: the last one in the table that runs here and is faster
// here, picked once at load.
const md5_kernel& chosen_md5_kernel() noexcept;

// The four step functions. Each step is a += f(b, c, d) + x + t; a = rotate(a, s) + b, and
// only b, the value the previous step made, is on the critical path: each function is
// written so that as much as possible is computed before b is known, and each form equals
// the textbook function bit for bit:
//   F = (b & c) | (~b & d)   as  d ^ (b & (c ^ d))
//   G = (b & d) | (c & ~d)   as  (c & ~d) + (b & d): the two terms share no bit, so the
//                             c, d part is added before b arrives
//   H = b ^ c ^ d             as  b ^ (c ^ d), with c ^ d ready before b arrives
//   I = c ^ (b | ~d)          with ~d ready before b arrives
namespace md5_steps {

inline std::uint32_t rotate_left(std::uint32_t v, int s) { return (v << s) | (v >> (32 - s)); }

template <int s>
inline void f(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
              std::uint32_t x, std::uint32_t t) {
  a += x + t;
  a += d ^ (b & (c ^ d));
  a = rotate_left(a, s) + b;
}

template <int s>
inline void g(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
              std::uint32_t x, std::uint32_t t) {
  a += x + t;
  a += c & ~d;
  a += b & d;
  a = rotate_left(a, s) + b;
}

template <int s>
inline void h(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
              std::uint32_t x, std::uint32_t t) {
  a += x + t;
  a += b ^ (c ^ d);
  a = rotate_left(a, s) + b;
}

template <int s>
inline void i(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
              std::uint32_t x, std::uint32_t t) {
  a += x + t;
  a += c ^ (b | ~d);
  a = rotate_left(a, s) + b;
}

template <int s>
inline void i_last(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                   std::uint32_t x, std::uint32_t t, std::uint32_t a_before) {
  a += x + t;
  a += c ^ (b | ~d);
  a = rotate_left(a, s) + (b + a_before);
}

// The 64 steps of one block in round order, with the RFC's constants, message-word order
// and shifts (template arguments, so that a vector kernel can rotate by an immediate), and
// the feed-forward of the chaining value. `word<k>(w)` is message word k of the block,
// however the kernel holds the words. Value is std::uint32_t for the scalar kernels, which
// take the steps above; a kernel that holds the state otherwise defines f, g, h, i, i_last
// and += for its own Value type beside it, where argument-dependent lookup finds them.
template <typename Words, typename Value>
inline void block(Value& a, Value& b, Value& c, Value& d, const Words& w) {
  const Value a0 = a, b0 = b, c0 = c, d0 = d;
  f<7>(a, b, c, d, word<0>(w), 0xd76aa478u);
  f<12>(d, a, b, c, word<1>(w), 0xe8c7b756u);
  f<17>(c, d, a, b, word<2>(w), 0x242070dbu);
  f<22>(b, c, d, a, word<3>(w), 0xc1bdceeeu);
  f<7>(a, b, c, d, word<4>(w), 0xf57c0fafu);
  f<12>(d, a, b, c, word<5>(w), 0x4787c62au);
  f<17>(c, d, a, b, word<6>(w), 0xa8304613u);
  f<22>(b, c, d, a, word<7>(w), 0xfd469501u);
  f<7>(a, b, c, d, word<8>(w), 0x698098d8u);
  f<12>(d, a, b, c, word<9>(w), 0x8b44f7afu);
  f<17>(c, d, a, b, word<10>(w), 0xffff5bb1u);
  f<22>(b, c, d, a, word<11>(w), 0x895cd7beu);
  f<7>(a, b, c, d, word<12>(w), 0x6b901122u);
  f<12>(d, a, b, c, word<13>(w), 0xfd987193u);
  f<17>(c, d, a, b, word<14>(w), 0xa679438eu);
  f<22>(b, c, d, a, word<15>(w), 0x49b40821u);

  g<5>(a, b, c, d, word<1>(w), 0xf61e2562u);
  g<9>(d, a, b, c, word<6>(w), 0xc040b340u);
  g<14>(c, d, a, b, word<11>(w), 0x265e5a51u);
  g<20>(b, c, d, a, word<0>(w), 0xe9b6c7aau);
  g<5>(a, b, c, d, word<5>(w), 0xd62f105du);
  g<9>(d, a, b, c, word<10>(w), 0x02441453u);
  g<14>(c, d, a, b, word<15>(w), 0xd8a1e681u);
  g<20>(b, c, d, a, word<4>(w), 0xe7d3fbc8u);
  g<5>(a, b, c, d, word<9>(w), 0x21e1cde6u);
  g<9>(d, a, b, c, word<14>(w), 0xc33707d6u);
  g<14>(c, d, a, b, word<3>(w), 0xf4d50d87u);
  g<20>(b, c, d, a, word<8>(w), 0x455a14edu);
  g<5>(a, b, c, d, word<13>(w), 0xa9e3e905u);
  g<9>(d, a, b, c, word<2>(w), 0xfcefa3f8u);
  g<14>(c, d, a, b, word<7>(w), 0x676f02d9u);
  g<20>(b, c, d, a, word<12>(w), 0x8d2a4c8au);

  h<4>(a, b, c, d, word<5>(w), 0xfffa3942u);
  h<11>(d, a, b, c, word<8>(w), 0x8771f681u);
  h<16>(c, d, a, b, word<11>(w), 0x6d9d6122u);
  h<23>(b, c, d, a, word<14>(w), 0xfde5380cu);
  h<4>(a, b, c, d, word<1>(w), 0xa4beea44u);
  h<11>(d, a, b, c, word<4>(w), 0x4bdecfa9u);
  h<16>(c, d, a, b, word<7>(w), 0xf6bb4b60u);
  h<23>(b, c, d, a, word<10>(w), 0xbebfbc70u);
  h<4>(a, b, c, d, word<13>(w), 0x289b7ec6u);
  h<11>(d, a, b, c, word<0>(w), 0xeaa127fau);
  h<16>(c, d, a, b, word<3>(w), 0xd4ef3085u);
  h<23>(b, c, d, a, word<6>(w), 0x04881d05u);
  h<4>(a, b, c, d, word<9>(w), 0xd9d4d039u);
  h<11>(d, a, b, c, word<12>(w), 0xe6db99e5u);
  h<16>(c, d, a, b, word<15>(w), 0x1fa27cf8u);
  h<23>(b, c, d, a, word<2>(w), 0xc4ac5665u);

  i<6>(a, b, c, d, word<0>(w), 0xf4292244u);
  i<10>(d, a, b, c, word<7>(w), 0x432aff97u);
  i<15>(c, d, a, b, word<14>(w), 0xab9423a7u);
  i<21>(b, c, d, a, word<5>(w), 0xfc93a039u);
  i<6>(a, b, c, d, word<12>(w), 0x655b59c3u);
  i<10>(d, a, b, c, word<3>(w), 0x8f0ccc92u);
  i<15>(c, d, a, b, word<10>(w), 0xffeff47du);
  i<21>(b, c, d, a, word<1>(w), 0x85845dd1u);
  i<6>(a, b, c, d, word<8>(w), 0x6fa87e4fu);
  i<10>(d, a, b, c, word<15>(w), 0xfe2ce6e0u);
  i<15>(c, d, a, b, word<6>(w), 0xa3014314u);
  i<21>(b, c, d, a, word<13>(w), 0x4e0811a1u);
  i<6>(a, b, c, d, word<4>(w), 0xf7537e82u);
  i<10>(d, a, b, c, word<11>(w), 0xbd3af235u);
  i<15>(c, d, a, b, word<2>(w), 0x2ad7d2bbu);
  // The last step adds b's value from before the block as it adds c, off the critical
  // path, instead of after the step, on it.
  i_last<21>(b, c, d, a, word<9>(w), 0xeb86d391u, b0);

  a += a0;
  c += c0;
  d += d0;
}

}  // namespace md5_steps

}  // namespace bufkit

#endif
