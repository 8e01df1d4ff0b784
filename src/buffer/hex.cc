#include "buffer/hex.h"

#include <array>
#include <string_view>

#include "buffer/little_endian.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace bufkit {

namespace {

// Both directions go through tables, with no branch per character: encoding looks up the
// two digits of a byte at once, and decoding looks up a whole pair of characters, read as
// one little-endian 16-bit number, in a 64 KiB table of bytes.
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

#if defined(__SSE2__)
// Sixteen bytes at a time, in plain SSE2 (every x86-64 processor has it, and the 32-bit
// build requires it): split into nibbles, interleave high before low, and turn each nibble
// n into '0' + n, plus 39 more when n > 9, which lands 10..15 on 'a'..'f'.
std::size_t encode_vector(const std::uint8_t* bytes, std::size_t count, char* text) {
  const __m128i low_nibbles = _mm_set1_epi8(0x0F);
  const __m128i nine = _mm_set1_epi8(9);
  const __m128i zero_digit = _mm_set1_epi8('0');
  const __m128i letter_gap = _mm_set1_epi8('a' - '0' - 10);
  auto to_digits = [&](__m128i nibbles) {
    const __m128i letters = _mm_and_si128(_mm_cmpgt_epi8(nibbles, nine), letter_gap);
    return _mm_add_epi8(_mm_add_epi8(nibbles, zero_digit), letters);
  };
  std::size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
    const __m128i high = _mm_and_si128(_mm_srli_epi16(in, 4), low_nibbles);
    const __m128i low = _mm_and_si128(in, low_nibbles);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(text + 2 * i),
                     to_digits(_mm_unpacklo_epi8(high, low)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(text + 2 * i + 16),
                     to_digits(_mm_unpackhi_epi8(high, low)));
  }
  return i;
}

// Thirty-two characters at a time into sixteen bytes. Each character gets its nibble by range
// tests (digits, then letters of either case by folding to lowercase), 0 outside both;
// then each pair (high, low) is joined as high << 4 | low and the pairs are packed.
std::size_t decode_vector(const char* text, std::size_t count, std::uint8_t* bytes) {
  // Signed compares: an offset maps each range onto the bottom of the signed byte range.
  const __m128i digit_bias = _mm_set1_epi8(static_cast<char>(-128 - '0'));
  const __m128i letter_bias = _mm_set1_epi8(static_cast<char>(-128 - 'a'));
  const __m128i digit_limit = _mm_set1_epi8(static_cast<char>(-128 + 10));
  const __m128i letter_limit = _mm_set1_epi8(static_cast<char>(-128 + 6));
  const __m128i lowercase_bit = _mm_set1_epi8(0x20);
  const __m128i bottom = _mm_set1_epi8(static_cast<char>(-128));
  const __m128i ten = _mm_set1_epi8(10);
  const __m128i low_byte = _mm_set1_epi16(0x00FF);
  auto join_pairs = [&](const char* sixteen) {
    const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sixteen));
    const __m128i digit = _mm_add_epi8(in, digit_bias);
    const __m128i is_digit = _mm_cmplt_epi8(digit, digit_limit);
    const __m128i letter = _mm_add_epi8(_mm_or_si128(in, lowercase_bit), letter_bias);
    const __m128i is_letter = _mm_cmplt_epi8(letter, letter_limit);
    const __m128i nibbles =
        _mm_or_si128(_mm_and_si128(is_digit, _mm_sub_epi8(digit, bottom)),
                     _mm_and_si128(is_letter, _mm_add_epi8(_mm_sub_epi8(letter, bottom), ten)));
    const __m128i high = _mm_and_si128(nibbles, low_byte);  // first character of each pair
    const __m128i low = _mm_srli_epi16(nibbles, 8);
    return _mm_or_si128(_mm_slli_epi16(high, 4), low);  // one byte in each 16-bit lane
  };
  std::size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m128i first = join_pairs(text + 2 * i);
    const __m128i second = join_pairs(text + 2 * i + 16);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + i), _mm_packus_epi16(first, second));
  }
  return i;
}
#else
std::size_t encode_vector(const std::uint8_t*, std::size_t, char*) { return 0; }
std::size_t decode_vector(const char*, std::size_t, std::uint8_t*) { return 0; }
#endif

}  // namespace

void hex_encode(const std::uint8_t* bytes, std::size_t count, char* text) noexcept {
  std::size_t i = encode_vector(bytes, count, text);
  for (; i + 4 <= count; i += 4) encode_four(bytes + i, text + 2 * i);
  for (; i < count; ++i)
    store_u16le(reinterpret_cast<std::uint8_t*>(text + 2 * i), kDigitPairs[bytes[i]]);
}

void hex_decode(const char* text, std::size_t count, std::uint8_t* bytes) noexcept {
  const auto* characters = reinterpret_cast<const std::uint8_t*>(text);
  std::size_t i = decode_vector(text, count, bytes);
  for (; i + 4 <= count; i += 4) decode_four(text + 2 * i, bytes + i);
  for (; i < count; ++i) bytes[i] = kBytesOfPairs[load_u16le(characters + 2 * i)];
}

}  // namespace bufkit
