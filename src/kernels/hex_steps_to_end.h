// The decode up to the terminator of the vector coders without masked loads (the SSE2, AVX2
// and SIMD128 coders): whole steps of a coder's width, the text's aligned blocks each tested
// for the zero just before the first step that needs them, and the step decoded at once. Each coder's file is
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
// from twice as many characters; `block`, the bytes of the aligned loads that look for the
// terminator, and `zero_in(aligned, skip)`, whether one of them holds a zero from its byte
// `skip` on; `decode<kStream>(characters, result)`, the step's decode, with streaming stores
// (to a result aligned to `bytes`) where `streams` says the coder has them, and `fence()`,
// which orders those stores before what follows. One aligned load a block, never two: a
// load that reaches only partly past a heap block is one memcheck allows.

// The aligned loads that look for the terminator read bytes before the text and after its
// terminator, though never in another page (an aligned load never crosses one): the address
// sanitizer, which cannot tell, would report them.
#ifndef BUFKIT_READS_PAST_TERMINATOR
#define BUFKIT_READS_PAST_TERMINATOR __attribute__((no_sanitize("address")))
#endif

// Whole steps from the text, stopping before the first one that reaches the aligned block
// holding the terminator; the bytes decoded. Each block is tested once, before the first
// step that needs its characters, and the steps read only characters before the terminator.
template <typename Step, bool kStream>
std::size_t decode_steps_to_zero(const char* text, std::size_t count, std::uint8_t* bytes) {
  std::size_t skip = reinterpret_cast<std::uintptr_t>(text) % Step::block;
  const char* block = text - skip;  // the next block to look through
  std::size_t clear = 0;            // characters from the text known to hold no zero
  std::size_t i = 0;
  for (; count - i >= Step::bytes; i += Step::bytes) {
    while (clear < 2 * (i + Step::bytes)) {
      if (Step::zero_in(block, skip)) return i;
      clear += Step::block - skip;
      skip = 0;
      block += Step::block;
    }
    Step::template decode<kStream>(text + 2 * i, bytes + i);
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
