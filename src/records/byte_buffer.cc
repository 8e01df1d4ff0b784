#include "records/byte_buffer.h"

#include <cstring>

#include "records/heap.h"
#include "kernels/hex.h"
#include "kernels/text_copy_kernels.h"

namespace bufkit {

void clear(byte_buffer& buffer) noexcept {
  heap_release(buffer.data);
  buffer = byte_buffer{};
}

bool resize(byte_buffer& buffer, std::uint32_t n) noexcept {
  if (n >= kLengthLimit) return false;
  const std::uint32_t capacity = capacity_for(n);
  if (capacity != buffer.capacity) {
    if (buffer.length == 0 && capacity > buffer.capacity) {
      // Nothing worth keeping: a fresh block saves the copy a reallocation would make.
      heap_release(buffer.data);
      buffer.data = nullptr;
      buffer.capacity = 0;
    }
    void* block = heap_resize(buffer.data, capacity);
    if (block == nullptr) return false;
    buffer.data = static_cast<std::uint8_t*>(block);
    buffer.capacity = capacity;
  }
  buffer.length = n;
  if (buffer.position > n) buffer.position = n;
  buffer.data[n] = 0;
  return true;
}

bool reset_to_length(byte_buffer& buffer, std::uint32_t n) noexcept {
  const std::uint32_t capacity = capacity_for(n);
  if (n >= kLengthLimit || buffer.data == nullptr || capacity > buffer.capacity) {
    clear(buffer);  // a larger block is taken fresh: nothing in the old one is worth a copy
    return resize(buffer, n);
  }
  if (capacity < buffer.capacity) {
    void* block = heap_resize(buffer.data, capacity);
    if (block == nullptr) {
      clear(buffer);
      return false;
    }
    buffer.data = static_cast<std::uint8_t*>(block);
  }
  buffer = {buffer.data, n, capacity, 0, error_none};
  buffer.data[n] = 0;
  return true;
}

bool set_length(byte_buffer& buffer, std::uint32_t n) noexcept {
  const std::uint32_t old_length = buffer.length;
  if (!resize(buffer, n)) return false;
  if (n > old_length) std::memset(buffer.data + old_length, 0, n - old_length);
  return true;
}

void set_position(byte_buffer& buffer, std::uint32_t p) noexcept {
  buffer.position = p < buffer.length ? p : buffer.length;
}

void clear_error(byte_buffer& buffer) noexcept { buffer.error = error_none; }

content_range content_part(const byte_buffer& buffer, std::uint32_t pos,
                           std::uint32_t len) noexcept {
  const std::uint32_t start = pos < buffer.length ? pos : buffer.length;
  const std::uint32_t rest = buffer.length - start;
  return {buffer.data + start, len < rest ? len : rest};
}

bool lies_in(const byte_buffer& buffer, const void* p) noexcept {
  // Compared as integers: ordering pointers into different objects is unspecified.
  const auto address = reinterpret_cast<std::uintptr_t>(p);
  const auto start = reinterpret_cast<std::uintptr_t>(buffer.data);
  return buffer.data != nullptr && address >= start && address - start < buffer.capacity;
}

const std::uint8_t* read_span(byte_buffer& buffer, std::uint32_t count) noexcept {
  std::uint32_t offset;
  if (!take_for_read(buffer, count, offset)) return nullptr;
  // A buffer without storage can only yield an empty span, which still needs a place.
  static constexpr std::uint8_t kNoBytes[1] = {0};
  return buffer.data != nullptr ? buffer.data + offset : kNoBytes;
}

bool read_bytes(byte_buffer& buffer, void* destination, std::uint32_t count) noexcept {
  const std::uint8_t* span = read_span(buffer, count);
  if (span == nullptr) return false;
  if (count != 0) std::memcpy(destination, span, count);
  return true;
}

const char* read_string(byte_buffer& buffer) noexcept {
  if (buffer.error != error_none) return nullptr;
  const std::uint32_t remaining = buffer.length - buffer.position;
  const void* terminator =
      remaining != 0 ? std::memchr(buffer.data + buffer.position, 0, remaining) : nullptr;
  if (terminator == nullptr) {
    buffer.error = error_end_of_data;
    return nullptr;
  }
  const char* text = reinterpret_cast<const char*>(buffer.data + buffer.position);
  buffer.position =
      static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(terminator) - buffer.data) + 1;
  return text;
}

