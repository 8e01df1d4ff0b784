// The fixed table of 100 buffer slots behind the host's ids.
#ifndef BUFKIT_LIBRARY_SLOT_TABLE_H
#define BUFKIT_LIBRARY_SLOT_TABLE_H

#include <cstdint>

#include "records/byte_buffer.h"

namespace bufkit {

inline constexpr std::uint32_t kSlotCount = 100;

// A slot that is not in use always holds an empty buffer, so a new id starts empty.
struct buffer_slot {
  byte_buffer buffer;
  bool in_use;
};

// Id n (1..100) names slots[n - 1]; id 0 is never a buffer.
struct slot_table {
  buffer_slot slots[kSlotCount];
  // Releases every slot's storage, slot 100 first.
  ~slot_table();
};

// The slot that `id` names, or null when it names no buffer in use.
buffer_slot* lookup_slot(double id) noexcept;

// Marks the lowest free slot in use and returns its id; 0 when all are in use.
std::uint32_t claim_slot() noexcept;

// Empties the slot's buffer and frees its id.
void retire_slot(buffer_slot& slot) noexcept;

}  // namespace bufkit

#endif
