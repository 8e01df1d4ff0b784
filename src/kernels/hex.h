// Hex text: two characters per byte, high nibble first.
#ifndef BUFKIT_KERNELS_HEX_H
#define BUFKIT_KERNELS_HEX_H

#include <cstddef>
#include <cstdint>

namespace bufkit {

// Writes 2 * count lowercase hex digits for the bytes; no terminator is added.
void hex_encode(const std::uint8_t* bytes, std::size_t count, char* text) noexcept;

// Reads 2 * count characters into count bytes. 0-9, a-f and A-F are digits; any other
// character counts as a zero nibble and is not reported.
void hex_decode(const char* text, std::size_t count, std::uint8_t* bytes) noexcept;

// What a decode up to the terminator did: the bytes it stored, and whether it met the
// terminator (else it stored all the room it was given, and the text goes on).
struct hex_scan {
  std::size_t count;
  bool ended;
};

// Decodes the text's pairs of characters until its terminator, storing at most `room`
// bytes, in one pass over the text: each part is decoded as the terminator is looked for
// in it, or just after, while it is still in the nearest cache. A last character without a
// partner is ignored, as in a count of strlen / 2; ended is true when count is
// strlen(text) / 2. It looks for the terminator among the first 2 * room + 2 characters
// only, and reads past it only inside the terminator's own page, so a text may end just
// before a page that is not mapped.
hex_scan hex_decode_to_end(const char* text, std::size_t room, std::uint8_t* bytes) noexcept;

}  // namespace bufkit

#endif
