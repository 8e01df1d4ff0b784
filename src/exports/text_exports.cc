// Strings, raw data and hex text between the host and a buffer.
#include "exports/export.h"
#include "kernels/hex.h"
#include "library/result_string.h"
#include "library/slot_table.h"
#include "records/byte_buffer.h"
#include "records/convert.h"

using namespace bufkit;

// The text form handed to write_text is all that sets this apart from buffer_write_data and
// buffer_write_hex. kDone tells the host that the id named a buffer, not how the write went.
BUFKIT_EXPORT double BUFKIT_CALL buffer_write_string(double id, const char* text) noexcept {
  buffer_slot* slot = lookup_slot(id);
  if (slot == nullptr) return kNoBuffer;
  text = to_text(text);
  write_text(slot->buffer, text, text_form::data_and_zero);
  return kDone;
}

BUFKIT_EXPORT const char* BUFKIT_CALL buffer_read_string(double id) noexcept {
  buffer_slot* slot = lookup_slot(id);
  if (slot == nullptr) return empty_text;
  const char* text = read_string(slot->buffer);
  // A null from the read becomes empty_text, as for an unknown id, so the host cannot tell either
  // from an empty string.
  return text != nullptr ? text : empty_text;
}

BUFKIT_EXPORT double BUFKIT_CALL buffer_write_data(double id, const char* text) noexcept {
  buffer_slot* slot = lookup_slot(id);
  if (slot == nullptr) return kNoBuffer;
  text = to_text(text);
  write_text(slot->buffer, text, text_form::data);
  return kDone;
}

BUFKIT_EXPORT const char* BUFKIT_CALL buffer_read_data(double id, double len) noexcept {
  buffer_slot* slot = lookup_slot(id);
  if (slot == nullptr) return empty_text;
  const char* text = read_into_result(slot->buffer, to_uint32(len));
  return text != nullptr ? text : empty_text;
}

BUFKIT_EXPORT double BUFKIT_CALL buffer_write_hex(double id, const char* text) noexcept {
  buffer_slot* slot = lookup_slot(id);
  if (slot == nullptr) return kNoBuffer;
  text = to_text(text);
  write_text(slot->buffer, text, text_form::hex);
  return kDone;
}

BUFKIT_EXPORT const char* BUFKIT_CALL buffer_read_hex(double id, double count) noexcept {
  buffer_slot* slot = lookup_slot(id);
  if (slot == nullptr) return empty_text;
  const std::uint32_t n = to_uint32(count);
  // Widened before doubling: in 32 bits a count of 2147483648 would wrap to 0, but here it gives
  // 4294967296, which begin_result refuses before the buffer is read.
  std::uint8_t* text = begin_result(std::uint64_t{n} * 2);
  if (text == nullptr) return empty_text;
  const std::uint8_t* bytes = read_span(slot->buffer, n);
  if (bytes == nullptr) return empty_text;
  hex_encode(bytes, n, reinterpret_cast<char*>(text));
  // The digits lie in the one library-wide result string, so the pointer holds only until the next
  // begin_result clears or resizes it.
  return result_text();
}
