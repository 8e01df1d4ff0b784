/*
 * Resolves, hands out and takes back buffer ids in the shared table, with in_use alone deciding
 * whether an id is live.
 */
#include "library/slot_table.h"

#include "records/convert.h"
#include "library/library.h"

namespace bufkit {

slot_table::~slot_table() {
  for (std::uint32_t i = kSlotCount; i-- > 0;) clear(slots[i].buffer);
}

buffer_slot* lookup_slot(double id) noexcept {
  std::uint32_t n;
  // An id of 0 must fail here, or n - 1 would wrap.
  if (!to_id(id, kSlotCount, n)) return nullptr;
  buffer_slot& slot = library_slots().slots[n - 1];
  return slot.in_use ? &slot : nullptr;
}

std::uint32_t claim_slot() noexcept {
  buffer_slot* slots = library_slots().slots;
  for (std::uint32_t i = 0; i < kSlotCount; ++i) {
    if (!slots[i].in_use) {
      slots[i].in_use = true;
      return i + 1;
    }
  }
  return 0;
}

void retire_slot(buffer_slot& slot) noexcept {
  // claim_slot clears nothing, so the old bytes must go now.
  clear(slot.buffer);
  slot.in_use = false;
}

}  // namespace bufkit
