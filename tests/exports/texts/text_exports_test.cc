#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/host.h"

namespace bufkit_test {
namespace {

TEST(TextExportsTest, StringsAreStoredWithTheirTerminatorAndReadBackInOrder) {
  ScopedBuffer id;
  EXPECT_EQ(1, host.buffer_write_string(id, "ab"));
  EXPECT_EQ(1, host.buffer_write_string(id, "cd"));
  EXPECT_EQ(Bytes("61 62 00 63 64 00"), Contents(id));
  host.buffer_setpos(id, 0);
  const char* first = host.buffer_read_string(id);
  EXPECT_STREQ("ab", first);
  EXPECT_EQ(host.buffer_tostring(id), first);  // no copy: it points into the buffer
  EXPECT_STREQ("cd", host.buffer_read_string(id));
  EXPECT_EQ((BufferState{6, 6, 0}), StateOf(id));
  EXPECT_STREQ("", host.buffer_read_string(id));
  EXPECT_EQ((BufferState{6, 6, 1}), StateOf(id));
}

TEST(TextExportsTest, EmptyStringIsOneZeroByte) {
  ScopedBuffer id;
  EXPECT_EQ(1, host.buffer_write_string(id, ""));
  EXPECT_EQ((BufferState{1, 1, 0}), StateOf(id));
  EXPECT_STREQ("", host.buffer_read_string(id));  // at the end: nothing to read
  EXPECT_EQ(1, host.buffer_geterror(id));
  host.buffer_clearerror(id);
  host.buffer_setpos(id, 0);
  EXPECT_STREQ("", host.buffer_read_string(id));
  EXPECT_EQ((BufferState{1, 1, 0}), StateOf(id));
}

TEST(TextExportsTest, StringWithoutTerminatorInTheContentFails) {
  ScopedBuffer id;
  host.buffer_write_data(id, "ab");  // the zero kept after the content does not count
  host.buffer_setpos(id, 0);
  EXPECT_STREQ("", host.buffer_read_string(id));
  EXPECT_EQ((BufferState{0, 2, 1}), StateOf(id));
}

TEST(TextExportsTest, DataHasNoTerminatorAndReadsBackThroughTheResultText) {
  ScopedBuffer id;
  EXPECT_EQ(1, host.buffer_write_data(id, "abc"));
  EXPECT_EQ((BufferState{3, 3, 0}), StateOf(id));
  EXPECT_EQ(1, host.buffer_write_data(id, ""));
  EXPECT_EQ((BufferState{3, 3, 0}), StateOf(id));
  host.buffer_setpos(id, 1);
  EXPECT_STREQ("bc", host.buffer_read_data(id, 2));
  EXPECT_STREQ("", host.buffer_read_data(id, 1));  // too few bytes
  EXPECT_EQ((BufferState{3, 3, 1}), StateOf(id));
}

TEST(TextExportsTest, ReadDataOfZeroBytesDependsOnTheErrorCode) {
  ScopedBuffer id;
  const char* text = host.buffer_read_data(id, 0);
  EXPECT_STREQ("", text);
  EXPECT_NE(host.buffer_tostring(99), text);  // the result text, not the static empty one
  EXPECT_EQ((BufferState{0, 0, 0}), StateOf(id));
  host.buffer_read_uint8(id);
  EXPECT_EQ(host.buffer_tostring(99), host.buffer_read_data(id, 0));
}

// A binding may read a number's bytes as data and take them all, zeros included, from the
// result text. Every count below the smallest block, and the first above it, at every
// position it fits, after a longer result (a new block for the text) and after a short one
// (the block it holds), then too few bytes and an error code set, each answered by the one
// static "".
TEST(TextExportsTest, ShortDataReadsHoldEveryByteAndATerminator) {
  constexpr std::uint32_t kLength = 70;
  ScopedBuffer id, longer;
  std::string content;
  for (std::uint32_t i = 0; i < kLength; ++i) {
    content.push_back(static_cast<char>(i % 3 == 0 ? 0 : 0x80 + i));
  }
  Append(id, content);
  Append(longer, std::string(100, 'x'));
  const char* failed = host.buffer_tostring(99);
  for (std::uint32_t count = 0; count <= 64; ++count) {
    for (std::uint32_t pos = 0; pos + count <= kLength; ++pos) {
      for (bool after_longer : {false, true}) {
        SCOPED_TRACE(testing::Message() << count << " bytes at " << pos
                                        << (after_longer ? " after a longer result" : ""));
        if (after_longer) {
          host.buffer_setpos(longer, 0);
          ASSERT_EQ(200u, std::string(host.buffer_read_hex(longer, 100)).size());
        }
        host.buffer_setpos(id, pos);
        const char* text = host.buffer_read_data(id, count);
        ASSERT_NE(failed, text);
        EXPECT_EQ(content.substr(pos, count), std::string(text, count));
        EXPECT_EQ('\0', text[count]);
        EXPECT_EQ((BufferState{double(pos + count), kLength, 0}), StateOf(id));
      }
    }
    if (count == 0) continue;
    host.buffer_setpos(id, kLength - count + 1);
    EXPECT_EQ(failed, host.buffer_read_data(id, count));
    EXPECT_EQ((BufferState{double(kLength - count + 1), kLength, 1}), StateOf(id));
    host.buffer_setpos(id, 0);
    EXPECT_EQ(failed, host.buffer_read_data(id, count));  // the code is still set
    EXPECT_EQ((BufferState{0, kLength, 1}), StateOf(id));
    host.buffer_clearerror(id);
  }
}

TEST(TextExportsTest, ReadDataStopsAtAZeroWhileReadHexShowsEveryByte) {
  ScopedBuffer id;
  Append(id, Bytes("00 ff 1a"));
  host.buffer_setpos(id, 0);
  EXPECT_STREQ("00ff1a", host.buffer_read_hex(id, 3));
  EXPECT_EQ(3, host.buffer_getpos(id));
  host.buffer_setpos(id, 0);
  EXPECT_STREQ("", host.buffer_read_data(id, 3));
  EXPECT_EQ(3, host.buffer_getpos(id));
}

TEST(TextExportsTest, HexRoundTripsEveryByteValue) {
  ScopedBuffer id;
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  Append(id, all);
  host.buffer_setpos(id, 0);
  const std::string lower = host.buffer_read_hex(id, 256);
  ASSERT_EQ(512u, lower.size());
  EXPECT_EQ("000102", lower.substr(0, 6));
  EXPECT_EQ("7f80", lower.substr(254, 4));
  EXPECT_EQ("fdfeff", lower.substr(506));
  std::string upper = lower;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const std::string& text : {lower, upper}) {
    ScopedBuffer copy;
    EXPECT_EQ(1, host.buffer_write_hex(copy, text.c_str()));
    EXPECT_EQ(all, Contents(copy));
  }
}

// Large enough that, on a processor whose last-level cache is below 36 MiB, both ways are
// written with streaming stores; an odd size leaves a tail for the narrower paths.
TEST(TextExportsTest, HexOfTwelveMebibytesRoundTrips) {
  constexpr std::size_t kSize = (12 << 20) + 5;
  std::string bytes(kSize, '\0');
  for (std::size_t i = 0; i < kSize; ++i) bytes[i] = static_cast<char>(i * 2654435761u >> 24);
  ScopedBuffer id;
  Append(id, bytes);
  host.buffer_setpos(id, 0);
  const std::string text = host.buffer_read_hex(id, static_cast<double>(kSize));
  ASSERT_EQ(2 * kSize, text.size());
  for (const std::size_t i : {std::size_t{0}, kSize / 2, kSize - 1}) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    ASSERT_EQ("0123456789abcdef"[b >> 4], text[2 * i]) << "byte " << i;
    ASSERT_EQ("0123456789abcdef"[b & 15], text[2 * i + 1]) << "byte " << i;
  }
  ScopedBuffer copy;
  EXPECT_EQ(1, host.buffer_write_hex(copy, text.c_str()));
  EXPECT_TRUE(bytes == Contents(copy));  // not EXPECT_EQ: a failure would print 12 MiB
}

