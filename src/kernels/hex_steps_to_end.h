// The decode up to the terminator of the coders without masked loads (the table, SSE2, AVX2
// and SIMD128 coders): whole steps of a coder's width, each tested for the zero as its
// characters are loaded and decoded at once, so the text is read once. Each coder's file is
// compiled for its own instruction set, so everything here has internal linkage: each file
// gets its own copy, compiled with its own flags, and the linker never trades one file's
// copy for another's.
#ifndef BUFKIT_KERNELS_HEX_STEPS_TO_END_H
#define BUFKIT_KERNELS_HEX_STEPS_TO_END_H

#include <cstring>

#include "kernels/hex_kernels.h"

namespace bufkit {

namespace {

// A coder's step, as each coder's file defines it: `bytes`, the bytes of a step, decoded
// from twice as many characters; `zero_in(characters)`, whether a step's characters hold a
// zero; `decode<kStream>(characters, result)`, the step's decode, with streaming stores
// (to a result aligned to `bytes`) where `streams` says the coder has them, and `fence()`,
// which orders those stores before what follows.

// Whole steps from the text, stopping before the first one whose characters hold a zero;
// the bytes decoded. A step's loads are made at once unless they reach into the next page,
// which may not be mapped: then the characters left in this page are first looked through
// by memchr (none of them a zero, the text goes on into the next page, which is then
// mapped). The tests of whole steps read past the terminator, though never into another
// page; the address sanitizer, which cannot tell, would report the bytes after it.
template <typename Step, bool kStream>
__attribute__((no_sanitize("address"))) std::size_t decode_steps_to_zero(const char* text,
                                                                         std::size_t count,
                                                                         std::uint8_t* bytes) {
  constexpr std::size_t kPage = 4096;  // the smallest page of every target; larger ones are
                                       // multiples
  constexpr std::size_t kCharacters = 2 * Step::bytes;
  std::size_t i = 0;
  while (count - i >= Step::bytes) {
    const char* step = text + 2 * i;
    const std::size_t in_page = kPage - (reinterpret_cast<std::uintptr_t>(step) & (kPage - 1));
    std::size_t steps = in_page / kCharacters;  // those that end inside this page
    if (steps > (count - i) / Step::bytes) steps = (count - i) / Step::bytes;
    if (steps == 0) {  // this one reaches into the next page
      if (std::memchr(step, 0, in_page) != nullptr) break;
      steps = 1;
    }
    for (const std::size_t end = i + Step::bytes * steps; i < end; i += Step::bytes) {
      if (Step::zero_in(text + 2 * i)) return i;
      Step::template decode<kStream>(text + 2 * i, bytes + i);
    }
  }
  return i;
}

// hex_decode_to_end in the coder's steps; what is left before the terminator, fewer than a
// step's characters, and the head that brings streamed stores to a multiple of the step,
// by the table coder through the stretch search.
template <typename Step>
hex_scan decode_to_end_in_steps(const char* text, std::size_t room, std::uint8_t* bytes,
                                hex_stores stores) {
  std::size_t i = 0;
  if (Step::streams && stores == hex_stores::streaming && room >= Step::bytes) {
    const std::size_t misalignment = reinterpret_cast<std::uintptr_t>(bytes) % Step::bytes;
    i = misalignment == 0 ? 0 : Step::bytes - misalignment;
    const hex_scan head =
        hex_decode_to_end_by_stretches(hex_decode_table, text, i, bytes, hex_stores::cached);
    if (head.ended) return head;
    i += decode_steps_to_zero<Step, true>(text + 2 * i, room - i, bytes + i);
    Step::fence();
  } else {
    i = decode_steps_to_zero<Step, false>(text, room, bytes);
  }
  const hex_scan rest = hex_decode_to_end_by_stretches(hex_decode_table, text + 2 * i, room - i,
                                                       bytes + i, hex_stores::cached);
  return {i + rest.count, rest.ended};
}

}  // namespace

}  // namespace bufkit

#endif
