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
// bytes, in one pass over the text: each stretch is decoded while it is still in the
// nearest cache, just after the terminator was looked for in it. A last character without
// a partner is ignored, as in a count of strlen / 2. Reads no character past the terminator,
// nor past the first 2 * room + 1 characters; ended is true when count is strlen(text) / 2.
hex_scan hex_decode_to_end(const char* text, std::size_t room, std::uint8_t* bytes) noexcept;

}  // namespace bufkit

#endif
