// Copies of a whole buffer, or a part of one, into another at its position.
#include "exports/export.h"
#include "library/slot_table.h"
#include "records/byte_buffer.h"
#include "records/convert.h"

using namespace bufkit;

BUFKIT_EXPORT double BUFKIT_CALL buffer_write_buffer(double destination, double source) noexcept {
  return buffer_write_buffer_part(destination, source, 0.0, 4294967295.0);
}

BUFKIT_EXPORT double BUFKIT_CALL buffer_write_buffer_part(double destination, double source,
                                                          double pos, double len) noexcept {
  buffer_slot* to = lookup_slot(destination);
  if (to == nullptr) return kNoBuffer;
  const buffer_slot* from = lookup_slot(source);
  if (from == nullptr) return kNoBuffer;
  if (to == from) return kDone;  // a buffer copied into itself is left as it is
  const content_range part = content_part(from->buffer, to_uint32(pos), to_uint32(len));
  write_bytes(to->buffer, part.bytes, part.count);  // a refusal lands in the error code
  return kDone;
}
