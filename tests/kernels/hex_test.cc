/*
 * Checks hex_encode and hex_decode against expectations worked out one nibble at a time, over
 * lengths from a single byte (or none, for encoding) to several blocks.
 */
#include "kernels/hex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bufkit {
namespace {

// A character that is no hex digit counts as 0, so decoding has no error result to check.
int NibbleOf(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

// Texts long enough for every path of the decoder (wide blocks, groups, single pairs), with
// each character both first and second in its pair.
TEST(HexTest, DecodeMapsEveryCharacterToItsNibbleOrZero) {
  for (int c = 0; c < 256; ++c) {
    SCOPED_TRACE(c);
    for (std::size_t count : {1, 3, 4, 8, 16, 21}) {
      std::string text;
      for (std::size_t i = 0; i < count; ++i) {
        // For c = 'A' the text runs "A7eAA7...", which decodes to 0xa7, 0xea, 0xa7.
        text += i % 2 == 0 ? std::string{static_cast<char>(c), '7'}
                           : std::string{'e', static_cast<char>(c)};
      }
      // No expected byte is 0xAA, as each has a low nibble of 7 or a high nibble of e, so a byte
      // left unwritten fails.
      std::vector<std::uint8_t> bytes(count, 0xAA);
      hex_decode(text.data(), count, bytes.data());
      for (std::size_t i = 0; i < count; ++i) {
        const int expected = i % 2 == 0 ? NibbleOf(c) * 16 + 7 : 0xe0 + NibbleOf(c);
        ASSERT_EQ(expected, bytes[i]) << "byte " << i << " of " << count;
      }
    }
  }
}

TEST(HexTest, EncodeWritesLowercaseHighNibbleFirst) {
  for (std::size_t count : {0, 1, 5, 16, 37, 256}) {
    SCOPED_TRACE(count);
    std::vector<std::uint8_t> bytes(count);
    std::string expected;
    for (std::size_t i = 0; i < count; ++i) {
      // Since 37 is odd, the 256-byte case holds each byte value exactly once.
      bytes[i] = static_cast<std::uint8_t>(i * 37 + 11);
      expected += "0123456789abcdef"[bytes[i] >> 4];
      expected += "0123456789abcdef"[bytes[i] & 15];
    }
    std::string text(2 * count, '?');
    hex_encode(bytes.data(), count, text.data());
    EXPECT_EQ(expected, text);
  }
}

}  // namespace
}  // namespace bufkit