TEST(TextExportsTest, WriteHexDecodesPairsAndTreatsOtherCharactersAsZero) {
  struct Case {
    const char* text;
    const char* stored;
  };
  const Case cases[] = {
      {"0aFF", "0a ff"}, {"ABC", "ab"},  // an odd last character is ignored
      {"zz", "00"},      {"g1", "01"},  {"1 ", "10"}, {"", ""}, {"7", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ScopedBuffer id;
    EXPECT_EQ(1, host.buffer_write_hex(id, c.text));
    EXPECT_EQ(c.stored, Hex(Contents(id)));
  }
}

TEST(TextExportsTest, WritesAreRefusedWhileTheErrorIsSetAndStillAnswerOne) {
  ScopedBuffer id;
  host.buffer_read_uint8(id);
  EXPECT_EQ(1, host.buffer_write_string(id, "a"));
  EXPECT_EQ(1, host.buffer_write_data(id, "a"));
  EXPECT_EQ(1, host.buffer_write_hex(id, "61"));
  EXPECT_STREQ("", host.buffer_read_hex(id, 0));
  EXPECT_EQ((BufferState{0, 0, 1}), StateOf(id));
}

TEST(TextExportsTest, HugeCountsFailWithoutTouchingTheBuffer) {
  ScopedBuffer id;
  host.buffer_write_data(id, "abc");
  host.buffer_setpos(id, 0);
  for (double count : {1073741824.0, 4294967295.0, 1e12}) {
    SCOPED_TRACE(count);
    EXPECT_STREQ("", host.buffer_read_hex(id, count));  // 2n >= 2^31: no storage
    EXPECT_STREQ("", host.buffer_read_data(id, count * 2));
    EXPECT_EQ((BufferState{0, 3, 0}), StateOf(id));
  }
}

TEST(TextExportsTest, TheResultTextIsSharedAndReplacedOnlyByReadsOfBuffersInUse) {
  ScopedBuffer id;
  host.buffer_write_data(id, "abcd");
  host.buffer_setpos(id, 0);
  const char* hex = host.buffer_read_hex(id, 2);
  ASSERT_STREQ("6162", hex);
  EXPECT_STREQ("", host.buffer_read_hex(77, 1));  // no such buffer: the text stays
  EXPECT_STREQ("6162", hex);
  const char* data = host.buffer_read_data(id, 2);
  EXPECT_STREQ("cd", data);
  EXPECT_STREQ("", host.buffer_read_data(id, 9));  // a failing read ends its lifetime too
  const char* digest = host.md5_result();
  EXPECT_EQ(32u, std::string(digest).size());
}

// A host may pass back texts the library returned; each call behaves as if the host had
// copied the text first, even when the call moves the storage the text lies in. The
// sanitizer build sees any read of released storage.
TEST(TextExportsTest, TextsFromTheSameBufferCanBePassedBack) {
  ScopedBuffer id;
  host.buffer_write_data(id, std::string(63, 'x').c_str());  // capacity 64, full
  EXPECT_EQ(1, host.buffer_write_data(id, host.buffer_tostring(id)));
  EXPECT_EQ(std::string(126, 'x'), Contents(id));
  EXPECT_EQ(1, host.buffer_write_string(id, host.buffer_tostring(id)));
  EXPECT_EQ(std::string(252, 'x') + '\0', Contents(id));

  ScopedBuffer empty;
  host.buffer_setlength(empty, 0);  // a block holding only the terminator
  EXPECT_EQ(1, host.buffer_write_string(empty, host.buffer_tostring(empty)));
  EXPECT_EQ(Bytes("00"), Contents(empty));

  ScopedBuffer hex;
  host.buffer_write_data(hex, "414243444546");
  EXPECT_EQ(1, host.buffer_write_hex(hex, host.buffer_tostring(hex)));
  EXPECT_EQ("414243444546ABCDEF", Contents(hex));
  host.buffer_setpos(hex, 2);  // decoding over its own text, ahead of where it reads
  EXPECT_EQ(1, host.buffer_write_hex(hex, host.buffer_tostring(hex)));
  EXPECT_EQ(std::string("41ABCDEF\xab\xcd\xef") + "6ABCDEF", Contents(hex));
}

TEST(TextExportsTest, ResultTextsCanBePassedBack) {
  ScopedBuffer id;
  host.buffer_write_data(id, "hello");
  host.buffer_setpos(id, 0);
  EXPECT_EQ(1, host.buffer_write_data(id, host.buffer_read_data(id, 5)));
  EXPECT_EQ("hellohello", Contents(id));
  host.buffer_setpos(id, 0);
  EXPECT_EQ(1, host.buffer_write_hex(id, host.buffer_read_hex(id, 10)));
  EXPECT_EQ("hellohellohellohello", Contents(id));
}

}  // namespace
}  // namespace bufkit_test
