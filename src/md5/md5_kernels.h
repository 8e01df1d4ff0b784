// The MD5 compression kernels, one function type for all: the portable kernel and, beside
// it, the one scheduled for x86-64, with the one choice between them.
#ifndef BUFKIT_MD5_MD5_KERNELS_H
#define BUFKIT_MD5_MD5_KERNELS_H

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

}  // namespace md5_steps

}  // namespace bufkit

#endif
