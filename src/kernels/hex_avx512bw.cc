// The AVX-512 BW hex coder: the AVX2 coder's steps on sixty-four bytes at once, with masked
// loads and stores for heads and tails. Its encoder serves the VBMI coder too: the byte
// permutes that coder has measured no faster for encoding, which the stores bound. This file alone is compiled for AVX-512 BW, and its
// code runs only where this_cpu() reports it. So that no AVX-512 code can be linked in for
// another file's use, it defines nothing inline outside its anonymous namespace and calls
// nothing of the other files but units_to_alignment.
#include "kernels/hex_avx512_steps.h"

#if BUFKIT_HEX_X86

namespace bufkit {

namespace {

struct digits_of_64 {
  __m512i first, second;  // the characters of bytes 0-31, then 32-63
};

// Each nibble is looked up among the sixteen digits (vpshufb indexes within each 128-bit
// lane, so the digits are there four times). The source's 8-byte words are first put in
// the order 0 4 1 5 2 6 3 7, so that the in-lane interleaves of high and low digits give
// bytes 0-31 in the first register and 32-63 in the second.
digits_of_64 encode_64(__m512i in) {
  const __m512i digits = _mm512_set4_epi32(0x66656463, 0x62613938, 0x37363534, 0x33323130);
  const __m512i low_nibbles = _mm512_set1_epi8(0x0F);
  const __m512i ordered = _mm512_permutexvar_epi64(_mm512_set_epi64(7, 3, 6, 2, 5, 1, 4, 0), in);
  const __m512i high = _mm512_shuffle_epi8(
      digits, _mm512_and_si512(_mm512_srli_epi16(ordered, 4), low_nibbles));
  const __m512i low = _mm512_shuffle_epi8(digits, _mm512_and_si512(ordered, low_nibbles));
  return {_mm512_unpacklo_epi8(high, low), _mm512_unpackhi_epi8(high, low)};
}

template <bool kStream>
std::size_t encode_run(const std::uint8_t* bytes, std::size_t count, char* text) {
  std::size_t i = 0;
  for (; i + 64 <= count; i += 64) {
    const digits_of_64 digits = encode_64(_mm512_loadu_si512(bytes + i));
    store<kStream>(text + 2 * i, digits.first);
    store<kStream>(text + 2 * i + 64, digits.second);
  }
  return i;
}

// Sixteen bytes in 128-bit registers, where nothing need cross a lane.
struct digits_of_16 {
  __m128i first, second;  // the characters of bytes 0-7, then 8-15
};

digits_of_16 encode_16(__m128i in) {
  const __m128i digits = _mm_set_epi32(0x66656463, 0x62613938, 0x37363534, 0x33323130);
  const __m128i low_nibbles = _mm_set1_epi8(0x0F);
  const __m128i high = _mm_shuffle_epi8(digits, _mm_and_si128(_mm_srli_epi16(in, 4), low_nibbles));
  const __m128i low = _mm_shuffle_epi8(digits, _mm_and_si128(in, low_nibbles));
  return {_mm_unpacklo_epi8(high, low), _mm_unpackhi_epi8(high, low)};
}

// Fewer than 64 bytes: sixteen at a time, and the last few under masks.
void encode_part(const std::uint8_t* bytes, std::size_t count, char* text) {
  std::size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const digits_of_16 digits =
        encode_16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(text + 2 * i), digits.first);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(text + 2 * i + 16), digits.second);
  }
  if (i < count) {
    const std::size_t rest = count - i;
    const auto lanes = static_cast<__mmask16>(first_lanes(rest));
    const digits_of_16 digits = encode_16(_mm_maskz_loadu_epi8(lanes, bytes + i));
    const std::size_t characters = 2 * rest;
    _mm_mask_storeu_epi8(text + 2 * i,
                         static_cast<__mmask16>(first_lanes(characters < 16 ? characters : 16)),
                         digits.first);
    if (characters > 16) {
      _mm_mask_storeu_epi8(text + 2 * i + 16,
                           static_cast<__mmask16>(first_lanes(characters - 16)), digits.second);
    }
  }
}

