#include "records/byte_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/little_endian.h"

namespace bufkit {
namespace {

// A record that releases its block at the end of the test.
struct test_buffer : byte_buffer {
  test_buffer() : byte_buffer{} {}
  ~test_buffer() { clear(*this); }
};

TEST(ByteBufferTest, CapacityIsTheNextPowerOfTwoAboveTheLengthAndAtLeast64) {
  struct Case {
    std::uint32_t length, capacity;
  };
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

// Whatever the buffer held, reset_to_length leaves what clear and then resize would: length
// n, capacity_for(n), position and error code 0, the terminator. A block at least as large
// stays where it is when it already has that capacity.
TEST(ByteBufferTest, ResetToLengthEndsAsClearAndResizeWouldKeepingABlockThatFits) {
  struct Case {
    std::uint32_t old_length, new_length;
    bool same_block;
  };
  const Case cases[] = {
      {0, 0, true},        {10, 63, true},     {200, 128, true}, {3000, 2500, true},
      {3000, 100, false},  // shrunk in place, where the heap can
      {100, 3000, false},  {0, 64, false},     {5000, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.old_length << " to " << c.new_length);
    test_buffer b;
    ASSERT_TRUE(resize(b, c.old_length));
    set_position(b, c.old_length / 2);
    b.error = error_end_of_data;
    const std::uint8_t* const old_block = b.data;
    ASSERT_TRUE(reset_to_length(b, c.new_length));
    EXPECT_EQ(c.new_length, b.length);
    EXPECT_EQ(capacity_for(c.new_length), b.capacity);
    EXPECT_EQ(0u, b.position);
    EXPECT_EQ(error_none, b.error);
    EXPECT_EQ(0, b.data[c.new_length]);
    if (c.same_block) EXPECT_EQ(old_block, b.data);
  }
  test_buffer none;
  none.error = error_out_of_memory;
  ASSERT_TRUE(reset_to_length(none, 5));  // no block yet: one is taken
  EXPECT_EQ(64u, none.capacity);
  EXPECT_EQ(error_none, none.error);
  EXPECT_FALSE(reset_to_length(none, 1u << 31));  // too long: empty, as after clear
  EXPECT_EQ(nullptr, none.data);
  EXPECT_EQ(0u, none.capacity);
  EXPECT_EQ(0u, none.length);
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
  EXPECT_TRUE(read_bytes(b, out, 0));
  EXPECT_TRUE(read_bytes(b, out, 2));
}

// position + count is checked against 2^31 without wrapping around 2^32.
TEST(ByteBufferTest, WritesThatWouldReachTwoGibibytesFailAsOutOfMemory) {
  test_buffer b;
  ASSERT_TRUE(write_bytes(b, "abc", 3));
  EXPECT_FALSE(write_bytes(b, "abc", 0xFFFFFFFFu));
  EXPECT_EQ(error_out_of_memory, b.error);
  EXPECT_EQ(3u, b.length);
  EXPECT_EQ(3u, b.position);
}

static_assert(byte_swapped(std::uint16_t{0x0102}) == 0x0201);
static_assert(byte_swapped(std::uint32_t{0x01020304}) == 0x04030201);
static_assert(byte_swapped(std::uint64_t{0x0102030405060708}) == 0x0807060504030201);

std::string Bytes(const byte_buffer& b) {
  return std::string(reinterpret_cast<const char*>(b.data), b.length);
}

// A buffer holding `length` bytes 0, 1, 2, ..., position at the end.
void Fill(byte_buffer& b, std::uint32_t length) {
  std::vector<std::uint8_t> bytes(length);
  for (std::uint32_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(i);
  ASSERT_TRUE(write_bytes(b, bytes.data(), length));
}

template <typename T>
void ExpectNumberFillsTheBlockThenGrows() {
  SCOPED_TRACE(sizeof(T));
  test_buffer b;
  Fill(b, 63 - sizeof(T));
  const std::uint8_t* block = b.data;
  // The last bytes before the terminator: the block is kept.
  ASSERT_TRUE(write_number(b, static_cast<T>(-1)));
  EXPECT_EQ(block, b.data);
  EXPECT_EQ(64u, b.capacity);
  EXPECT_EQ(63u, b.length);
  EXPECT_EQ(63u, b.position);
  EXPECT_EQ(0, b.data[63]);
  EXPECT_EQ(std::string(sizeof(T), '\xff'), Bytes(b).substr(63 - sizeof(T)));
  // One byte more needs room for the terminator as well: the block doubles.
  set_position(b, 64 - sizeof(T));
  ASSERT_TRUE(write_number(b, static_cast<T>(0x0807060504030201)));
  EXPECT_EQ(128u, b.capacity);
  EXPECT_EQ(64u, b.length);
  EXPECT_EQ(64u, b.position);
  EXPECT_EQ(0, b.data[64]);
  EXPECT_EQ(std::string("\x01\x02\x03\x04\x05\x06\x07\x08", sizeof(T)),
            Bytes(b).substr(64 - sizeof(T)));
  for (std::uint32_t i = 0; i < 63 - sizeof(T); ++i) ASSERT_EQ(i, b.data[i]);
}

TEST(ByteBufferTest, NumbersFillTheBlockExactlyAndGrowOnlyPastIt) {
  ExpectNumberFillsTheBlockThenGrows<std::uint8_t>();
  ExpectNumberFillsTheBlockThenGrows<std::uint16_t>();
  ExpectNumberFillsTheBlockThenGrows<std::uint32_t>();
  ExpectNumberFillsTheBlockThenGrows<std::uint64_t>();
}

TEST(ByteBufferTest, NumbersAreLittleEndianInPlaceAndAcrossTheEnd) {
  test_buffer b;
  Fill(b, 10);
  set_position(b, 2);
  ASSERT_TRUE(write_number(b, std::uint32_t{0x04030201}));  // inside the content
  EXPECT_EQ(10u, b.length);
  EXPECT_EQ(6u, b.position);
  set_position(b, 8);
  ASSERT_TRUE(write_number(b, std::uint32_t{0x0d0c0b0a}));  // two bytes past the end
  EXPECT_EQ(12u, b.length);
  EXPECT_EQ(0, b.data[12]);
  EXPECT_EQ(std::string("\x00\x01\x01\x02\x03\x04\x06\x07\x0a\x0b\x0c\x0d", 12), Bytes(b));
  set_position(b, 2);
  std::uint32_t value = 0;
  ASSERT_TRUE(read_number(b, value));
  EXPECT_EQ(0x04030201u, value);
  EXPECT_EQ(6u, b.position);
  set_position(b, 4);
  std::uint64_t wide = 0;
  ASSERT_TRUE(read_number(b, wide));  // the last eight bytes
  EXPECT_EQ(0x0d0c0b0a07060403u, wide);
}

TEST(ByteBufferTest, NumberReadsNeedEveryByteInsideTheContent) {
  test_buffer b;
  std::uint32_t value = 7;
  EXPECT_FALSE(read_number(b, value));  // no storage at all
  EXPECT_EQ(error_end_of_data, b.error);
  clear_error(b);
  Fill(b, 6);
  set_position(b, 2);
  ASSERT_TRUE(read_number(b, value));  // exactly the last four bytes
  EXPECT_EQ(0x05040302u, value);
  set_position(b, 3);
  EXPECT_FALSE(read_number(b, value));  // the terminator is not content
  EXPECT_EQ(error_end_of_data, b.error);
  EXPECT_EQ(3u, b.position);
  EXPECT_EQ(0x05040302u, value);
}

// While an error code is set no path writes or reads, whether it would stay in place,
// append within the block or grow.
TEST(ByteBufferTest, ErrorCodesGateEveryNumberPath) {
  for (const std::uint32_t position : {0u, 60u, 62u, 63u}) {
    SCOPED_TRACE(position);
    test_buffer b;
    Fill(b, 63);
    set_position(b, position);
    b.error = error_out_of_memory;
    const std::string before = Bytes(b);
    EXPECT_FALSE(write_number(b, std::uint32_t{0xffffffff}));
    EXPECT_FALSE(write_number(b, std::uint8_t{0xff}));
    std::uint16_t value = 0;
    EXPECT_FALSE(read_number(b, value));
    EXPECT_EQ(before, Bytes(b));
    EXPECT_EQ(position, b.position);
    EXPECT_EQ(64u, b.capacity);
    EXPECT_EQ(error_out_of_memory, b.error);
  }
}

// A source inside the buffer's own storage, in place, appended within the block, and
// appended across a growth that moves the block.
TEST(ByteBufferTest, WritesFromTheBuffersOwnStorage) {
  struct Case {
    std::uint32_t length, position, from, count;
  };
  const Case cases[] = {
      {10, 0, 2, 6},    // in place, overlapping forward
      {10, 4, 0, 6},    // in place, overlapping backward
      {10, 10, 0, 10},  // appended within the block
      {10, 8, 7, 4},    // the source ends at the terminator's place, which the write moves
      {40, 40, 0, 40},  // the block grows and moves
      {63, 60, 0, 63},  // the block grows from exactly full
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.length << " " << c.position << " " << c.from << " " << c.count);
    test_buffer b;
    Fill(b, c.length);
    set_position(b, c.position);
    std::string expected = Bytes(b);
    expected.push_back('\0');  // the terminator is part of what a source may reach
    const std::string source = expected.substr(c.from, c.count);
    expected.pop_back();
    expected.resize(std::max<std::size_t>(expected.size(), c.position + c.count));
    expected.replace(c.position, c.count, source);
    ASSERT_TRUE(write_bytes(b, b.data + c.from, c.count));
    EXPECT_EQ(expected, Bytes(b));
    EXPECT_EQ(c.position + c.count, b.position);
    EXPECT_EQ(0, b.data[b.length]);
    EXPECT_EQ(capacity_for(b.length), b.capacity);
  }
}

// write_text against write_bytes or write_hex given the text's measured length, for every
// length of the bytes written up to 4096: after, inside and across the content, and into a
// buffer without storage, with the text and the position each at every offset of the
// widest vector, and the content long and short enough that the block's room holds the
// write or not.
TEST(ByteBufferTest, TextWritesMatchWritesOfTheMeasuredText) {
  const text_form kForms[] = {text_form::data, text_form::data_and_zero, text_form::hex};
  std::string source(2 * 4096 + 1 + 64, '?');
  for (std::size_t i = 0; i < source.size(); ++i) source[i] = "0123456789abcdefXYZ"[i * 7 % 19];
  for (const text_form form : kForms) {
    const std::size_t per_byte = form == text_form::hex ? 2 : 1;
    for (std::uint32_t length = 0; length <= 4096; ++length) {
      const std::uint32_t alignment = (length * 5 + static_cast<std::uint32_t>(form)) % 64;
      const std::uint32_t shape = length % 4;  // after, inside, across, no storage
      const std::uint32_t content = shape == 3 ? 0 : 64 + alignment + (length * 37) % 5000;
      const std::uint32_t position = shape == 0   ? content
                                     : shape == 1 ? alignment
                                     : shape == 2 ? content - alignment / 2
                                                  : 0;
      SCOPED_TRACE(testing::Message()
                   << "form " << static_cast<int>(form) << ", length " << length << ", content "
                   << content << ", position " << position << ", text at +" << alignment);
      char* text = source.data() + alignment;
      const std::size_t characters = per_byte * length + (form == text_form::hex ? length % 2 : 0);
      const std::size_t written = form == text_form::data_and_zero ? length - (length != 0) : 0;
      const std::size_t end = form == text_form::data_and_zero ? written : characters;
      if (form == text_form::data_and_zero && length == 0) continue;  // a string is never empty
      const char displaced = text[end];
      text[end] = '\0';
      test_buffer actual, expected;
      for (byte_buffer* b :
           {static_cast<byte_buffer*>(&actual), static_cast<byte_buffer*>(&expected)}) {
        if (shape != 3) {
          ASSERT_TRUE(set_length(*b, content));
          for (std::uint32_t i = 0; i < content; ++i) b->data[i] = static_cast<std::uint8_t>(i * 3);
        }
        set_position(*b, position);
      }
      ASSERT_TRUE(write_text(actual, text, form));
      if (form == text_form::hex) {
        ASSERT_TRUE(write_hex(expected, text, length));
      } else {
        ASSERT_TRUE(write_bytes(expected, text, form == text_form::data ? length : written + 1));
      }
      text[end] = displaced;
      ASSERT_EQ(expected.length, actual.length);
      ASSERT_EQ(expected.position, actual.position);
      ASSERT_EQ(expected.capacity, actual.capacity);
      ASSERT_EQ(0u, actual.error);
      ASSERT_EQ(0, std::memcmp(expected.data, actual.data, expected.length + 1));
    }
  }
}

// Texts of many stretches, appended within the block's room and past it.
TEST(ByteBufferTest, LongTextWritesMatchWritesOfTheMeasuredText) {
  for (const text_form form : {text_form::data, text_form::data_and_zero, text_form::hex}) {
    for (const std::size_t characters : {100001u, 180000u}) {  // 70000 content: room 61071
      SCOPED_TRACE(testing::Message()
                   << "form " << static_cast<int>(form) << ", characters " << characters);
      std::string text(characters, 'a');
      for (std::size_t i = 0; i < characters; ++i) text[i] = "0123456789abcdefXYZ"[i * 11 % 19];
      const std::size_t per_byte = form == text_form::hex ? 2 : 1;
      if (form != text_form::hex) text.resize(characters / 2);  // fits the room, or not
      test_buffer actual, expected;
      for (byte_buffer* b :
           {static_cast<byte_buffer*>(&actual), static_cast<byte_buffer*>(&expected)}) {
        ASSERT_TRUE(set_length(*b, 70000));
        set_position(*b, 70000);
      }
      ASSERT_TRUE(write_text(actual, text.c_str(), form));
      const auto count = static_cast<std::uint32_t>(text.size() / per_byte);
      if (form == text_form::hex) {
        ASSERT_TRUE(write_hex(expected, text.c_str(), count));
      } else {
        ASSERT_TRUE(
            write_bytes(expected, text.c_str(), count + (form == text_form::data_and_zero)));
      }
      ASSERT_EQ(expected.length, actual.length);
      ASSERT_EQ(expected.position, actual.position);
      ASSERT_EQ(0, std::memcmp(expected.data, actual.data, expected.length + 1));
    }
  }
}

// Hex texts of several mebibytes written inside the content, whose bytes wait in the
// block's room before they move into place: inside and across the content, past that room
// within the block, past the block, and with too little room to wait in.
TEST(ByteBufferTest, LongHexTextsInsideTheContentMatchWritesOfTheMeasuredText) {
  constexpr std::uint32_t kMiB = 1u << 20;
  struct Case {
    std::uint32_t content, position, bytes;
  };
  const Case cases[] = {
      {5 * kMiB, 1 * kMiB, 2 * kMiB + 1},      // inside; 3 MiB of room to wait in
      {5 * kMiB, 4 * kMiB, 5 * kMiB / 2},      // across the end, within that room
      {5 * kMiB, 0, 7 * kMiB / 2},             // more than the room, within the block
      {5 * kMiB, 4 * kMiB + 3, 9 * kMiB / 2},  // past the block: it grows
      {7 * kMiB, 3, 5 * kMiB},                 // 1 MiB of room: measured first
  };
  std::string text(2 * 5 * kMiB + 1, '?');
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = "0123456789abcdefXYZ"[i * 13 % 19];
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "content " << c.content << ", position " << c.position << ", bytes " << c.bytes);
    const std::size_t characters = 2 * std::size_t{c.bytes} + c.bytes % 2;  // an odd one too
    const char displaced = text[characters];
    text[characters] = '\0';
    test_buffer actual, expected;
    for (byte_buffer* b : {static_cast<byte_buffer*>(&actual), static_cast<byte_buffer*>(&expected)}) {
      ASSERT_TRUE(set_length(*b, c.content));
      for (std::uint32_t i = 0; i < c.content; ++i) b->data[i] = static_cast<std::uint8_t>(i * 7);
      set_position(*b, c.position);
    }
    ASSERT_TRUE(write_text(actual, text.c_str(), text_form::hex));
    ASSERT_TRUE(write_hex(expected, text.c_str(), c.bytes));
    text[characters] = displaced;
    ASSERT_EQ(expected.length, actual.length);
    ASSERT_EQ(expected.position, actual.position);
    ASSERT_EQ(expected.capacity, actual.capacity);
    ASSERT_EQ(0, std::memcmp(expected.data, actual.data, expected.length + 1));
  }
}

// A refused text write stores nothing anywhere in the block, the room past the content
// included.
TEST(ByteBufferTest, TextWritesAreRefusedWhileTheErrorCodeIsSet) {
  for (const text_form form : {text_form::data, text_form::data_and_zero, text_form::hex}) {
    test_buffer b;
    ASSERT_TRUE(set_length(b, 10));
    set_position(b, 10);
    std::memset(b.data + 11, '?', b.capacity - 11);  // the room, whose bytes are undefined
    b.error = error_end_of_data;
    const std::vector<std::uint8_t> before(b.data, b.data + b.capacity);
    EXPECT_FALSE(write_text(b, "0a0b0c", form));
    EXPECT_EQ(before, std::vector<std::uint8_t>(b.data, b.data + b.capacity));
    EXPECT_EQ((std::vector<std::uint32_t>{10, 10, 64, error_end_of_data}),
              (std::vector<std::uint32_t>{b.length, b.position, b.capacity, b.error}));
  }
}

TEST(ByteBufferTest, ContentPartClampsStartAndCount) {
  test_buffer b;
  ASSERT_TRUE(write_bytes(b, "01234", 5));
  EXPECT_EQ(3u, content_part(b, 2, 100).count);
  EXPECT_EQ(b.data + 2, content_part(b, 2, 100).bytes);
  EXPECT_EQ(0u, content_part(b, 9, 1).count);
  EXPECT_EQ(0u, content_part(b, 0xFFFFFFFFu, 0xFFFFFFFFu).count);
}

}  // namespace
}  // namespace bufkit
