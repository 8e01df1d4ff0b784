// The SSE2 hex coder: sixteen bytes a step, in instructions every x86-64 processor has and
// the 32-bit build requires.
#include "kernels/hex_steps_to_end.h"

#if BUFKIT_HEX_X86
#include <emmintrin.h>

namespace bufkit {

namespace {

template <bool kStream>
void store(char* p, __m128i v) {
  if constexpr (kStream) {
    _mm_stream_si128(reinterpret_cast<__m128i*>(p), v);
  } else {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
  }
}

// Split into nibbles, interleave high before low, and turn each nibble n into '0' + n,
// plus 39 more when n > 9, which lands 10..15 on 'a'..'f'.
template <bool kStream>
std::size_t encode_run(const std::uint8_t* bytes, std::size_t count, char* text) {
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
    store<kStream>(text + 2 * i, to_digits(_mm_unpacklo_epi8(high, low)));
    store<kStream>(text + 2 * i + 16, to_digits(_mm_unpackhi_epi8(high, low)));
  }
  return i;
}

// Sixteen characters into eight bytes, one in each 16-bit lane. Each character gets its
// nibble by range tests (digits, then letters of either case by folding to lowercase), 0
// outside both; then each pair (high, low) is joined as high << 4 | low.
__m128i join_pairs(const char* sixteen) {
  // Signed compares: an offset maps each range onto the bottom of the signed byte range.
  const __m128i digit_bias = _mm_set1_epi8(static_cast<char>(-128 - '0'));
  const __m128i letter_bias = _mm_set1_epi8(static_cast<char>(-128 - 'a'));
  const __m128i digit_limit = _mm_set1_epi8(static_cast<char>(-128 + 10));
  const __m128i letter_limit = _mm_set1_epi8(static_cast<char>(-128 + 6));
  const __m128i lowercase_bit = _mm_set1_epi8(0x20);
  const __m128i bottom = _mm_set1_epi8(static_cast<char>(-128));
  const __m128i ten = _mm_set1_epi8(10);
  const __m128i low_byte = _mm_set1_epi16(0x00FF);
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
  return _mm_or_si128(_mm_slli_epi16(high, 4), low);
}

// Thirty-two characters into sixteen bytes, the pairs of both halves packed.
template <bool kStream>
void decode_16(const char* thirty_two, std::uint8_t* bytes) {
  store<kStream>(reinterpret_cast<char*>(bytes),
                 _mm_packus_epi16(join_pairs(thirty_two), join_pairs(thirty_two + 16)));
}

template <bool kStream>
std::size_t decode_run(const char* text, std::size_t count, std::uint8_t* bytes) {
  std::size_t i = 0;
  for (; i + 16 <= count; i += 16) decode_16<kStream>(text + 2 * i, bytes + i);
  return i;
}

// The step of the decode up to the terminator (hex_steps_to_end.h).
struct decode_step {
  static constexpr std::size_t bytes = 16;
  static constexpr std::size_t block = 16;
  static constexpr bool streams = true;
  BUFKIT_READS_PAST_TERMINATOR static bool zero_in(const char* aligned, std::size_t skip) {
    const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(aligned));
    const auto zeros = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())));
    return zeros >> skip != 0;
  }
  template <bool kStream>
  static void decode(const char* characters, std::uint8_t* result) {
    decode_16<kStream>(characters, result);
  }
  static void fence() { _mm_sfence(); }
};

}  // namespace

void hex_encode_sse2(const std::uint8_t* bytes, std::size_t count, char* text,
                     hex_stores stores) noexcept {
  std::size_t i = 0;
  // Two characters a byte: only a text at an even address can be brought to alignment.
  if (stores == hex_stores::streaming && reinterpret_cast<std::uintptr_t>(text) % 2 == 0) {
    i = units_to_alignment(text, 2, 16);
    if (i > count) i = count;
    hex_encode_table(bytes, i, text, stores);
    i += encode_run<true>(bytes + i, count - i, text + 2 * i);
    _mm_sfence();  // streamed stores are ordered before whatever the caller does next
  } else {
    i = encode_run<false>(bytes, count, text);
  }
  hex_encode_table(bytes + i, count - i, text + 2 * i, stores);
}

void hex_decode_sse2(const char* text, std::size_t count, std::uint8_t* bytes,
                     hex_stores stores) noexcept {
  std::size_t i = 0;
  if (stores == hex_stores::streaming) {
    i = units_to_alignment(bytes, 1, 16);
    if (i > count) i = count;
    hex_decode_table(text, i, bytes, stores);
    i += decode_run<true>(text + 2 * i, count - i, bytes + i);
    _mm_sfence();
  } else {
    i = decode_run<false>(text, count, bytes);
  }
  hex_decode_table(text + 2 * i, count - i, bytes + i, stores);
}

hex_scan hex_decode_to_end_sse2(const char* text, std::size_t room, std::uint8_t* bytes,
                                hex_stores stores) noexcept {
  return decode_to_end_in_steps<decode_step>(text, room, bytes, stores);
}

}  // namespace bufkit

#endif
