// A streaming MD5 (RFC 1321) context.
#ifndef BUFKIT_RECORDS_MD5_CONTEXT_H
#define BUFKIT_RECORDS_MD5_CONTEXT_H

#include <cstddef>
#include <cstdint>

namespace bufkit {

// All zero means "never begun": the digest of a zero context is 32 zero digits. The counts
// survive md5_finish, which is what lets a host finish twice or feed on after finishing.
struct md5_context {
  std::uint64_t block_count;  // 64-byte blocks compressed since md5_reset; 64 bits, so the
                              // length field is right for messages of 256 GiB and more
  std::uint32_t fill;         // bytes waiting in block, 0..63 between calls
  std::uint32_t state[4];     // the chaining value A, B, C, D
  std::uint8_t block[64];     // input not yet compressed
};

void md5_reset(md5_context& context) noexcept;

// Compresses `count` consecutive 64-byte blocks into the state.
void md5_transform(std::uint32_t state[4], const std::uint8_t* blocks, std::size_t count) noexcept;

void md5_update(md5_context& context, const void* bytes, std::size_t size) noexcept;

// Pads and compresses the closing block, then zeroes it; the counts are left as they were.
void md5_finish(md5_context& context) noexcept;

// The state's 16 bytes in memory order, A least significant byte first: the digest.
void md5_digest(const md5_context& context, std::uint8_t digest[16]) noexcept;

}  // namespace bufkit

#endif
