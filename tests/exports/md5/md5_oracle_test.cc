// Digests checked against OpenSSL's MD5 as the oracle.
#define OPENSSL_SUPPRESS_DEPRECATED  // the low-level compression pins the state machine
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/md5.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "support/md5_vectors.h"
#include "support/host.h"

namespace bufkit_test {
namespace {

std::string OracleHex(const unsigned char* digest) {
  char text[33];
  for (int i = 0; i < 16; ++i) std::snprintf(text + 2 * i, 3, "%02x", digest[i]);
  return text;
}

std::string OracleDigest(const std::string& message) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  EVP_Digest(message.data(), message.size(), digest, &size, EVP_md5(), nullptr);
  return OracleHex(digest);
}

// Any message, split at random boundaries and fed through a random mix of strings, whole
// buffers, buffer parts and files, gives the digest of the whole.
TEST(Md5OracleTest, RandomSplitsAcrossEveryFeedGiveTheWholeDigest) {
  std::mt19937 random(20261222);
  ScratchDir dir;
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    std::string message(std::uniform_int_distribution<std::size_t>(0, 70000)(random), '\0');
    const bool with_zeros = round % 2 == 0;
    for (char& c : message) {
      c = static_cast<char>(std::uniform_int_distribution<int>(with_zeros ? 0 : 1, 255)(random));
    }
    host.md5_begin();
    std::size_t fed = 0;
    while (fed < message.size()) {
      const std::size_t piece = std::min(
          message.size() - fed, std::uniform_int_distribution<std::size_t>(0, 300)(random) *
                                    std::uniform_int_distribution<std::size_t>(1, 9)(random));
      const std::string bytes = message.substr(fed, piece);
      switch (std::uniform_int_distribution<int>(0, 3)(random)) {
        case 0:
          if (bytes.find('\0') == std::string::npos) {
            ASSERT_EQ(1, host.md5_readstring(bytes.c_str()));
            break;
          }
          [[fallthrough]];
        case 1: {
          ScopedBuffer id;
          Append(id, bytes);
          ASSERT_EQ(1, host.md5_readbuffer(id));
          break;
        }
        case 2: {
          ScopedBuffer id;
          Append(id, "pre" + bytes + "post");
          ASSERT_EQ(1, host.md5_readbuffer_part(id, 3, static_cast<double>(piece)));
          break;
        }
        default:
          WriteFile(dir.path("piece"), bytes);
          ASSERT_EQ(1, host.md5_readfile(dir.path("piece").c_str()));
      }
      fed += piece;
    }
    host.md5_end();
    EXPECT_EQ(OracleDigest(message), std::string(host.md5_result()));
  }
}

// The chaining value after one more compression of `block`, starting from a digest.
std::string CompressedAfter(const unsigned char* digest, const unsigned char* block) {
  MD5_CTX context;
  MD5_Init(&context);
  MD5_LONG* words[] = {&context.A, &context.B, &context.C, &context.D};
  for (int w = 0; w < 4; ++w) {
    *words[w] = static_cast<unsigned>(digest[4 * w] | digest[4 * w + 1] << 8 |
                                      digest[4 * w + 2] << 16 | digest[4 * w + 3] << 24);
  }
  MD5_Transform(&context, block);
  unsigned char state[16];
  for (int w = 0; w < 4; ++w) {
    for (int b = 0; b < 4; ++b) state[4 * w + b] = static_cast<unsigned char>(*words[w] >> (8 * b));
  }
  return OracleHex(state);
}

// Before md5_end the result is the chaining value: MD5's initial value compressed with each
// whole block fed so far.
TEST(Md5OracleTest, ResultBeforeEndIsTheStateAfterTheWholeBlocks) {
  const unsigned char initial[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef,
                                     0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10};
  unsigned char block[64];
  std::memset(block, 'a', sizeof block);
  host.md5_begin();
  host.md5_readstring(std::string(64 + 10, 'a').c_str());
  EXPECT_EQ(CompressedAfter(initial, block), std::string(host.md5_result()));
}

// After md5_end the counts stay and the block is zero: a second md5_end closes the same
// 3-byte message again from the finished state, and feeding "x" lands behind three zeros.
TEST(Md5OracleTest, FinishedStateBehavesAsItsStepsSay) {
  unsigned char abc_digest[16];
  MD5(reinterpret_cast<const unsigned char*>("abc"), 3, abc_digest);

  unsigned char closing[64] = {};
  closing[3] = 0x80;
  closing[56] = 3 * 8;
  host.md5_begin();
  host.md5_readstring("abc");
  host.md5_end();
  host.md5_end();
  EXPECT_EQ(CompressedAfter(abc_digest, closing), std::string(host.md5_result()));

  unsigned char fed_on[64] = {};
  fed_on[3] = 'x';
  fed_on[4] = 0x80;
  fed_on[56] = 4 * 8;
  host.md5_begin();
  host.md5_readstring("abc");
  host.md5_end();
  host.md5_readstring("x");
  host.md5_end();
  EXPECT_EQ(CompressedAfter(abc_digest, fed_on), std::string(host.md5_result()));
}

// The vectors every target is held to (md5_vectors_test) are OpenSSL's digests.
TEST(Md5OracleTest, StoredVectorsAreOpenSslDigests) {
  std::string digests;
  for (std::size_t n = 0; n < kChainedLengths; ++n) digests += OracleDigest(PatternMessage(n));
  EXPECT_EQ(kChainedDigest, OracleDigest(digests));
  EXPECT_EQ(kMillionADigest, OracleDigest(std::string(kMillionLength, 'a')));
  EXPECT_EQ(kLongPatternDigest, OracleDigest(PatternMessage(kLongPatternLength)));

  unsigned char abc_digest[16];
  MD5(reinterpret_cast<const unsigned char*>("abc"), 3, abc_digest);
  unsigned char closing[64] = {};
  closing[3] = 0x80;
  closing[56] = 3 * 8;
  EXPECT_EQ(kAbcEndedTwice, CompressedAfter(abc_digest, closing));
  unsigned char fed_on[64] = {};
  fed_on[3] = 'x';
  fed_on[4] = 0x80;
  fed_on[56] = 4 * 8;
  EXPECT_EQ(kAbcEndedThenXEnded, CompressedAfter(abc_digest, fed_on));
}

}  // namespace
}  // namespace bufkit_test
