/*
 * Checks the buffer record directly, field by field, through the functions that change it. Each
 * test that needs a buffer starts from an empty record, brings it to a known length and position
 * with writes or resizes, then looks at capacity, terminator, position or error code. Edges are
 * chosen where a rounding, a clamp or a 32-bit sum could go wrong.
 */
#include "buffer/byte_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace bufkit {
namespace {

// A record that releases its block at the end of the test.
struct test_buffer : byte_buffer {
  // Zeroing every field makes a valid empty buffer: null data with length, capacity and position
  // 0, and no error.
  test_buffer() : byte_buffer{} {}
  ~test_buffer() { clear(*this); }
};

TEST(ByteBufferTest, CapacityIsTheNextPowerOfTwoAboveTheLengthAndAtLeast64) {
  struct Case {
    std::uint32_t length, capacity;
  };
  // Lengths sit on both sides of a power of two: 63 | 63 gives 63 + 1 = 64, while 64 | 63 gives
  // 127 + 1 = 128.
  const Case cases[] = {{0, 64},
                        {63, 64},
                        {64, 128},
                        {127, 128},
                        {128, 256},
                        {200, 256},
                        {1u << 20, 2u << 20},
                        {(1u << 30) - 1, 1u << 30},
                        {(1u << 31) - 1, 1u << 31}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    EXPECT_EQ(c.capacity, capacity_for(c.length));
  }
}

TEST(ByteBufferTest, ResizeFollowsTheLengthBothWaysAndKeepsTheTerminator) {
  test_buffer b;
  ASSERT_TRUE(resize(b, 0));
  EXPECT_EQ(64u, b.capacity);
  EXPECT_EQ(0, b.data[0]);
  std::uint8_t bytes[200];
  std::memset(bytes, 'x', sizeof bytes);
  ASSERT_TRUE(write_bytes(b, bytes, 200));
  EXPECT_EQ(256u, b.capacity);
  ASSERT_TRUE(resize(b, 10));
  EXPECT_EQ(64u, b.capacity);
  EXPECT_EQ(10u, b.position);  // pulled back to the new length
  EXPECT_EQ(0, b.data[10]);
  EXPECT_EQ(0, std::memcmp(b.data, bytes, 10));
  ASSERT_TRUE(resize(b, 0));
  EXPECT_NE(nullptr, b.data);  // only clear releases the block
  EXPECT_EQ(64u, b.capacity);
  EXPECT_FALSE(resize(b, 1u << 31));
  EXPECT_EQ(0u, b.length);
}

TEST(ByteBufferTest, WritingSixtyFourBytesNeedsRoomForTheTerminator) {
  test_buffer b;
  std::uint8_t bytes[64] = {};
  ASSERT_TRUE(write_bytes(b, bytes, 64));
  EXPECT_EQ(128u, b.capacity);
}

TEST(ByteBufferTest, WritesOverwriteAndLengthenOnlyByTheOverhang) {
  test_buffer b;
  ASSERT_TRUE(write_bytes(b, "0123456789", 10));
  set_position(b, 2);
  ASSERT_TRUE(write_bytes(b, "abcd", 4));
  EXPECT_EQ(10u, b.length);
  EXPECT_EQ(6u, b.position);
  set_position(b, 2);
  // The write ends at 2 + 12 = 14, so eight bytes overwrite and four lengthen the content.
  ASSERT_TRUE(write_bytes(b, "ABCDEFGHIJKL", 12));
  EXPECT_EQ(14u, b.length);
  EXPECT_EQ(std::string("01ABCDEFGHIJKL"), std::string(reinterpret_cast<char*>(b.data)));
}

TEST(ByteBufferTest, ErrorCodesAreStickyAndOnlyTheFirstFailureSetsOne) {
  test_buffer b;
  ASSERT_TRUE(write_bytes(b, "0123456789", 10));
  set_position(b, 8);
  char out[4];
  EXPECT_FALSE(read_bytes(b, out, 4));
  EXPECT_EQ(error_end_of_data, b.error);
  EXPECT_EQ(8u, b.position);
  EXPECT_FALSE(read_bytes(b, out, 2));  // two bytes remain, but the error is set
  EXPECT_FALSE(read_bytes(b, out, 0));
  EXPECT_FALSE(write_bytes(b, "x", 1));
  EXPECT_EQ(error_end_of_data, b.error);
  clear_error(b);
  // The refused calls left the position at 8, so the last two bytes are still there to read.
  EXPECT_TRUE(read_bytes(b, out, 0));
  EXPECT_TRUE(read_bytes(b, out, 2));
}

// position + count is checked against 2^31 without wrapping around 2^32.
TEST(ByteBufferTest, WritesThatWouldReachTwoGibibytesFailAsOutOfMemory) {
  test_buffer b;
  ASSERT_TRUE(write_bytes(b, "abc", 3));
  // In 32 bits 3 + 0xFFFFFFFF wraps to 2, which would pass for an overwrite inside the content.
  EXPECT_FALSE(write_bytes(b, "abc", 0xFFFFFFFFu));
  EXPECT_EQ(error_out_of_memory, b.error);
  EXPECT_EQ(3u, b.length);
  EXPECT_EQ(3u, b.position);
}

TEST(ByteBufferTest, ContentPartClampsStartAndCount) {
  test_buffer b;
  ASSERT_TRUE(write_bytes(b, "01234", 5));
  EXPECT_EQ(3u, content_part(b, 2, 100).count);
  EXPECT_EQ(b.data + 2, content_part(b, 2, 100).bytes);
  // A start of 9 is clamped to the length, 5, leaving no bytes.
  EXPECT_EQ(0u, content_part(b, 9, 1).count);
  EXPECT_EQ(0u, content_part(b, 0xFFFFFFFFu, 0xFFFFFFFFu).count);
}

}  // namespace
}  // namespace bufkit