namespace {

// Makes room for count > 0 bytes at the position and returns where they go, moving the
// position past them; the caller fills them at once. Null when the write is refused.
std::uint8_t* claim_for_write(byte_buffer& buffer, std::uint32_t count) {
  if (buffer.error != error_none) return nullptr;
  std::uint8_t* place;
  if (claim_in_block(buffer, count, place)) return place;
  // Past the block, and so past the content: the length must grow.
  const std::uint64_t end = std::uint64_t{buffer.position} + count;
  if (end >= kLengthLimit || !resize(buffer, static_cast<std::uint32_t>(end))) {
    buffer.error = error_out_of_memory;
    return nullptr;
  }
  place = buffer.data + buffer.position;
  buffer.position += count;
  return place;
}

// A host may pass back a text the library handed out from this very buffer. A write that
// grows the buffer may move that block, and a hex decode overwrites what it has yet to
// read, so such a source is first copied out, exactly as the host could have done, and the
// write made from the copy. The copy is a record of its own; one that cannot be made fails
// the write for want of storage.
template <typename Write>
bool write_from_copy(byte_buffer& buffer, const void* source, std::uint64_t size, Write write) {
  byte_buffer copy{};
  bool written = false;
  if (size < kLengthLimit && resize(copy, static_cast<std::uint32_t>(size))) {
    std::memcpy(copy.data, source, static_cast<std::size_t>(size));
    written = write(copy.data);
  } else {
    buffer.error = error_out_of_memory;
  }
  clear(copy);
  return written;
}

}  // namespace

bool write_bytes(byte_buffer& buffer, const void* source, std::uint32_t count) noexcept {
  if (buffer.error != error_none) return false;
  if (count == 0) return true;
  if (std::uint64_t{buffer.position} + count > buffer.length && lies_in(buffer, source)) {
    return write_from_copy(buffer, source, count, [&](const std::uint8_t* copied) {
      return write_bytes(buffer, copied, count);
    });
  }
  std::uint8_t* place = claim_for_write(buffer, count);
  if (place == nullptr) return false;
  std::memmove(place, source, count);  // an in-place source may overlap its destination
  return true;
}

bool write_number_with_growth(byte_buffer& buffer, std::uint64_t value,
                              std::uint32_t count) noexcept {
  std::uint8_t* place = claim_for_write(buffer, count);
  if (place == nullptr) return false;
  std::uint8_t bytes[sizeof value];
  store_le(bytes, value);  // the low count bytes, little-endian, come first
  std::memcpy(place, bytes, count);
  return true;
}

bool write_hex(byte_buffer& buffer, const char* hex_text, std::uint32_t count) noexcept {
  if (buffer.error != error_none) return false;
  if (count == 0) return true;
  if (lies_in(buffer, hex_text)) {
    return write_from_copy(buffer, hex_text, std::uint64_t{count} * 2,
                           [&](const std::uint8_t* copied) {
                             return write_hex(buffer, reinterpret_cast<const char*>(copied), count);
                           });
  }
  std::uint8_t* place = claim_for_write(buffer, count);
  if (place == nullptr) return false;
  hex_decode(hex_text, count, place);
  return true;
}

