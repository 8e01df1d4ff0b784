/*
 * Checks the position, length and error code of a buffer as the exports that set, clear and show
 * them change them. Each test works on its own buffer and compares all three through StateOf. A
 * read that lacks bytes sets error code 1, which the tests use to show what goes on working until
 * the code is cleared.
 */
#include <gtest/gtest.h>

#include "support/host.h"

namespace bufkit_test {
namespace {

TEST(StateExportsTest, NewBufferIsEmptyAndAtItsEnd) {
  ScopedBuffer id;
  EXPECT_EQ((BufferState{0, 0, 0}), StateOf(id));
  EXPECT_EQ(1, host.buffer_atend(id));
  EXPECT_STREQ("", host.buffer_tostring(id));
}

TEST(StateExportsTest, SetposClampsToTheLength) {
  ScopedBuffer id;
  host.buffer_setlength(id, 10);
  struct Case {
    double pos, expected;
  };
  const Case cases[] = {{4, 4}, {4.9, 4}, {1e9, 10}, {-5, 0}, {10, 10}, {11, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pos);
    // A position out of range is not an error: 11 and 1e9 both answer 1 and end at 10.
    EXPECT_EQ(1, host.buffer_setpos(id, c.pos));
    EXPECT_EQ(c.expected, host.buffer_getpos(id));
    EXPECT_EQ(c.expected == 10 ? 1 : 0, host.buffer_atend(id));
  }
}

TEST(StateExportsTest, SetlengthZeroFillsWhatItExposes) {
  ScopedBuffer id;
  EXPECT_EQ(1, host.buffer_setlength(id, 5));
  EXPECT_EQ(Bytes("00 00 00 00 00"), Contents(id));
  EXPECT_EQ((BufferState{0, 5, 0}), StateOf(id));
  EXPECT_STREQ("", host.buffer_tostring(id));  // the content starts with a zero byte

  host.buffer_setlength(id, 0);
  // Puts nonzero bytes where the later growth will reach: after the cut to 3, length 6 must show
  // zeros there and not "def".
  host.buffer_write_data(id, "abcdefgh");
  EXPECT_EQ(1, host.buffer_setlength(id, 3));  // the position is pulled back to 3
  EXPECT_EQ((BufferState{3, 3, 0}), StateOf(id));
  EXPECT_EQ(1, host.buffer_setlength(id, 6));  // the position stays
  EXPECT_EQ(Bytes("61 62 63 00 00 00"), Contents(id));
  EXPECT_EQ((BufferState{3, 6, 0}), StateOf(id));
}

TEST(StateExportsTest, SetlengthOfTwoGibibytesOrMoreFailsAndChangesNothing) {
  ScopedBuffer id;
  host.buffer_write_data(id, "keep");
  // 2147483648 is 2^31, one more than a signed 32-bit integer holds. The refusal shows in the
  // answer 0 alone; the error code stays 0.
  for (double len : {2147483648.0, 3e9, 1e12}) {
    SCOPED_TRACE(len);
    EXPECT_EQ(0, host.buffer_setlength(id, len));
    EXPECT_EQ("keep", Contents(id));
    EXPECT_EQ((BufferState{4, 4, 0}), StateOf(id));
  }
}

TEST(StateExportsTest, SetlengthAndSetposWorkWhileTheErrorIsSet) {
  ScopedBuffer id;
  host.buffer_read_uint8(id);
  ASSERT_EQ(1, host.buffer_geterror(id));
  EXPECT_EQ(1, host.buffer_setlength(id, 8));
  EXPECT_EQ(1, host.buffer_setpos(id, 2));
  EXPECT_EQ((BufferState{2, 8, 1}), StateOf(id));
}

TEST(StateExportsTest, ClearerrorLetsReadsGoOnFromTheSamePosition) {
  ScopedBuffer id;
  host.buffer_write_data(id, "xyz");
  host.buffer_setpos(id, 1);
  // Only two bytes follow position 1, so the read fails without using them, and 'y' is still next
  // once the error is cleared.
  EXPECT_EQ(0, host.buffer_read_int32(id));
  EXPECT_EQ((BufferState{1, 3, 1}), StateOf(id));
  EXPECT_EQ(1, host.buffer_clearerror(id));
  EXPECT_EQ((BufferState{1, 3, 0}), StateOf(id));
  EXPECT_EQ('y', host.buffer_read_uint8(id));
}

TEST(StateExportsTest, ClearEmptiesButKeepsTheId) {
  ScopedBuffer id;
  host.buffer_write_data(id, "abc");
  // The write left the position at the end, so this sets the error code, and the clear has all
  // three values to reset.
  host.buffer_read_int32(id);
  EXPECT_EQ(1, host.buffer_clear(id));
  EXPECT_EQ(1, host.buffer_exists(id));
  EXPECT_EQ((BufferState{0, 0, 0}), StateOf(id));
  EXPECT_STREQ("", host.buffer_tostring(id));
}

TEST(StateExportsTest, TostringShowsTheContentWhateverThePositionAndError) {
  ScopedBuffer id;
  host.buffer_write_data(id, "hello");
  host.buffer_read_uint8(id);
  EXPECT_EQ(1, host.buffer_geterror(id));
  EXPECT_STREQ("hello", host.buffer_tostring(id));
}

}  // namespace
}  // namespace bufkit_test
