// The byte buffer record behind every buffer id and behind the shared result text.
#ifndef BUFKIT_RECORDS_BYTE_BUFFER_H
#define BUFKIT_RECORDS_BYTE_BUFFER_H

#include <cstdint>

#include "platform/little_endian.h"

namespace bufkit {

// Error codes of a buffer. Hosts read them through buffer_geterror: the values never change.
enum buffer_error : std::uint32_t {
  error_none = 0,
  error_end_of_data = 1,    // a read found too few bytes, or no terminating zero
  error_out_of_memory = 2,  // a write could not grow the storage
};

// No content is ever 2^31 bytes or longer, so every capacity fits in 32 bits.
inline constexpr std::uint64_t kLengthLimit = std::uint64_t{1} << 31;

// Between calls: position <= length; when data is set, capacity == capacity_for(length) and
// data[length] == 0, so the content can be handed out as text without a copy. When data is
// null, length, capacity and position are 0. The error code is sticky: while it is set,
// every read or write at the position is refused.
struct byte_buffer {
  std::uint8_t* data;      // owned storage block; nullptr when the buffer has none
  std::uint32_t length;    // content is data[0 .. length-1]; always < 2^31
  std::uint32_t capacity;  // size of the block, 0 when data is null
  std::uint32_t position;  // next byte to read or write
  std::uint32_t error;     // a buffer_error
};

// The size of the smallest block: every content shorter than this gets one of this size.
inline constexpr std::uint32_t kSmallestBlock = 64;

// The smallest power of two above n and at least kSmallestBlock: growth doubles, so
// appending costs amortised O(1) a byte, and the block always has room for the terminator.
constexpr std::uint32_t capacity_for(std::uint32_t n) {
  std::uint32_t v = n | (kSmallestBlock - 1);
  v |= v >> 1;
  v |= v >> 2;
  v |= v >> 4;
  v |= v >> 8;
  v |= v >> 16;
  return v + 1;
}

// Releases the storage; every field, the error code included, becomes 0.
void clear(byte_buffer& buffer) noexcept;

// Sets the length to n, moving to capacity_for(n) in either direction and writing the
// terminator; bytes between the old and new length are left undefined. False, with the
// buffer unchanged, when n >= 2^31 or the block was not obtained (an empty buffer that was
// to grow is then left without storage). Never touches the error code.
bool resize(byte_buffer& buffer, std::uint32_t n) noexcept;

// As clear followed by resize(n), with the same outcome (position 0, error code 0, length n,
// capacity_for(n), the first n bytes undefined; empty and false on failure), for a caller
// that overwrites the content whole. A block at least as large is kept, shrunk in place
// where it is larger, rather than released and taken again: a large block comes fresh from
// the system, and faults in page by page as it is first written, each time it is taken.
bool reset_to_length(byte_buffer& buffer, std::uint32_t n) noexcept;

// As resize, but the bytes it adds beyond the old length are zeros.
bool set_length(byte_buffer& buffer, std::uint32_t n) noexcept;

// position = min(p, length); the error code is untouched.
void set_position(byte_buffer& buffer, std::uint32_t p) noexcept;

// Positioned reads: refused while the error code is set; too few bytes set
// error_end_of_data. Either way nothing moves and false is returned.
bool read_bytes(byte_buffer& buffer, void* destination, std::uint32_t count) noexcept;
// As read_bytes, but hands out where the bytes are instead of copying them.
const std::uint8_t* read_span(byte_buffer& buffer, std::uint32_t count) noexcept;
// Reads a zero-terminated string from the position, which then moves past its terminator.
// A string must end inside the content: the terminator after the content does not count.
const char* read_string(byte_buffer& buffer) noexcept;

// The rules of every positioned read, in one place: when the count bytes at the position
// may be read, moves the position past them and gives where they start; otherwise sets the
// error code as read_bytes does. Inline, so that a typed read costs two tests and a load.
inline bool take_for_read(byte_buffer& buffer, std::uint32_t count,
                          std::uint32_t& offset) noexcept {
  if (buffer.error != error_none) return false;
  if (count > buffer.length - buffer.position) {
    buffer.error = error_end_of_data;
    return false;
  }
  offset = buffer.position;
  buffer.position += count;
  return true;
}

// Reads an unsigned integer stored little-endian at the position, as read_bytes would.
template <typename T>
inline bool read_number(byte_buffer& buffer, T& value) noexcept {
  std::uint32_t offset;
  if (!take_for_read(buffer, sizeof value, offset)) return false;
  value = load_le<T>(buffer.data + offset);  // count > 0 was in the content: data is set
  return true;
}

// Positioned writes: overwrite at the position, lengthening the content as needed, and move
// the position past the bytes. Refused while the error code is set; a failed growth sets
// error_out_of_memory and leaves content, length and position as they were. The source may
// lie in the buffer's own storage.
bool write_bytes(byte_buffer& buffer, const void* source, std::uint32_t count) noexcept;
// As write_bytes, but fills the bytes by decoding 2 * count characters of hex text.
bool write_hex(byte_buffer& buffer, const char* hex_text, std::uint32_t count) noexcept;

// How write_text turns a zero-terminated text into bytes.
enum class text_form {
  data,           // its characters
  data_and_zero,  // its characters and its terminator
  hex,            // the bytes of its pairs of hex characters, as write_hex decodes them
};

// As write_bytes or write_hex given the text's bytes, but reading the text once where that
// costs less: the bytes go straight into the block's room past the content, and only when
// they all fit do the length, position and terminator take them. A text that outruns that
// room is measured from there on, and the block grown once to its length before the rest is
// stored. A write that starts inside the content must leave it as it was if the growth then
// fails: its bytes wait in the room and move into place once the write cannot fail, for
// hex texts of several mebibytes, whose second reading from memory costs more than the
// move; shorter hex texts, and data, are measured first and then stored in place. Texts
// longer than 2^31 bytes fail for want of storage.
bool write_text(byte_buffer& buffer, const char* text, text_form form) noexcept;

// The common path of every positioned write of count > 0 bytes: when they fit the storage
// block as it stands, moves the position past them, and the length and terminator too if
// they run past the content, and gives where they go. Capacity follows the length, so a
// length that stays below the capacity keeps it: nothing is allocated and nothing moves.
// False, with nothing changed, when the block must grow first. The error code is the
// caller's to test.
inline bool claim_in_block(byte_buffer& buffer, std::uint32_t count,
                           std::uint8_t*& place) noexcept {
  // Read once: the compiler cannot know that the terminator's store leaves the record be.
  std::uint8_t* const data = buffer.data;
  const std::uint32_t position = buffer.position;
  const std::uint64_t end = std::uint64_t{position} + count;
  if (end > buffer.length) {
    if (end >= buffer.capacity) return false;  // also when there is no block
    buffer.length = static_cast<std::uint32_t>(end);
    data[end] = 0;
  }
  place = data + position;
  buffer.position = static_cast<std::uint32_t>(end);
  return true;
}

// write_number's way out when the block must grow: the same write made through resize.
// Out of line and cold, so that the common path keeps no registers and needs no frame.
[[gnu::cold, gnu::noinline]] bool write_number_with_growth(byte_buffer& buffer, std::uint64_t value,
                                                           std::uint32_t count) noexcept;

// Writes an unsigned integer little-endian at the position, as write_bytes would, encoding
// it straight into the storage.
template <typename T>
inline bool write_number(byte_buffer& buffer, T value) noexcept {
  if (buffer.error != error_none) return false;
  std::uint8_t* place;
  if (!claim_in_block(buffer, sizeof value, place)) {
    return write_number_with_growth(buffer, value, sizeof value);
  }
  store_le(place, value);
  return true;
}

void clear_error(byte_buffer& buffer) noexcept;

// A run of content bytes, read directly whatever the position and error code.
struct content_range {
  const std::uint8_t* bytes;
  std::uint32_t count;
};
// The bytes from pos on, at most len of them, both clamped to the content.
content_range content_part(const byte_buffer& buffer, std::uint32_t pos,
                           std::uint32_t len) noexcept;

// True when p points into the buffer's storage block, so that a call which moves the block
// must not read p afterwards.
bool lies_in(const byte_buffer& buffer, const void* p) noexcept;

}  // namespace bufkit

#endif
