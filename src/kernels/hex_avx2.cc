// The AVX2 hex coder: thirty-two bytes a step. This file alone is compiled for AVX2, and
// its code runs only where this_cpu() reports AVX2. So that no AVX2 code can be linked in
// for another file's use, it defines nothing inline outside its anonymous namespace and
// calls the other coders only through their out-of-line entry points.
#include "kernels/hex_steps_to_end.h"

#if BUFKIT_HEX_X86
#include <immintrin.h>

namespace bufkit {

namespace {

template <bool kStream>
void store(void* p, __m256i v) {
  if constexpr (kStream) {
    _mm256_stream_si256(static_cast<__m256i*>(p), v);
  } else {
    _mm256_storeu_si256(static_cast<__m256i*>(p), v);
  }
}

// Each nibble is looked up among the sixteen digits (vpshufb indexes within each 128-bit
// half, so the digits are there twice). The input's 8-byte quarters are first put in the
// order 0 2 1 3, so that the in-half interleaves of high and low digits come out in order.
template <bool kStream>
std::size_t encode_run(const std::uint8_t* bytes, std::size_t count, char* text) {
  const __m256i digits = _mm256_setr_epi8('0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a',
                                          'b', 'c', 'd', 'e', 'f', '0', '1', '2', '3', '4', '5',
                                          '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 'f');
  const __m256i low_nibbles = _mm256_set1_epi8(0x0F);
  std::size_t i = 0;
  for (; i + 32 <= count; i += 32) {
    const __m256i in = _mm256_permute4x64_epi64(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i)), 0xD8);
    const __m256i high = _mm256_shuffle_epi8(
        digits, _mm256_and_si256(_mm256_srli_epi16(in, 4), low_nibbles));
    const __m256i low = _mm256_shuffle_epi8(digits, _mm256_and_si256(in, low_nibbles));
    store<kStream>(text + 2 * i, _mm256_unpacklo_epi8(high, low));
    store<kStream>(text + 2 * i + 32, _mm256_unpackhi_epi8(high, low));
  }
  return i;
}

// The same for a last sixteen bytes, in 128-bit registers.
void encode_16(const std::uint8_t* bytes, char* text) {
  const __m128i digits = _mm_setr_epi8('0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b',
                                       'c', 'd', 'e', 'f');
  const __m128i low_nibbles = _mm_set1_epi8(0x0F);
  const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  const __m128i high = _mm_shuffle_epi8(digits, _mm_and_si128(_mm_srli_epi16(in, 4), low_nibbles));
  const __m128i low = _mm_shuffle_epi8(digits, _mm_and_si128(in, low_nibbles));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(text), _mm_unpacklo_epi8(high, low));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(text + 16), _mm_unpackhi_epi8(high, low));
}

// Sixty-four characters into thirty-two bytes. A character's nibble is c - '0' when that is
// at most 9, (c | 0x20) - 'a' + 10 when that lowercase offset is at most 5, and 0 otherwise,
// the same rule as the table coder's. Each offset is added with unsigned saturation to a
// bias that sets the top bit exactly when it is out of range, and vpshufb, which gives 0
// for an index with the top bit set, maps the biased offset to its nibble. vpmaddubsw then
// joins each pair as 16 * high + low, and the pack, which works within 128-bit halves, is
// put back in order by one permute.
__m256i join_pairs(const char* thirty_two) {
  const __m256i zero_digit = _mm256_set1_epi8('0');
  const __m256i digit_bias = _mm256_set1_epi8(0x80 - 10);  // offsets 0..9: index 6..15
  const __m256i lowercase_bit = _mm256_set1_epi8(0x20);
  const __m256i letter_a = _mm256_set1_epi8('a');
  const __m256i letter_bias = _mm256_set1_epi8(0x80 - 6);  // offsets 0..5: index 10..15
  const __m256i digit_values = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9,
                                                0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9);
  const __m256i letter_values =
      _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 11, 12, 13, 14, 15, 0, 0, 0, 0, 0, 0, 0,
                       0, 0, 0, 10, 11, 12, 13, 14, 15);
  const __m256i high_then_low = _mm256_set1_epi16(0x0110);  // bytes 16, 1: 16 * first + second
  const __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(thirty_two));
  const __m256i digit = _mm256_adds_epu8(_mm256_sub_epi8(in, zero_digit), digit_bias);
  const __m256i letter = _mm256_adds_epu8(
      _mm256_sub_epi8(_mm256_or_si256(in, lowercase_bit), letter_a), letter_bias);
  const __m256i nibbles = _mm256_or_si256(_mm256_shuffle_epi8(digit_values, digit),
                                          _mm256_shuffle_epi8(letter_values, letter));
  return _mm256_maddubs_epi16(nibbles, high_then_low);  // one byte in each 16-bit lane
}

