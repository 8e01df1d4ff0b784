// The portable hex coder: tables, with no branch per character.
#include <array>
#include <cstring>
#include <string_view>

#include "kernels/hex_kernels.h"
#include "platform/little_endian.h"

namespace bufkit {

namespace {

// Encoding looks up the two digits of a byte at once, and decoding looks up a whole pair of
// characters, read as one little-endian 16-bit number, in a 64 KiB table of bytes.
// Encoding writes the first sixteen; decoding accepts all of them.
constexpr char kHexDigits[] = "0123456789abcdefABCDEF";

constexpr std::array<std::uint16_t, 256> kDigitPairs = [] {
  std::array<std::uint16_t, 256> pairs{};
  for (std::size_t b = 0; b < 256; ++b) {
    const auto high = static_cast<std::uint8_t>(kHexDigits[b >> 4]);
    const auto low = static_cast<std::uint8_t>(kHexDigits[b & 15]);
    pairs[b] = static_cast<std::uint16_t>(high | low << 8);  // high digit first in memory
  }
  return pairs;
}();

constexpr std::uint8_t nibble_of(std::size_t c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
  return 0;
}

// Only pairs with at least one digit decode to anything but zero, so only those are filled.
constexpr std::array<std::uint8_t, 65536> kBytesOfPairs = [] {
  std::array<std::uint8_t, 65536> bytes{};
  for (const char digit : std::string_view(kHexDigits)) {
    const auto d = static_cast<std::size_t>(static_cast<unsigned char>(digit));
    for (std::size_t other = 0; other < 256; ++other) {
      bytes[d | other << 8] = static_cast<std::uint8_t>(nibble_of(d) << 4 | nibble_of(other));
      bytes[other | d << 8] = static_cast<std::uint8_t>(nibble_of(other) << 4 | nibble_of(d));
    }
  }
  return bytes;
}();

// Groups of four bytes are assembled in a register and stored at once; written this way
// the loops also stay clear of compilers' attempts to vectorise the lookups, which emulate
// gathers and run several times slower.
void encode_four(const std::uint8_t* bytes, char* text) {
  const std::uint64_t digits =
      std::uint64_t{kDigitPairs[bytes[0]]} | std::uint64_t{kDigitPairs[bytes[1]]} << 16 |
      std::uint64_t{kDigitPairs[bytes[2]]} << 32 | std::uint64_t{kDigitPairs[bytes[3]]} << 48;
  store_u64le(reinterpret_cast<std::uint8_t*>(text), digits);
}

void decode_four(const char* text, std::uint8_t* bytes) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(text);
  const std::uint32_t four = std::uint32_t{kBytesOfPairs[load_u16le(p)]} |
                             std::uint32_t{kBytesOfPairs[load_u16le(p + 2)]} << 8 |
                             std::uint32_t{kBytesOfPairs[load_u16le(p + 4)]} << 16 |
                             std::uint32_t{kBytesOfPairs[load_u16le(p + 6)]} << 24;
  store_u32le(bytes, four);
}

// Characters looked through for the terminator before they are decoded: few enough to stay
// in the nearest cache for the decode that follows, many enough that each stretch costs one
// search and one kernel call. Even, so that no pair of characters is split between two.
constexpr std::size_t kStretch = 4096;

}  // namespace

hex_scan hex_decode_to_end_by_stretches(void (*decode)(const char*, std::size_t, std::uint8_t*,
                                                       hex_stores),
                                        const char* text, std::size_t room, std::uint8_t* bytes,
                                        hex_stores stores) noexcept {
  // The text has no more than 2 * room + 1 characters exactly when its terminator is among
  // the first 2 * room + 2; memchr stops at the first zero it meets, so it reads no further.
  const std::size_t window = 2 * room + 2;
  for (std::size_t at = 0; at < window; at += kStretch) {
    const std::size_t stretch = window - at < kStretch ? window - at : kStretch;
    const void* terminator = std::memchr(text + at, 0, stretch);
    const std::size_t characters =
        terminator != nullptr
            ? static_cast<std::size_t>(static_cast<const char*>(terminator) - (text + at))
            : stretch;
    std::size_t pairs = characters / 2;
    if (at / 2 + pairs > room) pairs = room - at / 2;  // the last stretch reaches one pair past
    decode(text + at, pairs, bytes + at / 2, stores);
    if (terminator != nullptr) return {at / 2 + pairs, true};
  }
  return {room, false};
}

#if BUFKIT_HEX_X86
std::size_t units_to_alignment(const void* p, std::size_t unit, std::size_t alignment) noexcept {
  const std::size_t misalignment = reinterpret_cast<std::uintptr_t>(p) & (alignment - 1);
  return misalignment == 0 ? 0 : (alignment - misalignment) / unit;
}
#endif

void hex_encode_table(const std::uint8_t* bytes, std::size_t count, char* text,
                      hex_stores) noexcept {
  std::size_t i = 0;
  for (; i + 4 <= count; i += 4) encode_four(bytes + i, text + 2 * i);
  for (; i < count; ++i)
    store_u16le(reinterpret_cast<std::uint8_t*>(text + 2 * i), kDigitPairs[bytes[i]]);
}

void hex_decode_table(const char* text, std::size_t count, std::uint8_t* bytes,
                      hex_stores) noexcept {
  const auto* characters = reinterpret_cast<const std::uint8_t*>(text);
  std::size_t i = 0;
  for (; i + 4 <= count; i += 4) decode_four(text + 2 * i, bytes + i);
  for (; i < count; ++i) bytes[i] = kBytesOfPairs[load_u16le(characters + 2 * i)];
}

hex_scan hex_decode_to_end_table(const char* text, std::size_t room, std::uint8_t* bytes,
                                 hex_stores stores) noexcept {
  // The C library's memchr looks through many characters at once where this coder looks up
  // two: a test of each word of eight as it went was measured 1.14 to 1.22 times slower at
  // 64 KiB, and no faster at 64 MiB.
  return hex_decode_to_end_by_stretches(hex_decode_table, text, room, bytes, stores);
}

}  // namespace bufkit
