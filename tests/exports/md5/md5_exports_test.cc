#include <gtest/gtest.h>

#include <string>

#include "support/host.h"

namespace bufkit_test {
namespace {

std::string DigestOfString(const std::string& message) {
  host.md5_begin();
  host.md5_readstring(message.c_str());
  host.md5_end();
  return host.md5_result();
}

// The test suite of RFC 1321, section A.5.
TEST(Md5ExportsTest, ReproducesTheRfcTestSuite) {
  struct Case {
    const char* message;
    const char* digest;
  };
  const Case cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"1234567890123456789012345678901234567890123456789012345678901234567890123456789"
       "0",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(c.digest, DigestOfString(c.message));
  }
}

// Lengths around the padding boundary: 55 bytes close in one block, 56 need two.
// Digests from: printf '%*s' N '' | tr ' ' a | md5sum
TEST(Md5ExportsTest, MessagesAroundTheBlockBoundary) {
  struct Case {
    std::size_t length;
    const char* digest;
  };
  const Case cases[] = {
      {55, "ef1772b6dff9a122358552954ad0df65"}, {56, "3b0c8ac703f828b04c6c197006d17218"},
      {63, "b06521f39153d618550606be297466d5"}, {64, "014842d480b571495a4a0363793f7367"},
      {65, "c743a45e0d2e6a95cb859adae0248435"}, {128, "e510683b3f5ffe4093d021808bc6ff70"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    EXPECT_EQ(c.digest, DigestOfString(std::string(c.length, 'a')));
  }
}

TEST(Md5ExportsTest, ResultBeforeAnyBeginIsThirtyTwoZeros) {
  reload_host();
  EXPECT_STREQ("00000000000000000000000000000000", host.md5_result());
}

// Before md5_end the result is the chaining value, which only whole 64-byte blocks move:
// right after md5_begin it is MD5's initial value (RFC 1321, section 3.3).
TEST(Md5ExportsTest, ResultBeforeEndIsTheChainingValueOfTheWholeBlocks) {
  host.md5_begin();
  EXPECT_STREQ("0123456789abcdeffedcba9876543210", host.md5_result());
  host.md5_readstring(std::string(63, 'a').c_str());
  EXPECT_STREQ("0123456789abcdeffedcba9876543210", host.md5_result());
  host.md5_readstring("a");
  EXPECT_STRNE("0123456789abcdeffedcba9876543210", host.md5_result());
}

// Finishing again pads and compresses again from the same counts, so it moves the state on
// the same way each time (md5_oracle_test pins the exact values).
TEST(Md5ExportsTest, EndingTwiceMovesTheStateOnRepeatably) {
  host.md5_begin();
  host.md5_readstring("abc");
  host.md5_end();
  const std::string once = host.md5_result();
  EXPECT_EQ("900150983cd24fb0d6963f7d28e17f72", once);
  EXPECT_EQ(once, std::string(host.md5_result()));  // fetching changes nothing
  host.md5_end();
  const std::string twice = host.md5_result();
  EXPECT_NE(once, twice);
  host.md5_begin();
  host.md5_readstring("abc");
  host.md5_end();
  host.md5_end();
  EXPECT_EQ(twice, std::string(host.md5_result()));  // same steps, same state
}

TEST(Md5ExportsTest, BuffersAreHashedWholeWhateverTheirStateAndLeftUnchanged) {
  ScopedBuffer id;
  host.buffer_write_data(id, "abc");
  host.buffer_read_int32(id);  // position at the end, error code 1
  host.md5_begin();
  EXPECT_EQ(1, host.md5_readbuffer(id));
  host.md5_end();
  EXPECT_STREQ("900150983cd24fb0d6963f7d28e17f72", host.md5_result());
  EXPECT_EQ((BufferState{3, 3, 1}), StateOf(id));
  EXPECT_EQ("abc", Contents(id));
}

TEST(Md5ExportsTest, BufferPartsAreClampedToTheContent) {
  ScopedBuffer id;
  host.buffer_write_data(id, "xxabc");
  struct Case {
    double pos, len;
    const char* hashed;
  };
  const Case cases[] = {{2, 100, "abc"}, {9, 1, ""}, {0, 2, "xx"}, {-4, 1e12, "xxabc"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hashed);
    host.md5_begin();
    EXPECT_EQ(1, host.md5_readbuffer_part(id, c.pos, c.len));
    host.md5_end();
    EXPECT_EQ(DigestOfString(c.hashed), std::string(host.md5_result()));
  }
}

TEST(Md5ExportsTest, EmptyBufferFeedsNothing) {
  ScopedBuffer id;
  host.md5_begin();
  EXPECT_EQ(1, host.md5_readbuffer(id));
  host.md5_end();
  EXPECT_STREQ("d41d8cd98f00b204e9800998ecf8427e", host.md5_result());
}

TEST(Md5ExportsTest, FileDigestEqualsTheDigestOfItsBytes) {
  ScratchDir dir;
  std::string bytes;
  for (int i = 0; i < 200000; ++i) bytes.push_back(static_cast<char>(i * 7 + i / 256));
  WriteFile(dir.path("f"), bytes);
  ScopedBuffer id;
  ASSERT_EQ(1, host.buffer_readfromfile(id, dir.path("f").c_str()));
  host.md5_begin();
  host.md5_readbuffer(id);
  host.md5_end();
  const std::string from_buffer = host.md5_result();
  host.md5_begin();
  EXPECT_EQ(1, host.md5_readfile(dir.path("f").c_str()));
  host.md5_end();
  EXPECT_EQ(from_buffer, std::string(host.md5_result()));
}

TEST(Md5ExportsTest, FilesThatCannotBeReadAnswerZero) {
  ScratchDir dir;
  WriteFile(dir.path("empty"), "");
  host.md5_begin();
  host.md5_readstring("ab");
  EXPECT_EQ(0, host.md5_readfile(dir.path("missing").c_str()));  // nothing fed
  EXPECT_EQ(1, host.md5_readfile(dir.path("empty").c_str()));
#if !defined(_WIN32)
  EXPECT_EQ(0, host.md5_readfile(dir.root().c_str()));  // opens, then fails to read
#endif
  host.md5_readstring("c");
  host.md5_end();
  EXPECT_STREQ("900150983cd24fb0d6963f7d28e17f72", host.md5_result());
}

TEST(Md5ExportsTest, ResultTextIsReplacedByTheNextResult) {
  ScopedBuffer id;
  host.buffer_write_data(id, "ab");
  host.buffer_setpos(id, 0);
  const std::string hex = host.buffer_read_hex(id, 2);
  EXPECT_EQ("6162", hex);
  const char* digest = host.md5_result();
  EXPECT_EQ(32u, std::string(digest).size());
  EXPECT_STREQ("ab", host.buffer_tostring(id));          // a buffer's own text is unaffected
  EXPECT_EQ(1, host.md5_readstring(host.md5_result()));  // results may be fed back in
}

}  // namespace
}  // namespace bufkit_test
