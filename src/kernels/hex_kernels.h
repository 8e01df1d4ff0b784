// The hex coders behind hex_encode and hex_decode: the portable table coder and the x86
// and WebAssembly vector coders beside it, one function type for all, and the table hex.cc
// picks from.
#ifndef BUFKIT_KERNELS_HEX_KERNELS_H
#define BUFKIT_KERNELS_HEX_KERNELS_H

#include <cstddef>
#include <cstdint>
#include <span>

#include "kernels/hex.h"

namespace bufkit {

// Streaming stores bypass the cache; they pay off only for results too large to stay there.
// A kernel may treat streaming as cached, and the portable one does.
enum class hex_stores { cached, streaming };

struct hex_kernel {
  const char* name;
  bool (*runs_here)();  // whether this processor has the instructions the kernel uses
  const char* needs;    // those instructions, for the notes of tests that cannot run it
  void (*encode)(const std::uint8_t* bytes, std::size_t count, char* text, hex_stores stores);
  void (*decode)(const char* text, std::size_t count, std::uint8_t* bytes, hex_stores stores);
  // hex_decode_to_end by this kernel.
  hex_scan (*decode_to_end)(const char* text, std::size_t room, std::uint8_t* bytes,
                            hex_stores stores);
};

// hex_decode_to_end by stretches: each looked through for the terminator by the C library's
// memchr, then decoded by `decode` while still in the nearest cache. The kernels finish with
// it what is left after their last whole step.
hex_scan hex_decode_to_end_by_stretches(void (*decode)(const char*, std::size_t, std::uint8_t*,
                                                       hex_stores),
                                        const char* text, std::size_t room, std::uint8_t* bytes,
                                        hex_stores stores) noexcept;

// The portable table coder; the vector kernels finish their last few bytes with it.
void hex_encode_table(const std::uint8_t* bytes, std::size_t count, char* text,
                      hex_stores stores) noexcept;
void hex_decode_table(const char* text, std::size_t count, std::uint8_t* bytes,
                      hex_stores stores) noexcept;
// Each kernel's decode up to the terminator: the AVX-512 ones test each 64-byte step as
// they load it, under masks at a page's end; the SSE2, AVX2 and SIMD128 ones test aligned
// blocks just before their steps need them (hex_steps_to_end.h); the table one goes by
// stretches.
hex_scan hex_decode_to_end_table(const char* text, std::size_t room, std::uint8_t* bytes,
                                 hex_stores stores) noexcept;

#if (defined(__x86_64__) || defined(__i386__)) && defined(__SSE2__)
#define BUFKIT_HEX_X86 1
// Sixteen bytes a step; SSE2 is the baseline of every x86 build, 32-bit included.
void hex_encode_sse2(const std::uint8_t* bytes, std::size_t count, char* text,
                     hex_stores stores) noexcept;
void hex_decode_sse2(const char* text, std::size_t count, std::uint8_t* bytes,
                     hex_stores stores) noexcept;
hex_scan hex_decode_to_end_sse2(const char* text, std::size_t room, std::uint8_t* bytes,
                                hex_stores stores) noexcept;
// Thirty-two bytes a step; compiled for AVX2 in a file of its own and run only where
// this_cpu() reports it.
void hex_encode_avx2(const std::uint8_t* bytes, std::size_t count, char* text,
                     hex_stores stores) noexcept;
void hex_decode_avx2(const char* text, std::size_t count, std::uint8_t* bytes,
                     hex_stores stores) noexcept;
hex_scan hex_decode_to_end_avx2(const char* text, std::size_t room, std::uint8_t* bytes,
                                hex_stores stores) noexcept;
// Sixty-four bytes a step, heads and tails under masks; each compiled for its instructions
// in a file of its own and run only where this_cpu() reports them: AVX-512 BW, and VBMI,
// whose kernel decodes with byte permutes and encodes with the BW coder.
void hex_encode_avx512bw(const std::uint8_t* bytes, std::size_t count, char* text,
                         hex_stores stores) noexcept;
void hex_decode_avx512bw(const char* text, std::size_t count, std::uint8_t* bytes,
                         hex_stores stores) noexcept;
void hex_decode_avx512vbmi(const char* text, std::size_t count, std::uint8_t* bytes,
                           hex_stores stores) noexcept;
// Their decodes up to the terminator, testing for it in each 64-byte step as it is loaded.
hex_scan hex_decode_to_end_avx512bw(const char* text, std::size_t room, std::uint8_t* bytes,
                                    hex_stores stores) noexcept;
hex_scan hex_decode_to_end_avx512vbmi(const char* text, std::size_t room, std::uint8_t* bytes,
                                      hex_stores stores) noexcept;
// Streaming stores must be aligned: this many units of `unit` bytes bring `p` to a multiple
// of `alignment` (a power of two). Out of line, in the table coder's file, so that the
// AVX2 and AVX-512 files share no inline code with the others.
std::size_t units_to_alignment(const void* p, std::size_t unit, std::size_t alignment) noexcept;
#endif

#if defined(__wasm_simd128__)
#define BUFKIT_HEX_SIMD128 1
// Sixteen bytes a step; only in the WebAssembly module built for SIMD128.
void hex_encode_simd128(const std::uint8_t* bytes, std::size_t count, char* text,
                        hex_stores stores) noexcept;
void hex_decode_simd128(const char* text, std::size_t count, std::uint8_t* bytes,
                        hex_stores stores) noexcept;
hex_scan hex_decode_to_end_simd128(const char* text, std::size_t room, std::uint8_t* bytes,
                                   hex_stores stores) noexcept;
#endif

// Every kernel built into the library, portable first, then in order of preference; tests
// and benchmarks run each one directly through this table.
std::span<const hex_kernel> hex_kernel_table() noexcept;

// hex_decode_to_end through the given kernel, for tests and benchmarks that run each one.
hex_scan hex_decode_to_end_with(const hex_kernel& kernel, const char* text, std::size_t room,
                                std::uint8_t* bytes, hex_stores stores) noexcept;

// The kernel hex_encode and hex_decode use: the last one in the table that runs here,
// picked once at load.
const hex_kernel& chosen_hex_kernel() noexcept;

}  // namespace bufkit

#endif