// Sixty-four characters into thirty-two bytes.
template <bool kStream>
void decode_32(const char* sixty_four, std::uint8_t* bytes) {
  const __m256i first = join_pairs(sixty_four);
  const __m256i second = join_pairs(sixty_four + 32);
  store<kStream>(bytes, _mm256_permute4x64_epi64(_mm256_packus_epi16(first, second), 0xD8));
}

template <bool kStream>
std::size_t decode_run(const char* text, std::size_t count, std::uint8_t* bytes) {
  std::size_t i = 0;
  for (; i + 32 <= count; i += 32) decode_32<kStream>(text + 2 * i, bytes + i);
  return i;
}

// The step of the decode up to the terminator (hex_steps_to_end.h).
struct decode_step {
  static constexpr std::size_t bytes = 32;
  static constexpr std::size_t block = 32;
  static constexpr bool streams = true;
  BUFKIT_READS_PAST_TERMINATOR static bool zero_in(const char* aligned, std::size_t skip) {
    const __m256i v = _mm256_load_si256(reinterpret_cast<const __m256i*>(aligned));
    const auto zeros =
        static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_setzero_si256())));
    return zeros >> skip != 0;
  }
  template <bool kStream>
  static void decode(const char* characters, std::uint8_t* result) {
    decode_32<kStream>(characters, result);
  }
  static void fence() { _mm_sfence(); }
};

// The same for a last thirty-two characters.
void decode_16(const char* text, std::uint8_t* bytes) {
  const __m256i pairs = join_pairs(text);
  const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(pairs, pairs), 0xD8);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes), _mm256_castsi256_si128(packed));
}

}  // namespace

void hex_encode_avx2(const std::uint8_t* bytes, std::size_t count, char* text,
                     hex_stores stores) noexcept {
  std::size_t i = 0;
  // Two characters a byte: only a text at an even address can be brought to alignment.
  if (stores == hex_stores::streaming && reinterpret_cast<std::uintptr_t>(text) % 2 == 0) {
    i = units_to_alignment(text, 2, 64);  // each streamed cache line is written whole
    if (i > count) i = count;
    hex_encode_table(bytes, i, text, hex_stores::cached);
    i += encode_run<true>(bytes + i, count - i, text + 2 * i);
    _mm_sfence();  // streamed stores are ordered before whatever the caller does next
  } else {
    i = encode_run<false>(bytes, count, text);
  }
  if (count - i >= 16) {
    encode_16(bytes + i, text + 2 * i);
    i += 16;
  }
  if (i < count) hex_encode_table(bytes + i, count - i, text + 2 * i, hex_stores::cached);
}

void hex_decode_avx2(const char* text, std::size_t count, std::uint8_t* bytes,
                     hex_stores stores) noexcept {
  std::size_t i = 0;
  if (stores == hex_stores::streaming) {
    i = units_to_alignment(bytes, 1, 64);
    if (i > count) i = count;
    hex_decode_table(text, i, bytes, hex_stores::cached);
    i += decode_run<true>(text + 2 * i, count - i, bytes + i);
    _mm_sfence();
  } else {
    i = decode_run<false>(text, count, bytes);
  }
  if (count - i >= 16) {
    decode_16(text + 2 * i, bytes + i);
    i += 16;
  }
  if (i < count) hex_decode_table(text + 2 * i, count - i, bytes + i, hex_stores::cached);
}

hex_scan hex_decode_to_end_avx2(const char* text, std::size_t room, std::uint8_t* bytes,
                                hex_stores stores) noexcept {
  return decode_to_end_in_steps<decode_step>(text, room, bytes, stores);
}

}  // namespace bufkit

#endif
