// What both AVX-512 hex coders build on: the stores, the terminator searches,
// and the decoder's loop over 64-byte steps around a coder's own decode_64 and decode_part.
// Each coder's file is compiled for its own instruction set, so everything here has
// internal linkage: each file gets its own copy, compiled with its own flags, and the
// linker never trades one file's copy for another's.
#ifndef BUFKIT_KERNELS_HEX_AVX512_STEPS_H
#define BUFKIT_KERNELS_HEX_AVX512_STEPS_H

#include "kernels/hex_kernels.h"

#if BUFKIT_HEX_X86
#include "kernels/avx512_lanes.h"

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

// The reads that look for a text's terminator go past it, though never into another page:
// the address sanitizer, which cannot tell, would report the bytes after it.
#define BUFKIT_READS_PAST_TERMINATOR __attribute__((no_sanitize("address")))

// The lanes of the aligned 64 bytes at `block` that hold a zero.
BUFKIT_READS_PAST_TERMINATOR std::uint64_t zero_lanes(const char* block) {
  const __m512i v = _mm512_load_si512(block);
  return _mm512_testn_epi8_mask(v, v);
}

// How many of the first `limit` characters of the text come before its terminator (limit
// when none does). They are looked for in the aligned 64-byte blocks that hold them, which
// never cross a page, and no block after the terminator's is read.
std::size_t characters_before_zero(const char* text, std::size_t limit) {
  const std::size_t skip = reinterpret_cast<std::uintptr_t>(text) & 63;
  const char* block = reinterpret_cast<const char*>(reinterpret_cast<std::uintptr_t>(text) - skip);
  std::uint64_t zeros = zero_lanes(block) >> skip;
  std::size_t before = 0, in_block = 64 - skip;  // characters in the blocks before, and in this
  while (zeros == 0) {
    before += in_block;
    if (before >= limit) return limit;
    block += 64;
    in_block = 64;
    zeros = zero_lanes(block);
  }
  const std::size_t n = before + lowest_lane(zeros);
  return n < limit ? n : limit;
}

// Whether a zero lies among the characters of the 128 from `step` that are in its page:
// loads under a mask, whose masked-off lanes are never read, so the next page is not touched.
BUFKIT_READS_PAST_TERMINATOR bool zero_in_page(const char* step, std::size_t in_page) {
  const __mmask64 first_part = lanes_up_to(in_page);
  const __mmask64 second_part = lanes_up_to(in_page > 64 ? in_page - 64 : 0);
  const __m512i first = _mm512_maskz_loadu_epi8(first_part, step);
  const __m512i second = _mm512_maskz_loadu_epi8(second_part, step + 64);
  return (_mm512_mask_testn_epi8_mask(first_part, first, first) |
          _mm512_mask_testn_epi8_mask(second_part, second, second)) != 0;
}

// As decode_run, but stopping before the first step whose 128 characters hold a zero. A
// step's two loads are made at once unless they reach into the next page, which may not be
// mapped: then the characters in this page are first tested under a mask (none of them a
// zero, the text goes on into the next page, which is then mapped). Blocks are not looked
// through one by one there: a branch on a load that misses the cache, on each new page,
// would cost the overlap of the misses. The steps inside a page run without that test.
template <bool kStream, __m512i (*decode_64)(__m512i, __m512i)>
BUFKIT_READS_PAST_TERMINATOR std::size_t decode_run_to_zero(const char* text, std::size_t count,
                                                            std::uint8_t* bytes) {
  constexpr std::size_t kPage = 4096;  // the smallest page on x86; larger ones are multiples
  std::size_t i = 0;
  while (i + 64 <= count) {
    const char* step = text + 2 * i;
    const std::size_t in_page = kPage - (reinterpret_cast<std::uintptr_t>(step) & (kPage - 1));
    std::size_t steps = in_page / 128;  // those that end inside this page
    if (steps > (count - i) / 64) steps = (count - i) / 64;
    if (steps == 0) {  // this one reaches into the next page
      if (zero_in_page(step, in_page)) break;
      steps = 1;
    }
    for (const std::size_t end = i + 64 * steps; i < end; i += 64) {
      const __m512i first = _mm512_loadu_si512(text + 2 * i);
      const __m512i second = _mm512_loadu_si512(text + 2 * i + 64);
      const __m512i least = _mm512_min_epu8(first, second);  // zero where either has a zero
      if (_mm512_testn_epi8_mask(least, least) != 0) return i;
      store<kStream>(bytes + i, decode_64(first, second));
    }
  }
  return i;
}

// A decode up to the terminator of at most `room` bytes by the coder's `decode_part`.
template <void (*decode_part)(const char*, std::size_t, std::uint8_t*)>
hex_scan decode_part_to_end(const char* text, std::size_t room, std::uint8_t* bytes) {
  const std::size_t limit = 2 * room + 2;
  const std::size_t characters = characters_before_zero(text, limit);
  const std::size_t pairs = characters / 2 < room ? characters / 2 : room;
  decode_part(text, pairs, bytes);
  return {pairs, characters < limit};
}

// hex_decode_to_end in steps of 64 bytes, tested for the terminator as they are loaded;
// what is left before the terminator, or after the last whole step, by `decode_part`.
template <__m512i (*decode_64)(__m512i, __m512i),
          void (*decode_part)(const char*, std::size_t, std::uint8_t*)>
hex_scan decode_to_end_in_steps(const char* text, std::size_t room, std::uint8_t* bytes,
                                hex_stores stores) {
  std::size_t i = 0;
  if (stores == hex_stores::streaming && room >= 64) {
    i = units_to_alignment(bytes, 1, 64);
    const hex_scan head = decode_part_to_end<decode_part>(text, i, bytes);
    if (head.ended) return head;
    i += decode_run_to_zero<true, decode_64>(text + 2 * i, room - i, bytes + i);
    _mm_sfence();
  } else {
    i = decode_run_to_zero<false, decode_64>(text, room, bytes);
  }
  const hex_scan rest = decode_part_to_end<decode_part>(text + 2 * i, room - i, bytes + i);
  return {i + rest.count, rest.ended};
}

}  // namespace

}  // namespace bufkit

#endif

#endif
