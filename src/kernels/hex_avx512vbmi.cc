// The AVX-512 VBMI hex decoder: sixty-four bytes a step, with byte permutes across the
// whole register standing in for the range tests and lane fix-ups of the narrower coders.
// (Encoding gains nothing from them: the VBMI coder encodes with the BW coder.) This file
// alone is compiled for VBMI, and its code runs only where this_cpu() reports it. So that
// no AVX-512 code can be linked in for another file's use, it defines nothing inline
// outside its anonymous namespace and calls nothing of the other files but
// units_to_alignment.
#include "kernels/hex_avx512_steps.h"

#if BUFKIT_HEX_X86

namespace bufkit {

namespace {

// k in each byte of a 64-bit word.
constexpr long long bytes_of(unsigned k) {
  return static_cast<long long>(0x0101010101010101ull * k);
}

// Each character's nibble under the table coder's rule, looked up by vpermi2b among the 128
// values of the characters below 0x80 (0-9, a-f and A-F give their nibble, the rest 0);
// characters from 0x80 up are masked to 0.
struct nibble_values {
  alignas(64) std::uint8_t of[128];
};
constexpr nibble_values kNibbles = [] {
  nibble_values values{};
  for (unsigned c = '0'; c <= '9'; ++c) values.of[c] = static_cast<std::uint8_t>(c - '0');
  for (unsigned c = 'a'; c <= 'f'; ++c) {
    values.of[c] = values.of[c - 'a' + 'A'] = static_cast<std::uint8_t>(c - 'a' + 10);
  }
  return values;
}();

__m512i nibbles_of(__m512i characters) {
  const __m512i below_0x40 = _mm512_load_si512(kNibbles.of);
  const __m512i from_0x40 = _mm512_load_si512(kNibbles.of + 64);
  const __mmask64 below_0x80 = _mm512_testn_epi8_mask(characters, _mm512_set1_epi8(-128));
  return _mm512_maskz_permutex2var_epi8(below_0x80, below_0x40, characters, from_0x40);
}

// 128 characters into 64 bytes: vpmaddubsw joins each pair as 16 * high + low in a 16-bit
// lane, and vpermt2b takes the low byte of every lane of both halves, in order.
__m512i decode_64(__m512i first, __m512i second) {
  const __m512i high_then_low = _mm512_set1_epi16(0x0110);  // bytes 16, 1
  // Word k takes bytes 16k, 16k+2, ..., 16k+14 of the two halves read as one.
  const __m512i even_bytes = _mm512_set_epi64(
      0x0E0C0A0806040200 + bytes_of(112), 0x0E0C0A0806040200 + bytes_of(96),
      0x0E0C0A0806040200 + bytes_of(80), 0x0E0C0A0806040200 + bytes_of(64),
      0x0E0C0A0806040200 + bytes_of(48), 0x0E0C0A0806040200 + bytes_of(32),
      0x0E0C0A0806040200 + bytes_of(16), 0x0E0C0A0806040200);
  const __m512i joined_first = _mm512_maddubs_epi16(nibbles_of(first), high_then_low);
  const __m512i joined_second = _mm512_maddubs_epi16(nibbles_of(second), high_then_low);
  return _mm512_permutex2var_epi8(joined_first, even_bytes, joined_second);
}

// The same steps for fewer than 64 bytes of result, sixteen at a time, then under masks.
void decode_part(const char* text, std::size_t count, std::uint8_t* bytes) {
  const __m512i none = _mm512_setzero_si512();
  std::size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m512i in =
        _mm512_castsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + 2 * i)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + i),
                     _mm512_castsi512_si128(decode_64(in, none)));
  }
  if (i < count) {
    const std::size_t rest = count - i;
    const __m512i in = _mm512_maskz_loadu_epi8(first_lanes(2 * rest), text + 2 * i);
    _mm512_mask_storeu_epi8(bytes + i, first_lanes(rest), decode_64(in, none));
  }
}

}  // namespace

void hex_decode_avx512vbmi(const char* text, std::size_t count, std::uint8_t* bytes,
                           hex_stores stores) noexcept {
  decode_in_steps<decode_64, decode_part>(text, count, bytes, stores);
}

hex_scan hex_decode_to_end_avx512vbmi(const char* text, std::size_t room, std::uint8_t* bytes,
                                      hex_stores stores) noexcept {
  return decode_to_end_in_steps<decode_64, decode_part>(text, room, bytes, stores);
}

}  // namespace bufkit

#endif