namespace {

// Stores from the text into at most `room` bytes at `place`, as copy_to_end does.
hex_scan store_to_end(const char* text, text_form form, std::size_t room, std::uint8_t* place) {
  switch (form) {
    case text_form::data:
      return copy_to_end(text, room, place, false);
    case text_form::data_and_zero:
      return copy_to_end(text, room, place, true);
    case text_form::hex:
      break;
  }
  return hex_decode_to_end(text, room, place);
}

// Characters of the text a byte of the write takes.
std::size_t characters_per_byte(text_form form) { return form == text_form::hex ? 2 : 1; }

// The bytes the whole text gives, of which the first `stored` were stored already and so
// are known to come from characters other than the terminator.
std::uint64_t bytes_of_text(const char* text, text_form form, std::size_t stored) {
  const std::uint64_t before = std::uint64_t{stored} * characters_per_byte(form);
  const std::uint64_t characters = before + std::strlen(text + before);
  switch (form) {
    case text_form::data:
      return characters;
    case text_form::data_and_zero:
      return characters + 1;
    case text_form::hex:
      break;
  }
  return characters / 2;
}

// Stores count bytes of the text from its byte `from` on, at `place`.
void store_counted(const char* text, text_form form, std::uint32_t from, std::uint32_t count,
                   std::uint8_t* place) {
  if (form == text_form::hex) {
    hex_decode(text + std::size_t{from} * 2, count, place);
  } else {
    std::memcpy(place, text + from, count);  // a terminator among them is the text's own
  }
}

bool write_counted(byte_buffer& buffer, const char* text, text_form form, std::uint64_t count) {
  if (count >= kLengthLimit) {
    buffer.error = error_out_of_memory;
    return false;
  }
  const auto n = static_cast<std::uint32_t>(count);
  return form == text_form::hex ? write_hex(buffer, text, n) : write_bytes(buffer, text, n);
}

bool write_measured(byte_buffer& buffer, const char* text, text_form form) {
  return write_counted(buffer, text, form, bytes_of_text(text, form, 0));
}

// The characters of hex text a write inside the content looks through for the terminator
// first. A text that ends among them is decoded into place once measured, and read again
// from the caches; a longer one is decoded into the block's room past the content, where
// the room can hold what those characters give, and moved into place: reading it a second
// time from memory costs more than the move. Data is always measured first: its move costs
// as much as its copy, and more than reading it again. Measured in bench/bufkit_bench.cc
// (Hex_WriteHex, Copy_WriteData): equal at 16 MiB of bytes, staging faster at 64 MiB and
// slower at 64 KiB.
constexpr std::size_t kHexMeasuredFirst = std::size_t{4} << 20;

// Whether a write inside the content stages its bytes past the content; when it does not,
// it has been made as a measured write, with this result.
bool staged_inside(byte_buffer& buffer, const char* text, text_form form, bool& written) {
  if (form == text_form::hex) {
    const std::size_t characters = strnlen(text, kHexMeasuredFirst);
    const bool measured = characters < kHexMeasuredFirst;
    if (!measured && buffer.capacity - buffer.length >= kHexMeasuredFirst / 2) return true;
    written = write_counted(buffer, text, form,
                            measured ? characters / 2
                                     : bytes_of_text(text, form, kHexMeasuredFirst / 2));
    return false;
  }
  written = write_measured(buffer, text, form);
  return false;
}

}  // namespace

bool write_text(byte_buffer& buffer, const char* text, text_form form) noexcept {
  if (buffer.error != error_none) return false;
  if (buffer.data == nullptr || lies_in(buffer, text)) return write_measured(buffer, text, form);
  const std::uint32_t start = buffer.position, old_length = buffer.length;
  const bool appended = start == old_length;
  bool written;
  if (!appended && !staged_inside(buffer, text, form, written)) return written;
  // The bytes go first where no content is: from the terminator's byte to the block's end.
  // Appended, that is their place, less the last byte, which their own terminator needs.
  // Inside the content, they wait there while what they will overwrite must stay as it is,
  // and move down once the write can no longer fail.
  const std::uint32_t room = buffer.capacity - old_length - (appended ? 1 : 0);
  const hex_scan scan = store_to_end(text, form, room, buffer.data + old_length);
  std::uint64_t count = scan.count;
  std::uint32_t waiting = room;  // bytes stored past the content
  if (scan.ended) {
    waiting = static_cast<std::uint32_t>(count);
  } else {
    count = bytes_of_text(text, form, room);
  }
  const std::uint64_t end = std::uint64_t{start} + count;
  if (end >= buffer.capacity) {
    if (end >= kLengthLimit || !resize(buffer, static_cast<std::uint32_t>(end))) {
      if (buffer.data != nullptr) buffer.data[old_length] = 0;  // the room began with it
      buffer.error = error_out_of_memory;
      return false;
    }
    // The growth keeps the stored bytes unless the block is taken afresh for an empty buffer.
    if (old_length == 0) waiting = 0;
  }
  std::uint8_t* const data = buffer.data;
  if (!appended) std::memmove(data + start, data + old_length, waiting);
  store_counted(text, form, waiting, static_cast<std::uint32_t>(count) - waiting,
                data + start + waiting);
  if (end > buffer.length) buffer.length = static_cast<std::uint32_t>(end);
  data[buffer.length] = 0;  // also where bytes waited for a write that stays inside
  buffer.position = static_cast<std::uint32_t>(end);
  return true;
}

}  // namespace bufkit
