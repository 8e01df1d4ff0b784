// The AVX-512 BW copy of a text up to its terminator: sixty-four characters a step, each
// tested for the zero as it is loaded and stored at once, so the text is read once. This
// file alone is compiled for AVX-512, and its code runs only where this_cpu() reports it;
// it defines nothing inline outside its anonymous namespace, so no AVX-512 code can be
// linked in for another file's use.
#include "kernels/text_copy_kernels.h"

#if BUFKIT_TEXT_COPY_X86
#include "kernels/avx512_lanes.h"

namespace bufkit {

namespace {

// One step of fewer than 64 characters, or at most as many as the room still holds: the
// first n characters of `v` are looked through, and what of them the copy takes is stored
// under a mask. True when the terminator was among them, with the bytes stored in `count`.
bool partial_step(__m512i v, std::size_t n, std::size_t storable, std::uint8_t* bytes,
                  bool with_terminator, std::size_t& count) {
  const std::uint64_t zeros = _mm512_mask_testn_epi8_mask(lanes_up_to(n), v, v);
  count = zeros != 0 ? lowest_lane(zeros) + (with_terminator ? 1 : 0)
                     : (n < storable ? n : storable);
  _mm512_mask_storeu_epi8(bytes, lanes_up_to(count), v);
  return zeros != 0;
}

}  // namespace

// The loads that look for the terminator go past it, though never into another page: the
// address sanitizer, which cannot tell, would report the bytes after it.
__attribute__((no_sanitize("address"))) hex_scan copy_to_end_avx512bw(
    const char* text, std::size_t room, std::uint8_t* bytes, bool with_terminator) noexcept {
  const std::size_t window = with_terminator ? room : room + 1;  // characters looked through
  // Up to the text's first 64-byte boundary under a mask, whose masked-off lanes are never
  // read; from there on, aligned loads, which never cross into another page.
  const std::size_t head = 64 - (reinterpret_cast<std::uintptr_t>(text) & 63);
  std::size_t at = head < window ? head : window;
  std::size_t count;
  if (partial_step(_mm512_maskz_loadu_epi8(lanes_up_to(at), text), at, room, bytes,
                   with_terminator, count)) {
    return {count, true};
  }
  if (at >= window) return {room, false};
  for (; room - at >= 64; at += 64) {
    const __m512i v = _mm512_load_si512(text + at);
    const std::uint64_t zeros = _mm512_testn_epi8_mask(v, v);
    if (zeros != 0) {
      count = lowest_lane(zeros) + (with_terminator ? 1 : 0);
      _mm512_mask_storeu_epi8(bytes + at, lanes_up_to(count), v);
      return {at + count, true};
    }
    _mm512_storeu_si512(bytes + at, v);
  }
  if (at < window && partial_step(_mm512_load_si512(text + at), window - at, room - at,
                                  bytes + at, with_terminator, count)) {
    return {at + count, true};
  }
  return {room, false};
}

}  // namespace bufkit

#endif
