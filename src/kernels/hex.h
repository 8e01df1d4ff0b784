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

}  // namespace bufkit

#endif
