/*
 * Hands each step of a save to a platform file call and passes its outcome back unchanged. Nothing
 * is kept here between steps: the open descriptors travel in the caller's save_target and
 * side_file, so a step relies on the earlier ones having filled them.
 */
#include "files/save_steps.h"

namespace bufkit {

bool create_temporary(const save_target& target, side_file& temporary) noexcept {
  return create_temporary_file(target, temporary);
}

bool write_temporary(side_file& temporary, const std::uint8_t* bytes, std::uint32_t size) noexcept {
  return write_all(temporary.descriptor, bytes, size);
}

bool flush_temporary(side_file& temporary) noexcept {
  return flush_to_device(temporary.descriptor);
}

bool close_temporary(side_file& temporary) noexcept {
  const int descriptor = temporary.descriptor;
  // Cleared before the close, so that when it fails, the discard_temporary that follows in
  // replace_target does not find a descriptor number the system may have given out again.
  temporary.descriptor = -1;  // closed whatever the close reports
  return close_descriptor(descriptor);
}

rename_outcome rename_temporary(const save_target& target, side_file& temporary) noexcept {
  return rename_over_target(target, temporary);
}

bool sync_directory(const save_target& target) noexcept { return sync_target_directory(target); }

void discard_temporary(side_file& temporary) noexcept { remove_side_file(temporary); }

bool create_backup(const save_target& target, side_file& backup) noexcept {
  return create_backup_file(target, backup);
}

bool copy_to_backup(const save_target& target, side_file& backup) noexcept {
  return copy_target_to_backup(target, backup);
}

bool flush_backup(side_file& backup) noexcept { return flush_backup_file(backup); }

bool write_in_place(const save_target& target, const std::uint8_t* bytes,
                    std::uint32_t size) noexcept {
  return write_over_target(target, bytes, size);
}

// Needed when the content shrinks: 40 bytes written over an old 100 leave bytes 40 to 99 of the
// old content behind.
bool truncate_in_place(const save_target& target, std::uint32_t size) noexcept {
  return truncate_target(target, size);
}

bool flush_in_place(const save_target& target) noexcept {
  return flush_to_device(target.descriptor);
}

bool remove_backup(side_file& backup) noexcept { return remove_backup_file(backup); }

}  // namespace bufkit
