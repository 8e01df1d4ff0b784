#include "md5/md5_context.h"

#include <cstring>

#include "buffer/little_endian.h"

namespace bufkit {

void md5_reset(md5_context& context) noexcept {
  context.block_count = 0;
  context.fill = 0;
  context.state[0] = 0x67452301u;
  context.state[1] = 0xefcdab89u;
  context.state[2] = 0x98badcfeu;
  context.state[3] = 0x10325476u;
}

namespace {

inline std::uint32_t rotate_left(std::uint32_t v, int s) { return (v << s) | (v >> (32 - s)); }

// Each step is a += f(b, c, d) + x + t; a = rotate(a, s) + b. The functions are written so
// that as much as possible is computed before b, the newest value, is known; each form
// equals the textbook function bit for bit:
//   F = (b & c) | (~b & d)   as  d ^ (b & (c ^ d))
//   G = (b & d) | (c & ~d)   as  (c & ~d) + (b & d): the two terms share no bit, so the
//                             c, d part is added before b arrives
//   H = b ^ c ^ d             as  b ^ (c ^ d), with c ^ d ready before b arrives
//   I = c ^ (b | ~d)          with ~d ready before b arrives
#define BUFKIT_MD5_F(a, b, c, d, x, t, s) \
  a += (x) + (t);                         \
  a += (d) ^ ((b) & ((c) ^ (d)));         \
  a = rotate_left(a, s) + (b)
#define BUFKIT_MD5_G(a, b, c, d, x, t, s) \
  a += (x) + (t);                         \
  a += (c) & ~(d);                        \
  a += (b) & (d);                         \
  a = rotate_left(a, s) + (b)
#define BUFKIT_MD5_H(a, b, c, d, x, t, s) \
  a += (x) + (t);                         \
  a += (b) ^ ((c) ^ (d));                 \
  a = rotate_left(a, s) + (b)
#define BUFKIT_MD5_I(a, b, c, d, x, t, s) \
  a += (x) + (t);                         \
  a += (c) ^ ((b) | ~(d));                \
  a = rotate_left(a, s) + (b)

void compress(std::uint32_t state[4], const std::uint8_t* p) {
  const std::uint32_t x0 = load_u32le(p), x1 = load_u32le(p + 4), x2 = load_u32le(p + 8),
                      x3 = load_u32le(p + 12), x4 = load_u32le(p + 16), x5 = load_u32le(p + 20),
                      x6 = load_u32le(p + 24), x7 = load_u32le(p + 28), x8 = load_u32le(p + 32),
                      x9 = load_u32le(p + 36), x10 = load_u32le(p + 40), x11 = load_u32le(p + 44),
                      x12 = load_u32le(p + 48), x13 = load_u32le(p + 52), x14 = load_u32le(p + 56),
                      x15 = load_u32le(p + 60);
  std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];

  BUFKIT_MD5_F(a, b, c, d, x0, 0xd76aa478u, 7);
  BUFKIT_MD5_F(d, a, b, c, x1, 0xe8c7b756u, 12);
  BUFKIT_MD5_F(c, d, a, b, x2, 0x242070dbu, 17);
  BUFKIT_MD5_F(b, c, d, a, x3, 0xc1bdceeeu, 22);
  BUFKIT_MD5_F(a, b, c, d, x4, 0xf57c0fafu, 7);
  BUFKIT_MD5_F(d, a, b, c, x5, 0x4787c62au, 12);
  BUFKIT_MD5_F(c, d, a, b, x6, 0xa8304613u, 17);
  BUFKIT_MD5_F(b, c, d, a, x7, 0xfd469501u, 22);
  BUFKIT_MD5_F(a, b, c, d, x8, 0x698098d8u, 7);
  BUFKIT_MD5_F(d, a, b, c, x9, 0x8b44f7afu, 12);
  BUFKIT_MD5_F(c, d, a, b, x10, 0xffff5bb1u, 17);
  BUFKIT_MD5_F(b, c, d, a, x11, 0x895cd7beu, 22);
  BUFKIT_MD5_F(a, b, c, d, x12, 0x6b901122u, 7);
  BUFKIT_MD5_F(d, a, b, c, x13, 0xfd987193u, 12);
  BUFKIT_MD5_F(c, d, a, b, x14, 0xa679438eu, 17);
  BUFKIT_MD5_F(b, c, d, a, x15, 0x49b40821u, 22);

  BUFKIT_MD5_G(a, b, c, d, x1, 0xf61e2562u, 5);
  BUFKIT_MD5_G(d, a, b, c, x6, 0xc040b340u, 9);
  BUFKIT_MD5_G(c, d, a, b, x11, 0x265e5a51u, 14);
  BUFKIT_MD5_G(b, c, d, a, x0, 0xe9b6c7aau, 20);
  BUFKIT_MD5_G(a, b, c, d, x5, 0xd62f105du, 5);
  BUFKIT_MD5_G(d, a, b, c, x10, 0x02441453u, 9);
  BUFKIT_MD5_G(c, d, a, b, x15, 0xd8a1e681u, 14);
  BUFKIT_MD5_G(b, c, d, a, x4, 0xe7d3fbc8u, 20);
  BUFKIT_MD5_G(a, b, c, d, x9, 0x21e1cde6u, 5);
  BUFKIT_MD5_G(d, a, b, c, x14, 0xc33707d6u, 9);
  BUFKIT_MD5_G(c, d, a, b, x3, 0xf4d50d87u, 14);
  BUFKIT_MD5_G(b, c, d, a, x8, 0x455a14edu, 20);
  BUFKIT_MD5_G(a, b, c, d, x13, 0xa9e3e905u, 5);
  BUFKIT_MD5_G(d, a, b, c, x2, 0xfcefa3f8u, 9);
  BUFKIT_MD5_G(c, d, a, b, x7, 0x676f02d9u, 14);
  BUFKIT_MD5_G(b, c, d, a, x12, 0x8d2a4c8au, 20);