// Sixty-four characters into thirty-two bytes, one in each 16-bit lane, by the AVX2
// coder's rule: a character's offset from '0', and its lowercase offset from 'a', are each
// added with unsigned saturation to a bias that sets the top bit exactly when the offset is
// out of range; vpshufb, which gives 0 for an index with the top bit set, maps each biased
// offset to its nibble; and vpmaddubsw joins each pair as 16 * high + low.
__m512i join_pairs(__m512i in) {
  const __m512i zero_digit = _mm512_set1_epi8('0');
  const __m512i digit_bias = _mm512_set1_epi8(0x80 - 10);  // offsets 0..9: index 6..15
  const __m512i lowercase_bit = _mm512_set1_epi8(0x20);
  const __m512i letter_a = _mm512_set1_epi8('a');
  const __m512i letter_bias = _mm512_set1_epi8(0x80 - 6);  // offsets 0..5: index 10..15
  const __m512i digit_values = _mm512_set4_epi32(0x09080706, 0x05040302, 0x01000000, 0);
  const __m512i letter_values = _mm512_set4_epi32(0x0F0E0D0C, 0x0B0A0000, 0, 0);
  const __m512i high_then_low = _mm512_set1_epi16(0x0110);  // bytes 16, 1: 16 * first + second
  const __m512i digit = _mm512_adds_epu8(_mm512_sub_epi8(in, zero_digit), digit_bias);
  const __m512i letter = _mm512_adds_epu8(
      _mm512_sub_epi8(_mm512_or_si512(in, lowercase_bit), letter_a), letter_bias);
  const __m512i nibbles = _mm512_or_si512(_mm512_shuffle_epi8(digit_values, digit),
                                          _mm512_shuffle_epi8(letter_values, letter));
  return _mm512_maddubs_epi16(nibbles, high_then_low);
}

// 128 characters into 64 bytes. The pack works within 128-bit lanes; one permute of 8-byte
// words puts its result in order.
__m512i decode_64(__m512i first, __m512i second) {
  const __m512i packed = _mm512_packus_epi16(join_pairs(first), join_pairs(second));
  return _mm512_permutexvar_epi64(_mm512_set_epi64(7, 5, 3, 1, 6, 4, 2, 0), packed);
}

// Sixteen bytes of result from thirty-two characters. join_pairs works within 128-bit lanes,
// so it runs on the low lane alone, and the pack of its two results needs no permute.
__m128i decode_16(__m128i first, __m128i second) {
  return _mm_packus_epi16(_mm512_castsi512_si128(join_pairs(_mm512_castsi128_si512(first))),
                          _mm512_castsi512_si128(join_pairs(_mm512_castsi128_si512(second))));
}

// Fewer than 64 bytes of result: sixteen at a time, and the last few under masks.
void decode_part(const char* text, std::size_t count, std::uint8_t* bytes) {
  std::size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const auto* sixteen = reinterpret_cast<const __m128i*>(text + 2 * i);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + i),
                     decode_16(_mm_loadu_si128(sixteen), _mm_loadu_si128(sixteen + 1)));
  }
  if (i < count) {
    const std::size_t rest = count - i, characters = 2 * rest;
    const __m128i first = _mm_maskz_loadu_epi8(
        static_cast<__mmask16>(first_lanes(characters < 16 ? characters : 16)), text + 2 * i);
    const __m128i second = _mm_maskz_loadu_epi8(
        static_cast<__mmask16>(first_lanes(characters > 16 ? characters - 16 : 0)),
        text + 2 * i + 16);
    _mm_mask_storeu_epi8(bytes + i, static_cast<__mmask16>(first_lanes(rest)),
                         decode_16(first, second));
  }
}

}  // namespace

void hex_encode_avx512bw(const std::uint8_t* bytes, std::size_t count, char* text,
                         hex_stores stores) noexcept {
  if (count < 64) return encode_part(bytes, count, text);  // a digest's text, for one
  std::size_t i = 0;
  // Two characters a byte: only a text at an even address can be brought to alignment.
  if (stores == hex_stores::streaming && reinterpret_cast<std::uintptr_t>(text) % 2 == 0) {
    i = units_to_alignment(text, 2, 64);  // each streamed cache line is written whole
    encode_part(bytes, i, text);
    i += encode_run<true>(bytes + i, count - i, text + 2 * i);
    _mm_sfence();  // streamed stores are ordered before whatever the caller does next
  } else {
    i = encode_run<false>(bytes, count, text);
  }
  if (i < count) encode_part(bytes + i, count - i, text + 2 * i);
}

void hex_decode_avx512bw(const char* text, std::size_t count, std::uint8_t* bytes,
                         hex_stores stores) noexcept {
  decode_in_steps<decode_64, decode_part>(text, count, bytes, stores);
}

hex_scan hex_decode_to_end_avx512bw(const char* text, std::size_t room, std::uint8_t* bytes,
                                    hex_stores stores) noexcept {
  return decode_to_end_in_steps<decode_64, decode_part>(text, room, bytes, stores);
}

}  // namespace bufkit

#endif
