// Every MD5 kernel against the portable one and the stored digests, run directly through
// the kernel table whatever kernel the library picked for this processor.
#include "kernels/md5_kernels.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/kernel_parameters.h"
#include "support/md5_vectors.h"
#include "platform/cpu.h"

namespace bufkit {
namespace {

constexpr std::uint32_t kInitialState[4] = {0x67452301u, 0xefcdab89u, 0x98badcfeu,
                                            0x10325476u};

class Md5KernelTest : public testing::TestWithParam<std::size_t> {
 protected:
  void SetUp() override {
    if (!kernel().runs_here()) {
      GTEST_SKIP() << "kernel " << kernel().name << " needs instructions this processor or "
                   << "its operating system does not offer (AVX-512 F and VL with saved zmm "
                   << "and mask state)";
    }
  }
  static const md5_kernel& kernel() { return md5_kernel_table()[GetParam()]; }
};

// The message with its padding and length: whole blocks for a kernel.
std::vector<std::uint8_t> Padded(const std::string& message) {
  std::vector<std::uint8_t> blocks(message.begin(), message.end());
  blocks.push_back(0x80);
  while (blocks.size() % 64 != 56) blocks.push_back(0);
  const std::uint64_t bits = std::uint64_t{message.size()} * 8;
  for (int i = 0; i < 8; ++i) blocks.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
  return blocks;
}

std::string HexOf(const std::uint32_t state[4]) {
  char text[33];
  for (int i = 0; i < 16; ++i) {
    std::snprintf(text + 2 * i, 3, "%02x", (state[i / 4] >> (8 * (i % 4))) & 0xffu);
  }
  return text;
}

// The digest of the message, its blocks fed to the kernel in runs of random lengths.
std::string DigestInRandomRuns(md5_blocks_function* blocks, const std::string& message,
                               std::mt19937& random) {
  const std::vector<std::uint8_t> padded = Padded(message);
  std::uint32_t state[4];
  std::memcpy(state, kInitialState, sizeof state);
  for (std::size_t at = 0, count = padded.size() / 64; at < count;) {
    const std::size_t run = std::min<std::size_t>(count - at, random() % 20);
    blocks(state, padded.data() + 64 * at, run);
    at += run;
  }
  return HexOf(state);
}

// The stored digests, each message's blocks split at random.
TEST_P(Md5KernelTest, GivesTheStoredDigests) {
  using namespace bufkit_test;
  std::mt19937 random(7);
  std::string digests;
  for (std::size_t n = 0; n < kChainedLengths; ++n) {
    digests += DigestInRandomRuns(kernel().blocks, PatternMessage(n), random);
  }
  EXPECT_EQ(kChainedDigest, DigestInRandomRuns(kernel().blocks, digests, random));
  EXPECT_EQ(kMillionADigest,
            DigestInRandomRuns(kernel().blocks, std::string(kMillionLength, 'a'), random));
  EXPECT_EQ(kLongPatternDigest,
            DigestInRandomRuns(kernel().blocks, PatternMessage(kLongPatternLength), random));
}

// One block of the RFC 1321 message "abc", padded, from the initial state.
TEST_P(Md5KernelTest, GivesTheDigestOfAbc) {
  std::uint32_t state[4];
  std::memcpy(state, kInitialState, sizeof state);
  kernel().blocks(state, Padded("abc").data(), 1);
  EXPECT_EQ("900150983cd24fb0d6963f7d28e17f72", HexOf(state));
}

// Random blocks at every offset within a word and random chaining values, in runs of up to
// nine blocks, so that the values carried from block to block are checked too.
TEST_P(Md5KernelTest, MatchesThePortableKernel) {
  std::mt19937 random(3);
  std::vector<std::uint8_t> bytes(64 * 9 + 8);
  for (int trial = 0; trial < 2000; ++trial) {
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    const std::size_t offset = static_cast<std::size_t>(trial % 8);
    const std::size_t count = static_cast<std::size_t>(trial % 10);
    std::uint32_t expected[4];
    for (auto& word : expected) word = static_cast<std::uint32_t>(random());
    std::uint32_t state[4];
    std::memcpy(state, expected, sizeof state);
    md5_blocks_portable(expected, bytes.data() + offset, count);
    SCOPED_TRACE(testing::Message() << "trial " << trial);
    kernel().blocks(state, bytes.data() + offset, count);
    ASSERT_EQ(HexOf(expected), HexOf(state));
  }
}

// Random messages of up to 40 blocks, their blocks split at random, against the portable
// kernel fed them whole.
TEST_P(Md5KernelTest, RandomSplitsMatchThePortableKernelWhole) {
  std::mt19937 random(11);
  for (int trial = 0; trial < 300; ++trial) {
    std::string message(random() % (40 * 64), '\0');
    for (char& c : message) c = static_cast<char>(random());
    const std::vector<std::uint8_t> padded = Padded(message);
    std::uint32_t expected[4];
    std::memcpy(expected, kInitialState, sizeof expected);
    md5_blocks_portable(expected, padded.data(), padded.size() / 64);
    SCOPED_TRACE(testing::Message() << "trial " << trial << ", " << message.size() << " bytes");
    ASSERT_EQ(HexOf(expected), DigestInRandomRuns(kernel().blocks, message, random));
  }
}

INSTANTIATE_TEST_SUITE_P(EveryKernel, Md5KernelTest,
                         testing::ValuesIn(KernelIndices<md5_kernel_table>()),
                         KernelName<md5_kernel_table>);

// The AVX-512 kernel is taken only where it runs and its vector operations take one cycle;
// other processors than x86-64 are offered the portable kernel alone.
TEST(Md5KernelChoiceTest, PicksTheFastestKernelThatRunsHere) {
  const auto table = md5_kernel_table();
  EXPECT_STREQ("portable", table[0].name);
#if defined(__x86_64__)
  ASSERT_EQ(3u, table.size());
  const cpu_features cpu = this_cpu();
  const bool avx512 = cpu.avx512bw && !cpu.two_cycle_vector_integer;
  EXPECT_STREQ(avx512 ? "avx512" : "x86_64", chosen_md5_kernel().name);
#else
  EXPECT_EQ(1u, table.size());
  EXPECT_STREQ("portable", chosen_md5_kernel().name);
#endif
}

}  // namespace
}  // namespace bufkit
