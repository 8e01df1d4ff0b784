// The WebAssembly SIMD128 hex coder: sixteen bytes a step. Compiled only into the module
// built with -msimd128, which an engine without SIMD refuses as a whole, so the loader
// picks that module only where the engine validates SIMD code, and the kernel then runs
// wherever it is present. WebAssembly has no stores that bypass a cache: streaming is
// treated as cached.
#include "kernels/hex_steps_to_end.h"

#if BUFKIT_HEX_SIMD128
#include <wasm_simd128.h>

namespace bufkit {

namespace {

// The sixteen digits are a table the swizzle indexes by nibble; interleaving high before
// low gives each byte's two characters in order.
std::size_t encode_run(const std::uint8_t* bytes, std::size_t count, char* text) {
  const v128_t digits = wasm_i8x16_make('0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b',
                                        'c', 'd', 'e', 'f');
  const v128_t low_nibbles = wasm_i8x16_splat(0x0F);
  std::size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const v128_t in = wasm_v128_load(bytes + i);
    const v128_t high = wasm_i8x16_swizzle(digits, wasm_u8x16_shr(in, 4));
    const v128_t low = wasm_i8x16_swizzle(digits, wasm_v128_and(in, low_nibbles));
    wasm_v128_store(text + 2 * i, wasm_i8x16_shuffle(high, low, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20,
                                                     5, 21, 6, 22, 7, 23));
    wasm_v128_store(text + 2 * i + 16, wasm_i8x16_shuffle(high, low, 8, 24, 9, 25, 10, 26, 11, 27,
                                                          12, 28, 13, 29, 14, 30, 15, 31));
  }
  return i;
}

// Each character's nibble by unsigned range tests (digits, then letters of either case by
// folding to lowercase), 0 outside both.
v128_t nibbles_of(v128_t characters) {
  const v128_t digit = wasm_i8x16_sub(characters, wasm_i8x16_splat('0'));
  const v128_t is_digit = wasm_u8x16_lt(digit, wasm_i8x16_splat(10));
  const v128_t letter =
      wasm_i8x16_sub(wasm_v128_or(characters, wasm_i8x16_splat(0x20)), wasm_i8x16_splat('a'));
  const v128_t is_letter = wasm_u8x16_lt(letter, wasm_i8x16_splat(6));
  return wasm_v128_or(wasm_v128_and(is_digit, digit),
                      wasm_v128_and(is_letter, wasm_i8x16_add(letter, wasm_i8x16_splat(10))));
}

// Thirty-two characters into sixteen bytes: the first character of each pair is the high
// nibble, the second the low one.
void decode_16(const char* thirty_two, std::uint8_t* bytes) {
  const v128_t first = nibbles_of(wasm_v128_load(thirty_two));
  const v128_t second = nibbles_of(wasm_v128_load(thirty_two + 16));
  const v128_t high = wasm_i8x16_shuffle(first, second, 0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22,
                                         24, 26, 28, 30);
  const v128_t low = wasm_i8x16_shuffle(first, second, 1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23,
                                        25, 27, 29, 31);
  wasm_v128_store(bytes, wasm_v128_or(wasm_i8x16_shl(high, 4), low));
}

std::size_t decode_run(const char* text, std::size_t count, std::uint8_t* bytes) {
  std::size_t i = 0;
  for (; i + 16 <= count; i += 16) decode_16(text + 2 * i, bytes + i);
  return i;
}

// The step of the decode up to the terminator (hex_steps_to_end.h).
struct decode_step {
  static constexpr std::size_t bytes = 16;
  static constexpr std::size_t block = 16;
  static constexpr bool streams = false;
  BUFKIT_READS_PAST_TERMINATOR static bool zero_in(const char* aligned, std::size_t skip) {
    const v128_t v = wasm_v128_load(aligned);
    return wasm_i8x16_bitmask(wasm_i8x16_eq(v, wasm_i8x16_splat(0))) >> skip != 0;
  }
  template <bool>
  static void decode(const char* characters, std::uint8_t* result) {
    decode_16(characters, result);
  }
  static void fence() {}
};

}  // namespace

void hex_encode_simd128(const std::uint8_t* bytes, std::size_t count, char* text,
                        hex_stores stores) noexcept {
  const std::size_t i = encode_run(bytes, count, text);
  hex_encode_table(bytes + i, count - i, text + 2 * i, stores);
}

void hex_decode_simd128(const char* text, std::size_t count, std::uint8_t* bytes,
                        hex_stores stores) noexcept {
  const std::size_t i = decode_run(text, count, bytes);
  hex_decode_table(text + 2 * i, count - i, bytes + i, stores);
}

hex_scan hex_decode_to_end_simd128(const char* text, std::size_t room, std::uint8_t* bytes,
                                   hex_stores stores) noexcept {
  return decode_to_end_in_steps<decode_step>(text, room, bytes, stores);
}

}  // namespace bufkit

#endif