  BUFKIT_MD5_H(a, b, c, d, x5, 0xfffa3942u, 4);
  BUFKIT_MD5_H(d, a, b, c, x8, 0x8771f681u, 11);
  BUFKIT_MD5_H(c, d, a, b, x11, 0x6d9d6122u, 16);
  BUFKIT_MD5_H(b, c, d, a, x14, 0xfde5380cu, 23);
  BUFKIT_MD5_H(a, b, c, d, x1, 0xa4beea44u, 4);
  BUFKIT_MD5_H(d, a, b, c, x4, 0x4bdecfa9u, 11);
  BUFKIT_MD5_H(c, d, a, b, x7, 0xf6bb4b60u, 16);
  BUFKIT_MD5_H(b, c, d, a, x10, 0xbebfbc70u, 23);
  BUFKIT_MD5_H(a, b, c, d, x13, 0x289b7ec6u, 4);
  BUFKIT_MD5_H(d, a, b, c, x0, 0xeaa127fau, 11);
  BUFKIT_MD5_H(c, d, a, b, x3, 0xd4ef3085u, 16);
  BUFKIT_MD5_H(b, c, d, a, x6, 0x04881d05u, 23);
  BUFKIT_MD5_H(a, b, c, d, x9, 0xd9d4d039u, 4);
  BUFKIT_MD5_H(d, a, b, c, x12, 0xe6db99e5u, 11);
  BUFKIT_MD5_H(c, d, a, b, x15, 0x1fa27cf8u, 16);
  BUFKIT_MD5_H(b, c, d, a, x2, 0xc4ac5665u, 23);

  BUFKIT_MD5_I(a, b, c, d, x0, 0xf4292244u, 6);
  BUFKIT_MD5_I(d, a, b, c, x7, 0x432aff97u, 10);
  BUFKIT_MD5_I(c, d, a, b, x14, 0xab9423a7u, 15);
  BUFKIT_MD5_I(b, c, d, a, x5, 0xfc93a039u, 21);
  BUFKIT_MD5_I(a, b, c, d, x12, 0x655b59c3u, 6);
  BUFKIT_MD5_I(d, a, b, c, x3, 0x8f0ccc92u, 10);
  BUFKIT_MD5_I(c, d, a, b, x10, 0xffeff47du, 15);
  BUFKIT_MD5_I(b, c, d, a, x1, 0x85845dd1u, 21);
  BUFKIT_MD5_I(a, b, c, d, x8, 0x6fa87e4fu, 6);
  BUFKIT_MD5_I(d, a, b, c, x15, 0xfe2ce6e0u, 10);
  BUFKIT_MD5_I(c, d, a, b, x6, 0xa3014314u, 15);
  BUFKIT_MD5_I(b, c, d, a, x13, 0x4e0811a1u, 21);
  BUFKIT_MD5_I(a, b, c, d, x4, 0xf7537e82u, 6);
  BUFKIT_MD5_I(d, a, b, c, x11, 0xbd3af235u, 10);
  BUFKIT_MD5_I(c, d, a, b, x2, 0x2ad7d2bbu, 15);
  BUFKIT_MD5_I(b, c, d, a, x9, 0xeb86d391u, 21);

  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

#undef BUFKIT_MD5_F
#undef BUFKIT_MD5_G
#undef BUFKIT_MD5_H
#undef BUFKIT_MD5_I

}  // namespace

void md5_transform(std::uint32_t state[4], const std::uint8_t* blocks, std::size_t count) noexcept {
  for (std::size_t i = 0; i < count; ++i) compress(state, blocks + 64 * i);
}

void md5_update(md5_context& context, const void* bytes, std::size_t size) noexcept {
  const auto* p = static_cast<const std::uint8_t*>(bytes);
  if (size == 0) return;
  if (context.fill != 0) {
    const std::size_t room = 64 - context.fill;
    if (size < room) {
      std::memcpy(context.block + context.fill, p, size);
      context.fill += static_cast<std::uint32_t>(size);
      return;
    }
    std::memcpy(context.block + context.fill, p, room);
    md5_transform(context.state, context.block, 1);
    ++context.block_count;
    context.fill = 0;
    p += room;
    size -= room;
  }
  // Whole blocks are compressed where they lie; only a partial tail is copied.
  const std::size_t whole = size / 64;
  md5_transform(context.state, p, whole);
  context.block_count += whole;
  const std::size_t tail = size % 64;
  if (tail != 0) std::memcpy(context.block, p + 64 * whole, tail);
  context.fill = static_cast<std::uint32_t>(tail);
}

void md5_finish(md5_context& context) noexcept {
  std::uint8_t* block = context.block;
  const std::uint32_t fill = context.fill;
  block[fill] = 0x80;
  if (fill <= 55) {
    std::memset(block + fill + 1, 0, 55 - fill);
  } else {
    std::memset(block + fill + 1, 0, 63 - fill);
    md5_transform(context.state, block, 1);  // not counted: padding is not message
    std::memset(block, 0, 56);
  }
  // The message length in bits, modulo 2^64, as MD5 defines it.
  store_u64le(block + 56, (context.block_count << 9) | (std::uint64_t{fill} << 3));
  md5_transform(context.state, block, 1);
  std::memset(block, 0, 64);
}

void md5_digest(const md5_context& context, std::uint8_t digest[16]) noexcept {
  for (int i = 0; i < 4; ++i) store_u32le(digest + 4 * i, context.state[i]);
}

}  // namespace bufkit
