// hex_encode and hex_decode over the kernel picked for this processor.
#include "kernels/hex.h"

#include "kernels/hex_kernels.h"
#include "platform/cpu.h"

namespace bufkit {

namespace {

// The processor, probed once at load; the statics below are initialised in order after it.
const cpu_features cpu = this_cpu();

bool runs_everywhere() { return true; }

#if BUFKIT_HEX_X86
bool runs_with_avx2() { return cpu.avx2; }
bool runs_with_avx512bw() { return cpu.avx512bw; }
bool runs_with_avx512vbmi() { return cpu.avx512vbmi; }
#endif

constexpr hex_kernel kKernels[] = {
    {"table", runs_everywhere, "", hex_encode_table, hex_decode_table,
     hex_decode_to_end_table},
#if BUFKIT_HEX_X86
    {"sse2", runs_everywhere, "", hex_encode_sse2, hex_decode_sse2, hex_decode_to_end_sse2},
    {"avx2", runs_with_avx2, "AVX2 with the ymm state saved", hex_encode_avx2, hex_decode_avx2,
     hex_decode_to_end_avx2},
    {"avx512bw", runs_with_avx512bw, "AVX-512 F, BW and VL with the zmm and mask state saved",
     hex_encode_avx512bw, hex_decode_avx512bw, hex_decode_to_end_avx512bw},
    {"avx512vbmi", runs_with_avx512vbmi,
     "AVX-512 F, BW, VL and VBMI with the zmm and mask state saved", hex_encode_avx512bw,
     hex_decode_avx512vbmi, hex_decode_to_end_avx512vbmi},
#endif
#if BUFKIT_HEX_SIMD128  // the module holding it loads only where the engine has SIMD
    {"simd128", runs_everywhere, "", hex_encode_simd128, hex_decode_simd128,
     hex_decode_to_end_simd128},
#endif
};

const hex_kernel& pick() {
  const hex_kernel* best = &kKernels[0];
  for (const hex_kernel& kernel : kKernels) {
    if (kernel.runs_here()) best = &kernel;
  }
  return *best;
}

const hex_kernel& chosen = pick();

// A source and result that together overflow the last-level cache push each other out:
// the result is written straight to memory, saving the read of each line before it is
// written. Smaller results stay cached for the host, which reads them next. Never when the
// cache size is unknown.
const std::uint64_t streaming_from = [] {
  const std::uint64_t cache = cpu.last_level_cache;
  return cache != 0 ? cache : UINT64_MAX;
}();

hex_stores stores_for(std::uint64_t moved) {
  return moved > streaming_from ? hex_stores::streaming : hex_stores::cached;
}

}  // namespace

hex_scan hex_decode_to_end_with(const hex_kernel& kernel, const char* text, std::size_t room,
                                std::uint8_t* bytes, hex_stores stores) noexcept {
  return kernel.decode_to_end(text, room, bytes, stores);
}

std::span<const hex_kernel> hex_kernel_table() noexcept { return kKernels; }

const hex_kernel& chosen_hex_kernel() noexcept { return chosen; }

void hex_encode(const std::uint8_t* bytes, std::size_t count, char* text) noexcept {
  chosen.encode(bytes, count, text, stores_for(std::uint64_t{count} * 3));
}

void hex_decode(const char* text, std::size_t count, std::uint8_t* bytes) noexcept {
  chosen.decode(text, count, bytes, stores_for(std::uint64_t{count} * 3));
}

hex_scan hex_decode_to_end(const char* text, std::size_t room, std::uint8_t* bytes) noexcept {
  // The room bounds the result: one that may outgrow the cache streams, as hex_decode's does.
  return hex_decode_to_end_with(chosen, text, room, bytes, stores_for(std::uint64_t{room} * 3));
}

}  // namespace bufkit
