// strlen for the wasm modules, in place of emscripten's C library's, which reads four bytes
// a step: the library measures every text a host hands it, and for a long hex text that
// scan took most of buffer_write_hex's time. The SIMD128 module reads sixteen bytes a step,
// the other eight, each from the aligned block that holds the text's first byte. An
// aligned load never crosses the end of the module's memory, whose size is a whole number
// of 64 KiB pages, and WebAssembly has no protected pages within it, so reading past the
// terminator in its own block is safe.
#include <cstddef>
#include <cstdint>

#if defined(__wasm_simd128__)
#include <wasm_simd128.h>

extern "C" std::size_t strlen(const char* text) {
  const auto start = reinterpret_cast<std::uintptr_t>(text);
  const auto* block = reinterpret_cast<const v128_t*>(start & ~std::uintptr_t{15});
  const v128_t zero = wasm_i8x16_splat(0);
  // Bytes before the text, in its first block, are shifted out of the mask.
  std::uint32_t zeros =
      wasm_i8x16_bitmask(wasm_i8x16_eq(wasm_v128_load(block), zero)) >> (start & 15);
  if (zeros != 0) return static_cast<std::size_t>(__builtin_ctz(zeros));
  for (;;) {
    ++block;
    zeros = wasm_i8x16_bitmask(wasm_i8x16_eq(wasm_v128_load(block), zero));
    if (zeros != 0) {
      return reinterpret_cast<std::uintptr_t>(block) - start +
             static_cast<std::size_t>(__builtin_ctz(zeros));
    }
  }
}

#else

namespace {

constexpr std::uint64_t kLowBits = 0x0101010101010101;
constexpr std::uint64_t kHighBits = 0x8080808080808080;

// The high bit of each zero byte of the little-endian word, and possibly of bytes after the
// first zero, never before it: the lowest one set marks the first zero byte.
std::uint64_t zero_bytes(std::uint64_t word) { return (word - kLowBits) & ~word & kHighBits; }

}  // namespace

extern "C" std::size_t strlen(const char* text) {
  const auto start = reinterpret_cast<std::uintptr_t>(text);
  const auto* block = reinterpret_cast<const std::uint64_t*>(start & ~std::uintptr_t{7});
  // Bytes before the text, in its first block, are made nonzero.
  const std::uint64_t before = (std::uint64_t{1} << (8 * (start & 7))) - 1;
  std::uint64_t zeros = zero_bytes(*block | (before & kHighBits) | (before & kLowBits));
  while (zeros == 0) zeros = zero_bytes(*++block);
  return reinterpret_cast<std::uintptr_t>(block) - start +
         static_cast<std::size_t>(__builtin_ctzll(zeros) / 8);
}

#endif
