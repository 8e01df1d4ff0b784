/*
 * Checks the hex codec in both directions: decoding over all 256 character values, encoding
 * against one fixed string.
 */
#include "buffer/hex.h"

#include <gtest/gtest.h>

#include <string>

namespace bufkit {
namespace {

TEST(HexTest, DecodeMapsEveryCharacterToItsNibbleOrZero) {
  for (int c = 0; c < 256; ++c) {
    SCOPED_TRACE(c);
    const char text[2] = {static_cast<char>(c), '1'};
    // Every expected byte ends in 1, so the initial 0xAA cannot pass as a result: 'B' expects
    // 0xB1, 'g' 0x01.
    std::uint8_t byte = 0xAA;
    hex_decode(text, 1, &byte);
    int nibble = 0;
    if (c >= '0' && c <= '9') nibble = c - '0';
    if (c >= 'a' && c <= 'f') nibble = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') nibble = c - 'A' + 10;
    EXPECT_EQ(nibble * 16 + 1, byte);
  }
}

TEST(HexTest, EncodeWritesLowercaseHighNibbleFirst) {
  const std::uint8_t bytes[] = {0x00, 0x0f, 0xf0, 0xab, 0xff};
  char text[10];
  hex_encode(bytes, sizeof bytes, text);
  EXPECT_EQ("000ff0abff", std::string(text, 10));
}

}  // namespace
}  // namespace bufkit
