// strlen for the SIMD128 module, in place of emscripten's C library's, which reads four
// bytes a step: the library measures every text a host hands it, and for a long hex text
// that scan took most of buffer_write_hex's time. Sixteen bytes a step, from the aligned
// block that holds the text's first byte. An aligned load never crosses the end of the
// module's memory, whose size is a whole number of 64 KiB pages, and WebAssembly has no
// protected pages within it, so reading past the terminator in its own block is safe.
#include <wasm_simd128.h>

#include <cstddef>
#include <cstdint>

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
