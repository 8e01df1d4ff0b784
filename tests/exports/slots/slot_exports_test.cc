/*
 * Checks how buffer ids are handed out, converted from double, retired and reused, and what the
 * exports answer for an id that is not in use. The slots belong to the one shared host, so a test
 * that expects a given id needs the lower ones taken or free as it assumes: two tests reload the
 * host first, and buffers created by hand are destroyed again. For a missing id buffer_exists
 * answers 0, where the other numeric exports answer -1.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "support/host.h"

namespace bufkit_test {
namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(SlotExportsTest, CreateHandsOutIdsInRisingOrderUntilFull) {
  reload_host();
  for (int expected = 1; expected <= 100; ++expected) EXPECT_EQ(expected, host.buffer_create());
  EXPECT_EQ(0, host.buffer_create());
  // 37 is freed before 12, so handing out the id that was freed first would give 37 below and
  // fail.
  EXPECT_EQ(1, host.buffer_destroy(37));
  EXPECT_EQ(1, host.buffer_destroy(12));
  EXPECT_EQ(12, host.buffer_create());  // lowest free first
  EXPECT_EQ(37, host.buffer_create());
  // The host outlives this test, and a later one expects its first buffer to get id 1.
  for (int id = 1; id <= 100; ++id) EXPECT_EQ(1, host.buffer_destroy(id));
}

TEST(SlotExportsTest, IdsConvertByTruncatingAndClamping) {
  ScopedBuffer first;
  ASSERT_EQ(1, first);
  struct Case {
    double id;
    double exists;
  };
  // With only id 1 in use, 1.999 truncates to 1 and exists, while 0.999 truncates to 0, which is
  // no id. Huge values, infinities and NaN must not land on 1 either.
  const Case cases[] = {{1.0, 1},   {1.999, 1}, {0.999, 0}, {0.0, 0},  {-3.0, 0}, {2.0, 0},
                        {101.0, 0}, {1e12, 0},  {kNan, 0},  {kInf, 0}, {-kInf, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(c.exists, host.buffer_exists(c.id));
  }
}

TEST(SlotExportsTest, Id100Point5IsId100) {
  reload_host();
  for (int i = 0; i < 100; ++i) host.buffer_create();
  // The range check has to follow the conversion: 100.5 is above 100 as a double but truncates to
  // the last valid id.
  EXPECT_EQ(1, host.buffer_exists(100.5));
  EXPECT_EQ(1, host.buffer_destroy(100.5));
  EXPECT_EQ(0, host.buffer_exists(100));
  for (int id = 1; id <= 99; ++id) host.buffer_destroy(id);
}

// Every export that takes an id answers a retired one as the conventions say, without
// touching its other arguments (the texts here would crash if they were read).
TEST(SlotExportsTest, DestroyedIdIsRefusedByEveryExport) {
  const double id = host.buffer_create();
  host.buffer_write_int32(id, 7);
  EXPECT_EQ(1, host.buffer_destroy(id));
  EXPECT_EQ(-1, host.buffer_destroy(id));
  EXPECT_EQ(0, host.buffer_exists(id));
  const char* unreadable = reinterpret_cast<const char*>(16);
  // The calls run in list order, and the trace below gives only the index, counted from 0: index 8
  // is buffer_read_int8. An entry added in the middle shifts those after it.
  const std::vector<double> numeric = {
      host.buffer_getpos(id),
      host.buffer_getlength(id),
      host.buffer_atend(id),
      host.buffer_geterror(id),
      host.buffer_clearerror(id),
      host.buffer_clear(id),
      host.buffer_setpos(id, 0),
      host.buffer_setlength(id, 4),
      host.buffer_read_int8(id),
      host.buffer_read_uint8(id),
      host.buffer_read_int16(id),
      host.buffer_read_uint16(id),
      host.buffer_read_int32(id),
      host.buffer_read_uint32(id),
      host.buffer_read_int64(id),
      host.buffer_read_uint64(id),
      host.buffer_read_float32(id),
      host.buffer_read_float64(id),
      host.buffer_write_int8(id, 1),
      host.buffer_write_uint8(id, 1),
      host.buffer_write_int16(id, 1),
      host.buffer_write_uint16(id, 1),
      host.buffer_write_int32(id, 1),
      host.buffer_write_uint32(id, 1),
      host.buffer_write_int64(id, 1),
      host.buffer_write_uint64(id, 1),
      host.buffer_write_float32(id, 1),
      host.buffer_write_float64(id, 1),
      host.buffer_write_string(id, unreadable),
      host.buffer_write_data(id, unreadable),
      host.buffer_write_hex(id, unreadable),
      host.buffer_write_buffer(id, id),
      host.buffer_write_buffer_part(id, id, 0, 1),
      host.buffer_readfromfile(id, unreadable),
      host.buffer_writetofile(id, unreadable),
      host.md5_readbuffer(id),
      host.md5_readbuffer_part(id, 0, 1),
  };
  for (std::size_t i = 0; i < numeric.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(-1, numeric[i]);
  }
  // Exports that return text cannot answer -1, so they give an empty string, never a null pointer.
  for (const char* text : {host.buffer_tostring(id), host.buffer_read_string(id),
                           host.buffer_read_data(id, 1), host.buffer_read_hex(id, 1)}) {
    ASSERT_NE(nullptr, text);
    EXPECT_STREQ("", text);
  }
}

TEST(SlotExportsTest, RecreatedIdStartsEmpty) {
  double id;
  {
    ScopedBuffer used;
    // The string leaves content and a position past 0, so with the error code all three parts of
    // the state differ from those of a new buffer.
    host.buffer_write_string(used, "left behind");
    host.buffer_read_int64(used);  // sets the error code too
    id = used;
  }
  ScopedBuffer fresh;
  // The same id must come back, or the checks below would say nothing about reuse.
  ASSERT_EQ(id, fresh);
  EXPECT_EQ((BufferState{0, 0, 0}), StateOf(fresh));
  EXPECT_STREQ("", host.buffer_tostring(fresh));
}

TEST(SlotExportsTest, CopiesAnswerMinusOneWhenEitherIdIsMissing) {
  ScopedBuffer id;
  host.buffer_write_data(id, "abc");
  EXPECT_EQ(-1, host.buffer_write_buffer(id, 55));
  EXPECT_EQ(-1, host.buffer_write_buffer(55, id));
  EXPECT_EQ(-1, host.buffer_write_buffer_part(id, 0, 0, 1));
  EXPECT_EQ("abc", Contents(id));
}

}  // namespace
}  // namespace bufkit_test
