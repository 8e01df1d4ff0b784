#include "buffer/hex.h"

#include <array>
#include <cstring>

namespace bufkit {

namespace {

// Both directions go through tables, so no character costs a branch: one lookup gives the
// two digits of a byte, and one per character gives its nibble.
constexpr std::array<char, 512> kDigitPairs = [] {
  constexpr char kDigits[] = "0123456789abcdef";
  std::array<char, 512> pairs{};
  for (std::size_t b = 0; b < 256; ++b) {
    pairs[2 * b] = kDigits[b >> 4];
    pairs[2 * b + 1] = kDigits[b & 15];
  }
  return pairs;
}();

constexpr std::array<std::uint8_t, 256> kNibbles = [] {
  std::array<std::uint8_t, 256> nibbles{};
  for (std::uint8_t c = 0; c < 10; ++c) nibbles['0' + c] = c;
  for (std::uint8_t c = 0; c < 6; ++c) {
    nibbles['a' + c] = static_cast<std::uint8_t>(10 + c);
    nibbles['A' + c] = static_cast<std::uint8_t>(10 + c);
  }
  return nibbles;
}();

}  // namespace

void hex_encode(const std::uint8_t* bytes, std::size_t count, char* text) noexcept {
  for (std::size_t i = 0; i < count; ++i) {
    std::memcpy(text + 2 * i, &kDigitPairs[2 * std::size_t{bytes[i]}], 2);
  }
}

void hex_decode(const char* text, std::size_t count, std::uint8_t* bytes) noexcept {
  const auto* characters = reinterpret_cast<const unsigned char*>(text);
  for (std::size_t i = 0; i < count; ++i) {
    bytes[i] = static_cast<std::uint8_t>((kNibbles[characters[2 * i]] << 4) |
                                         kNibbles[characters[2 * i + 1]]);
  }
}

}  // namespace bufkit
