/*
 * Loads a buffer from a file or saves one to it, by id. An id without a slot answers kNoBuffer
 * before the path is used; a failed transfer answers kFailed.
 */
#include "exports/export.h"
#include "files/whole_file.h"
#include "library/slot_table.h"
#include "records/convert.h"

using namespace bufkit;

BUFKIT_EXPORT double BUFKIT_CALL buffer_readfromfile(double id, const char* path) noexcept {
  buffer_slot* slot = lookup_slot(id);
  if (slot == nullptr) return kNoBuffer;
  return load_file(slot->buffer, to_text(path)) ? kDone : kFailed;
}

BUFKIT_EXPORT double BUFKIT_CALL buffer_writetofile(double id, const char* path) noexcept {
  buffer_slot* slot = lookup_slot(id);
  if (slot == nullptr) return kNoBuffer;
  return save_file(slot->buffer, to_text(path)) ? kDone : kFailed;
}
