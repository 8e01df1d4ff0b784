/*
 * Computes MD5 over a message fed in pieces. md5_reset starts a context, md5_update absorbs bytes,
 * md5_finish pads, and md5_digest writes out the state, which is the message's digest only after
 * md5_finish. Between updates, fill stays below 64 and counts the bytes waiting in block, while
 * block_count counts the message blocks already compressed.
 */
#include "records/md5_context.h"

#include <cstring>

#include "platform/little_endian.h"
#include "platform/short_copy.h"
#include "kernels/md5_kernels.h"

namespace bufkit {

void md5_reset(md5_context& context) noexcept {
  context.block_count = 0;
  context.fill = 0;
  context.state[0] = 0x67452301u;
  context.state[1] = 0xefcdab89u;
  context.state[2] = 0x98badcfeu;
  context.state[3] = 0x10325476u;
}

void md5_transform(std::uint32_t state[4], const std::uint8_t* blocks, std::size_t count) noexcept {
  chosen_md5_kernel().blocks(state, blocks, count);
}

void md5_update(md5_context& context, const void* bytes, std::size_t size) noexcept {
  const auto* p = static_cast<const std::uint8_t*>(bytes);
  if (size == 0) return;
  if (context.fill != 0) {
    const std::size_t room = 64 - context.fill;
    // An exact fit goes on to be compressed: with fill 60, 4 bytes complete the block, so
    // md5_finish finds room for its 0x80.
    if (size < room) {
      copy_short(context.block + context.fill, p, size);
      context.fill += static_cast<std::uint32_t>(size);
      return;
    }
    copy_short(context.block + context.fill, p, room);
    md5_transform(context.state, context.block, 1);
    ++context.block_count;
    context.fill = 0;
    p += room;
    size -= room;
  }
  // Whole blocks are compressed where they lie; only a partial tail is copied.
  const std::size_t whole = size / 64;
  if (whole != 0) {  // short feeds, the common case for strings, skip the kernel's entry
    md5_transform(context.state, p, whole);
    context.block_count += whole;
  }
  const std::size_t tail = size % 64;
  copy_short(context.block, p + 64 * whole, tail);
  context.fill = static_cast<std::uint32_t>(tail);
}

void md5_finish(md5_context& context) noexcept {
  std::uint8_t* block = context.block;
  const std::uint32_t fill = context.fill;
  block[fill] = 0x80;
  // 55 is the last fill that leaves room for the marker and the 8 length bytes: 55 + 1 + 8 = 64.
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
  // Only the block is wiped; fill and block_count keep their values, so another message needs
  // md5_reset first.
  std::memset(block, 0, 64);
}

void md5_digest(const md5_context& context, std::uint8_t digest[16]) noexcept {
  for (int i = 0; i < 4; ++i) store_u32le(digest + 4 * i, context.state[i]);
}

}  // namespace bufkit
