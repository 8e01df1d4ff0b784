/*
 * Hands buffers to the host as numeric ids: claiming a slot yields the id, and the other calls
 * look the slot up again from it.
 */
#include "exports/export.h"
#include "library/slot_table.h"
#include "records/convert.h"

using namespace bufkit;

BUFKIT_EXPORT double BUFKIT_CALL buffer_create(void) noexcept { return from_uint32(claim_slot()); }

BUFKIT_EXPORT double BUFKIT_CALL buffer_destroy(double id) noexcept {
  buffer_slot* slot = lookup_slot(id);
  if (slot == nullptr) return kNoBuffer;
  retire_slot(*slot);
  return kDone;
}

BUFKIT_EXPORT double BUFKIT_CALL buffer_exists(double id) noexcept {
  return lookup_slot(id) != nullptr ? 1.0 : 0.0;
}
