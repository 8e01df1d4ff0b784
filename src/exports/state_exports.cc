/*
 * Lets the host inspect and adjust a buffer's state by id. Each call looks the slot up afresh and
 * works directly on its buffer, with numbers crossing as doubles. Numeric calls answer kNoBuffer
 * for an id without a slot.
 */
#include "exports/export.h"
#include "library/slot_table.h"
#include "records/byte_buffer.h"
#include "records/convert.h"

using namespace bufkit;

// Returns the buffer's own storage, not a copy, so the pointer must not be used after that storage
// is released or moved. An unknown id and a buffer without storage both give empty_text.
BUFKIT_EXPORT const char* BUFKIT_CALL buffer_tostring(double id) noexcept {
  buffer_slot* slot = lookup_slot(id);
  if (slot == nullptr || slot->buffer.data == nullptr) return empty_text;
  return reinterpret_cast<const char*>(slot->buffer.data);
}

BUFKIT_EXPORT double BUFKIT_CALL buffer_getpos(double id) noexcept {
  buffer_slot* slot = lookup_slot(id);
  return slot != nullptr ? from_uint32(slot->buffer.position) : kNoBuffer;
}

BUFKIT_EXPORT double BUFKIT_CALL buffer_getlength(double id) noexcept {
  buffer_slot* slot = lookup_slot(id);
  return slot != nullptr ? from_uint32(slot->buffer.length) : kNoBuffer;
}

// An empty buffer at position 0 is already at its end, since 0 >= 0.
BUFKIT_EXPORT double BUFKIT_CALL buffer_atend(double id) noexcept {
  buffer_slot* slot = lookup_slot(id);
  if (slot == nullptr) return kNoBuffer;
  return slot->buffer.position >= slot->buffer.length ? 1.0 : 0.0;
}

BUFKIT_EXPORT double BUFKIT_CALL buffer_geterror(double id) noexcept {
  buffer_slot* slot = lookup_slot(id);
  return slot != nullptr ? from_uint32(slot->buffer.error) : kNoBuffer;
}

BUFKIT_EXPORT double BUFKIT_CALL buffer_clearerror(double id) noexcept {
  buffer_slot* slot = lookup_slot(id);
  if (slot == nullptr) return kNoBuffer;
  clear_error(slot->buffer);
  return kDone;
}

BUFKIT_EXPORT double BUFKIT_CALL buffer_clear(double id) noexcept {
  buffer_slot* slot = lookup_slot(id);
  if (slot == nullptr) return kNoBuffer;
  clear(slot->buffer);
  return kDone;
}

BUFKIT_EXPORT double BUFKIT_CALL buffer_setpos(double id, double pos) noexcept {
  buffer_slot* slot = lookup_slot(id);
  if (slot == nullptr) return kNoBuffer;
  set_position(slot->buffer, to_uint32(pos));
  return kDone;
}

// Unlike buffer_setpos, which answers kDone for any buffer in use, this reports a refused length
// as kFailed.
BUFKIT_EXPORT double BUFKIT_CALL buffer_setlength(double id, double len) noexcept {
  buffer_slot* slot = lookup_slot(id);
  if (slot == nullptr) return kNoBuffer;
  return set_length(slot->buffer, to_uint32(len)) ? kDone : kFailed;
}
