#include "records/md5_context.h"

#include <gtest/gtest.h>

#include <cstring>

namespace bufkit {
namespace {

// The closing block md5_finish must compress for a message of the given counts.
void ExpectClosingLength(std::uint64_t block_count, std::uint32_t fill, std::uint64_t bits) {
  md5_context context{};
  md5_reset(context);
  context.block_count = block_count;
  context.fill = fill;
  std::memset(context.block, 0x5a, fill);

  std::uint8_t closing[64] = {};
  std::memset(closing, 0x5a, fill);
  closing[fill] = 0x80;
  for (int i = 0; i < 8; ++i) closing[56 + i] = static_cast<std::uint8_t>(bits >> (8 * i));
  md5_context expected{};
  md5_reset(expected);
  md5_transform(expected.state, closing, 1);

  md5_finish(context);
  EXPECT_EQ(0, std::memcmp(expected.state, context.state, sizeof context.state));
  EXPECT_EQ(block_count, context.block_count);  // the counts survive the finish
  EXPECT_EQ(fill, context.fill);
  const std::uint8_t zeros[64] = {};
  EXPECT_EQ(0, std::memcmp(zeros, context.block, 64));
}

// A message of 2^32 blocks or more (256 GiB) cannot be hashed in a test, but its length
// field can be checked: the bit length modulo 2^64.
TEST(Md5ContextTest, LengthFieldIsTheBitLengthModulo2To64) {
  ExpectClosingLength(0, 0, 0);
  ExpectClosingLength(1, 3, 64 * 8 + 24);
  ExpectClosingLength(0xFFFFFFFFu, 7, (0xFFFFFFFFull * 64 + 7) * 8);
  ExpectClosingLength(0x100000005ull, 55, (0x100000005ull * 64 + 55) * 8);
  ExpectClosingLength(0x0400000000000001ull, 1, 64 * 8 + 8);  // wraps past 2^64 bits
}

TEST(Md5ContextTest, UpdateLeavesTheSameFillWhateverTheSplit) {
  std::uint8_t message[300];
  for (int i = 0; i < 300; ++i) message[i] = static_cast<std::uint8_t>(i);
  md5_context whole{};
  md5_reset(whole);
  md5_update(whole, message, 300);
  for (std::size_t split = 0; split <= 300; split += 13) {
    SCOPED_TRACE(split);
    md5_context parts{};
    md5_reset(parts);
    md5_update(parts, message, split);
    md5_update(parts, message + split, 300 - split);
    EXPECT_EQ(whole.block_count, parts.block_count);
    EXPECT_EQ(whole.fill, parts.fill);
    EXPECT_EQ(0, std::memcmp(whole.state, parts.state, sizeof whole.state));
    EXPECT_EQ(0, std::memcmp(whole.block, parts.block, whole.fill));
  }
}

// Every short feed after every fill, against the same bytes fed at once: the copies into
// the block take a different path for each size class.
TEST(Md5ContextTest, ShortFeedsAfterAnyFillMatchOneFeed) {
  std::uint8_t message[192];
  for (int i = 0; i < 192; ++i) message[i] = static_cast<std::uint8_t>(i * 7 + 1);
  for (std::size_t fill = 0; fill < 64; ++fill) {
    for (std::size_t size = 0; size <= 128; ++size) {
      SCOPED_TRACE(testing::Message() << "fill " << fill << ", size " << size);
      md5_context whole{};
      md5_reset(whole);
      md5_update(whole, message, fill + size);
      md5_context parts{};
      md5_reset(parts);
      md5_update(parts, message, fill);
      md5_update(parts, message + fill, size);
      ASSERT_EQ(whole.fill, parts.fill);
      ASSERT_EQ(0, std::memcmp(whole.state, parts.state, sizeof whole.state));
      ASSERT_EQ(0, std::memcmp(whole.block, parts.block, whole.fill));
    }
  }
}

}  // namespace
}  // namespace bufkit
