/*
 * Checks copies from one buffer into another, whole or in part, through the host's exported calls.
 * Each test builds fresh scoped buffers, sets positions or error codes through other exports,
 * copies, then compares the destination's bytes and, in most tests, its position, length and error
 * code in that order. The copy calls answer 1 even when nothing is written, so the answer alone
 * proves little.
 */
#include <gtest/gtest.h>

#include "support/host.h"

namespace bufkit_test {
namespace {

TEST(CopyExportsTest, CopyWritesTheWholeSourceAtTheDestinationPosition) {
  ScopedBuffer source, destination;
  host.buffer_write_data(source, "XYZ");
  host.buffer_setpos(source, 1);  // the source position plays no part and does not move
  host.buffer_write_data(destination, "abcdef");
  host.buffer_setpos(destination, 2);
  // Three bytes from position 2 replace "cde" and leave "f", so the position ends at 5 while the
  // length stays 6.
  EXPECT_EQ(1, host.buffer_write_buffer(destination, source));
  EXPECT_EQ("abXYZf", Contents(destination));
  EXPECT_EQ((BufferState{5, 6, 0}), StateOf(destination));
  EXPECT_EQ((BufferState{1, 3, 0}), StateOf(source));
  host.buffer_setpos(destination, 4);  // runs past the end: lengthens by the overhang only
  host.buffer_write_buffer(destination, source);
  EXPECT_EQ("abXYXYZ", Contents(destination));
}

TEST(CopyExportsTest, PartsAreClampedToTheSource) {
  struct Case {
    double pos, len;
    const char* copied;
  };
  // A negative start becomes 0 with the length kept, so -1, 2 gives "01". Fractions are dropped:
  // 7.9, 1.9 copies one byte from 7.
  const Case cases[] = {{0, 5, "01234"},  {2, 100, "23456789"}, {9, 1, "9"}, {10, 1, ""},
                        {99, 5, ""},      {-1, 2, "01"},        {3, 0, ""},  {3, -7, ""},
                        {1e12, 1e12, ""}, {7.9, 1.9, "7"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pos << ", " << c.len);
    ScopedBuffer source, destination;
    host.buffer_write_data(source, "0123456789");
    EXPECT_EQ(1, host.buffer_write_buffer_part(destination, source, c.pos, c.len));
    EXPECT_EQ(c.copied, Contents(destination));
  }
}

TEST(CopyExportsTest, CopyIntoItselfChangesNothing) {
  ScopedBuffer id;
  host.buffer_write_data(id, "abc");
  // The position is 3, at the end, so an ordinary copy would append and give "abcabc".
  EXPECT_EQ(1, host.buffer_write_buffer(id, id));
  EXPECT_EQ(1, host.buffer_write_buffer_part(id, id, 0, 2));
  EXPECT_EQ("abc", Contents(id));
  EXPECT_EQ((BufferState{3, 3, 0}), StateOf(id));
}

TEST(CopyExportsTest, EmptySourceWritesNothing) {
  ScopedBuffer source, destination;
  host.buffer_write_data(destination, "abc");
  EXPECT_EQ(1, host.buffer_write_buffer(destination, source));
  EXPECT_EQ("abc", Contents(destination));
  EXPECT_EQ((BufferState{3, 3, 0}), StateOf(destination));
}

TEST(CopyExportsTest, EmptyPartWritesNothingAndLeavesTheErrorCodeAlone) {
  ScopedBuffer source, clean, failed;
  host.buffer_write_data(source, "abc");
  host.buffer_write_data(clean, "xyz");
  host.buffer_setpos(clean, 1);
  host.buffer_write_data(failed, "xyz");
  host.buffer_read_uint8(failed);  // at the end: error code 1
  // The starts cover inside the source, exactly at its end, and far past it.
  for (double pos : {0.0, 3.0, 1e12}) {
    SCOPED_TRACE(pos);
    EXPECT_EQ(1, host.buffer_write_buffer_part(clean, source, pos, 0));
    EXPECT_EQ(1, host.buffer_write_buffer_part(failed, source, pos, 0));
    EXPECT_EQ((BufferState{1, 3, 0}), StateOf(clean));
    EXPECT_EQ((BufferState{3, 3, 1}), StateOf(failed));
    EXPECT_EQ("xyz", Contents(clean));
  }
}

TEST(CopyExportsTest, DestinationErrorRefusesTheCopyButTheSourceErrorDoesNot) {
  ScopedBuffer source, destination;
  host.buffer_write_data(source, "abc");
  host.buffer_read_uint8(source);  // the source's error code does not stop it being read
  host.buffer_write_buffer(destination, source);
  EXPECT_EQ("abc", Contents(destination));
  // The copy left the position at the end, so this read finds no byte and sets error code 1.
  host.buffer_read_uint8(destination);
  EXPECT_EQ(1, host.buffer_write_buffer(destination, source));
  EXPECT_EQ("abc", Contents(destination));
  EXPECT_EQ((BufferState{3, 3, 1}), StateOf(destination));
}

}  // namespace
}  // namespace bufkit_test
