// What both AVX-512 hex coders build on: the stores, the lane masks of heads and tails,
// and the decoder's loop over 64-byte steps around a coder's own decode_64 and decode_part.
// Each coder's file is compiled for its own instruction set, so everything here has
// internal linkage: each file gets its own copy, compiled with its own flags, and the
// linker never trades one file's copy for another's.
#ifndef BUFKIT_KERNELS_HEX_AVX512_STEPS_H
#define BUFKIT_KERNELS_HEX_AVX512_STEPS_H

#include "kernels/hex_kernels.h"

#if BUFKIT_HEX_X86
// GCC 12's unmasked AVX-512 intrinsics start from a register it then calls uninitialised;
// the warning is about its header, not this code.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace bufkit {

namespace {

template <bool kStream>
void store(void* p, __m512i v) {
  if constexpr (kStream) {
    _mm512_stream_si512(static_cast<__m512i*>(p), v);
  } else {
    _mm512_storeu_si512(p, v);
  }
}

// The first n < 64 of a register's byte lanes. The last few bytes of a head or tail go
// through the same steps as the rest under these masks: masked-off lanes are neither read
// nor written, so nothing outside the source or result is touched.
__mmask64 first_lanes(std::size_t n) { return (__mmask64{1} << n) - 1; }

// 128 characters into 64 bytes a step, by the coder's `decode_64`; the bytes decoded.
template <bool kStream, __m512i (*decode_64)(__m512i, __m512i)>
std::size_t decode_run(const char* text, std::size_t count, std::uint8_t* bytes) {
  std::size_t i = 0;
  for (; i + 64 <= count; i += 64) {
    store<kStream>(bytes + i, decode_64(_mm512_loadu_si512(text + 2 * i),
                                        _mm512_loadu_si512(text + 2 * i + 64)));
  }
  return i;
}

// A whole decode: fewer than 64 bytes by the coder's `decode_part`, more in steps of 64,
// whose streamed stores start at a cache line once `decode_part` has brought them there.
template <__m512i (*decode_64)(__m512i, __m512i),
          void (*decode_part)(const char*, std::size_t, std::uint8_t*)>
void decode_in_steps(const char* text, std::size_t count, std::uint8_t* bytes,
                     hex_stores stores) {
  if (count < 64) return decode_part(text, count, bytes);
  std::size_t i = 0;
  if (stores == hex_stores::streaming) {
    i = units_to_alignment(bytes, 1, 64);
    decode_part(text, i, bytes);
    i += decode_run<true, decode_64>(text + 2 * i, count - i, bytes + i);
    _mm_sfence();
  } else {
    i = decode_run<false, decode_64>(text, count, bytes);
  }
  if (i < count) decode_part(text + 2 * i, count - i, bytes + i);
}

}  // namespace

}  // namespace bufkit

#endif

#endif
