// Every MD5 kernel against the portable one, on any run of blocks from any chaining value.
#include "kernels/md5_kernels.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace bufkit {
namespace {

struct NamedKernel {
  const char* name;
  md5_kernel* kernel;
};

constexpr NamedKernel kKernels[] = {
    {"portable", md5_blocks_portable},
#if defined(__x86_64__)
    {"x86_64", md5_blocks_x86_64},
#endif
};

// One block of the RFC 1321 message "abc", padded: its digest is known.
TEST(Md5KernelsTest, EveryKernelGivesTheDigestOfAbc) {
  std::uint8_t block[64] = {'a', 'b', 'c', 0x80};
  block[56] = 24;  // the length in bits
  const std::uint8_t expected[16] = {0x90, 0x01, 0x50, 0x98, 0x3c, 0xd2, 0x4f, 0xb0,
                                     0xd6, 0x96, 0x3f, 0x7d, 0x28, 0xe1, 0x7f, 0x72};
  for (const NamedKernel& k : kKernels) {
    SCOPED_TRACE(k.name);
    std::uint32_t state[4] = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u};
    k.kernel(state, block, 1);
    std::uint8_t digest[16];
    for (int i = 0; i < 16; ++i) digest[i] = static_cast<std::uint8_t>(state[i / 4] >> (8 * (i % 4)));
    EXPECT_EQ(0, std::memcmp(expected, digest, 16));
  }
}

// Random blocks at every offset within a word and random chaining values, in runs of up to
// nine blocks, so that the values carried from block to block are checked too.
TEST(Md5KernelsTest, EveryKernelMatchesThePortableOne) {
  std::mt19937 random(3);
  std::vector<std::uint8_t> bytes(64 * 9 + 8);
  for (int trial = 0; trial < 2000; ++trial) {
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    const std::size_t offset = static_cast<std::size_t>(trial % 8);
    const std::size_t count = static_cast<std::size_t>(trial % 10);
    std::uint32_t expected[4];
    for (auto& word : expected) word = static_cast<std::uint32_t>(random());
    std::uint32_t start[4];
    std::memcpy(start, expected, sizeof start);
    md5_blocks_portable(expected, bytes.data() + offset, count);
    for (const NamedKernel& k : kKernels) {
      SCOPED_TRACE(testing::Message() << k.name << ", trial " << trial);
      std::uint32_t state[4];
      std::memcpy(state, start, sizeof state);
      k.kernel(state, bytes.data() + offset, count);
      ASSERT_EQ(0, std::memcmp(expected, state, sizeof state));
    }
  }
}

}  // namespace
}  // namespace bufkit
