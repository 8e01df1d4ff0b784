// The MD5 compression kernels, one function type for all: the portable kernel and, beside
// it, the one scheduled for x86-64, with the one choice between them.
#ifndef BUFKIT_KERNELS_MD5_KERNELS_H
#define BUFKIT_KERNELS_MD5_KERNELS_H

#include <cstddef>
#include <cstdint>

namespace bufkit {

// Compresses `count` consecutive 64-byte blocks into the state.
using md5_kernel = void(std::uint32_t state[4], const std::uint8_t* blocks,
                        std::size_t count) noexcept;

md5_kernel md5_blocks_portable;

#if defined(__x86_64__)
md5_kernel md5_blocks_x86_64;
#endif

// Picked by the architecture alone, never by the compiler or its instrumentation, so that
// the fuzzed and sanitized builds run the very kernel the release ships.
#if defined(__x86_64__)
inline constexpr md5_kernel* md5_chosen_kernel = md5_blocks_x86_64;
#else
inline constexpr md5_kernel* md5_chosen_kernel = md5_blocks_portable;
#endif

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

inline void f(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
              std::uint32_t x, std::uint32_t t, int s) {
  a += x + t;
  a += d ^ (b & (c ^ d));
  a = rotate_left(a, s) + b;
}

inline void g(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
              std::uint32_t x, std::uint32_t t, int s) {
  a += x + t;
  a += c & ~d;
  a += b & d;
  a = rotate_left(a, s) + b;
}

inline void h(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
              std::uint32_t x, std::uint32_t t, int s) {
  a += x + t;
  a += b ^ (c ^ d);
  a = rotate_left(a, s) + b;
}

inline void i(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
              std::uint32_t x, std::uint32_t t, int s) {
  a += x + t;
  a += c ^ (b | ~d);
  a = rotate_left(a, s) + b;
}

inline void i_last(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                   std::uint32_t x, std::uint32_t t, int s, std::uint32_t a_before) {
  a += x + t;
  a += c ^ (b | ~d);
  a = rotate_left(a, s) + (b + a_before);
}

// The 64 steps of one block in round order, with the RFC's constants, message-word order
// and shifts, and the feed-forward of the chaining value. `word<k>(w)` is message word k
// of the block, however the kernel holds the words.
template <typename Words>
inline void block(std::uint32_t& a, std::uint32_t& b, std::uint32_t& c, std::uint32_t& d,
                  const Words& w) {
  const std::uint32_t a0 = a, b0 = b, c0 = c, d0 = d;
  f(a, b, c, d, word<0>(w), 0xd76aa478u, 7);
  f(d, a, b, c, word<1>(w), 0xe8c7b756u, 12);
  f(c, d, a, b, word<2>(w), 0x242070dbu, 17);
  f(b, c, d, a, word<3>(w), 0xc1bdceeeu, 22);
  f(a, b, c, d, word<4>(w), 0xf57c0fafu, 7);
  f(d, a, b, c, word<5>(w), 0x4787c62au, 12);
  f(c, d, a, b, word<6>(w), 0xa8304613u, 17);
  f(b, c, d, a, word<7>(w), 0xfd469501u, 22);
  f(a, b, c, d, word<8>(w), 0x698098d8u, 7);
  f(d, a, b, c, word<9>(w), 0x8b44f7afu, 12);
  f(c, d, a, b, word<10>(w), 0xffff5bb1u, 17);
  f(b, c, d, a, word<11>(w), 0x895cd7beu, 22);
  f(a, b, c, d, word<12>(w), 0x6b901122u, 7);
  f(d, a, b, c, word<13>(w), 0xfd987193u, 12);
  f(c, d, a, b, word<14>(w), 0xa679438eu, 17);
  f(b, c, d, a, word<15>(w), 0x49b40821u, 22);

  g(a, b, c, d, word<1>(w), 0xf61e2562u, 5);
  g(d, a, b, c, word<6>(w), 0xc040b340u, 9);
  g(c, d, a, b, word<11>(w), 0x265e5a51u, 14);
  g(b, c, d, a, word<0>(w), 0xe9b6c7aau, 20);
  g(a, b, c, d, word<5>(w), 0xd62f105du, 5);
  g(d, a, b, c, word<10>(w), 0x02441453u, 9);
  g(c, d, a, b, word<15>(w), 0xd8a1e681u, 14);
  g(b, c, d, a, word<4>(w), 0xe7d3fbc8u, 20);
  g(a, b, c, d, word<9>(w), 0x21e1cde6u, 5);
  g(d, a, b, c, word<14>(w), 0xc33707d6u, 9);
  g(c, d, a, b, word<3>(w), 0xf4d50d87u, 14);
  g(b, c, d, a, word<8>(w), 0x455a14edu, 20);
  g(a, b, c, d, word<13>(w), 0xa9e3e905u, 5);
  g(d, a, b, c, word<2>(w), 0xfcefa3f8u, 9);
  g(c, d, a, b, word<7>(w), 0x676f02d9u, 14);
  g(b, c, d, a, word<12>(w), 0x8d2a4c8au, 20);

  h(a, b, c, d, word<5>(w), 0xfffa3942u, 4);
  h(d, a, b, c, word<8>(w), 0x8771f681u, 11);
  h(c, d, a, b, word<11>(w), 0x6d9d6122u, 16);
  h(b, c, d, a, word<14>(w), 0xfde5380cu, 23);
  h(a, b, c, d, word<1>(w), 0xa4beea44u, 4);
  h(d, a, b, c, word<4>(w), 0x4bdecfa9u, 11);
  h(c, d, a, b, word<7>(w), 0xf6bb4b60u, 16);
  h(b, c, d, a, word<10>(w), 0xbebfbc70u, 23);
  h(a, b, c, d, word<13>(w), 0x289b7ec6u, 4);
  h(d, a, b, c, word<0>(w), 0xeaa127fau, 11);
  h(c, d, a, b, word<3>(w), 0xd4ef3085u, 16);
  h(b, c, d, a, word<6>(w), 0x04881d05u, 23);
  h(a, b, c, d, word<9>(w), 0xd9d4d039u, 4);
  h(d, a, b, c, word<12>(w), 0xe6db99e5u, 11);
  h(c, d, a, b, word<15>(w), 0x1fa27cf8u, 16);
  h(b, c, d, a, word<2>(w), 0xc4ac5665u, 23);

  i(a, b, c, d, word<0>(w), 0xf4292244u, 6);
  i(d, a, b, c, word<7>(w), 0x432aff97u, 10);
  i(c, d, a, b, word<14>(w), 0xab9423a7u, 15);
  i(b, c, d, a, word<5>(w), 0xfc93a039u, 21);
  i(a, b, c, d, word<12>(w), 0x655b59c3u, 6);
  i(d, a, b, c, word<3>(w), 0x8f0ccc92u, 10);
  i(c, d, a, b, word<10>(w), 0xffeff47du, 15);
  i(b, c, d, a, word<1>(w), 0x85845dd1u, 21);
  i(a, b, c, d, word<8>(w), 0x6fa87e4fu, 6);
  i(d, a, b, c, word<15>(w), 0xfe2ce6e0u, 10);
  i(c, d, a, b, word<6>(w), 0xa3014314u, 15);
  i(b, c, d, a, word<13>(w), 0x4e0811a1u, 21);
  i(a, b, c, d, word<4>(w), 0xf7537e82u, 6);
  i(d, a, b, c, word<11>(w), 0xbd3af235u, 10);
  i(c, d, a, b, word<2>(w), 0x2ad7d2bbu, 15);
  // The last step adds b's value from before the block as it adds c, off the critical
  // path, instead of after the step, on it.
  i_last(b, c, d, a, word<9>(w), 0xeb86d391u, 21, b0);

  a += a0;
  c += c0;
  d += d0;
}

}  // namespace md5_steps

}  // namespace bufkit

#endif
