// Digests against the stored vectors, on every target: the same values OpenSSL gives on
// x86_64 (md5_oracle_test checks them there), so a 32-bit or Windows build is held to them
// without an OpenSSL of its own.
#include "support/md5_vectors.h"

#include <gtest/gtest.h>

#include <string>

#include "support/host.h"

namespace bufkit_test {
namespace {

// Every length from 0 to 1100, each fed in two parts of a buffer so the second starts with
// a partly filled block.
TEST(Md5VectorsTest, EveryLengthUpToSeventeenBlocks) {
  ScratchDir dir;
  WriteFile(dir.path("pattern"), PatternMessage(kChainedLengths - 1));
  ScopedBuffer id;
  ASSERT_EQ(1, host.buffer_readfromfile(id, dir.path("pattern").c_str()));
  std::string digests;
  for (std::size_t n = 0; n < kChainedLengths; ++n) {
    const double first = static_cast<double>(n / 3);
    host.md5_begin();
    host.md5_readbuffer_part(id, 0, first);
    host.md5_readbuffer_part(id, first, static_cast<double>(n) - first);
    host.md5_end();
    digests += host.md5_result();
  }
  host.md5_begin();
  host.md5_readstring(digests.c_str());
  host.md5_end();
  EXPECT_STREQ(kChainedDigest, host.md5_result());
}

// Pieces of 1, 63, 64, 65, 4095 and 4097 bytes in turn, so every feed meets every fill.
constexpr std::size_t kPieces[] = {1, 63, 64, 65, 4095, 4097};

TEST(Md5VectorsTest, LongMessagesThroughEveryFeed) {
  ScratchDir dir;
  const std::string million(kMillionLength, 'a');
  WriteFile(dir.path("million"), million);
  host.md5_begin();
  EXPECT_EQ(1, host.md5_readfile(dir.path("million").c_str()));
  host.md5_end();
  EXPECT_STREQ(kMillionADigest, host.md5_result());

  host.md5_begin();
  for (std::size_t at = 0, k = 0; at < million.size(); at += kPieces[k++ % 6]) {
    host.md5_readstring(million.substr(at, kPieces[k % 6]).c_str());
  }
  host.md5_end();
  EXPECT_STREQ(kMillionADigest, host.md5_result());

  const std::string pattern = PatternMessage(kLongPatternLength);  // holds zero bytes
  WriteFile(dir.path("pattern"), pattern);
  host.md5_begin();
  EXPECT_EQ(1, host.md5_readfile(dir.path("pattern").c_str()));
  host.md5_end();
  EXPECT_STREQ(kLongPatternDigest, host.md5_result());

  ScopedBuffer id;
  ASSERT_EQ(1, host.buffer_readfromfile(id, dir.path("pattern").c_str()));
  host.md5_begin();
  EXPECT_EQ(1, host.md5_readbuffer(id));
  host.md5_end();
  EXPECT_STREQ(kLongPatternDigest, host.md5_result());

  host.md5_begin();
  for (std::size_t at = 0, k = 0; at < pattern.size(); at += kPieces[k++ % 6]) {
    host.md5_readbuffer_part(id, static_cast<double>(at), static_cast<double>(kPieces[k % 6]));
  }
  host.md5_end();
  EXPECT_STREQ(kLongPatternDigest, host.md5_result());
}

TEST(Md5VectorsTest, FinishedStateMovesOnAsStored) {
  host.md5_begin();
  host.md5_readstring("abc");
  host.md5_end();
  host.md5_end();
  EXPECT_STREQ(kAbcEndedTwice, host.md5_result());

  host.md5_begin();
  host.md5_readstring("abc");
  host.md5_end();
  host.md5_readstring("x");
  host.md5_end();
  EXPECT_STREQ(kAbcEndedThenXEnded, host.md5_result());
}

}  // namespace
}  // namespace bufkit_test
