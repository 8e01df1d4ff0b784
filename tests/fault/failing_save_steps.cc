// The steps of a save, failing one chosen step or ending the process there: linked into the
// fault-injection tests in place of the library's own, so that a save can be made to fail,
// or be killed, at every step in turn. A step that is not failed does what the library's
// own does.
#include "fault/failing_save_steps.h"

#include <cstdlib>

namespace failing_save_steps {
long fail_at = -1;
long kill_at = -1;
long steps = 0;
long failures = 0;
const char* failed = nullptr;
void (*before_step)(long index) = nullptr;
}  // namespace failing_save_steps

namespace {

constexpr int kKilled = 137;

bool refused(const char* step) {
  const long index = failing_save_steps::steps++;
  if (failing_save_steps::before_step != nullptr) failing_save_steps::before_step(index);
  // Ends at once, as a kill would: no destructor runs and nothing is flushed or removed.
  if (index == failing_save_steps::kill_at) std::_Exit(kKilled);
  if (index != failing_save_steps::fail_at) return false;
  ++failing_save_steps::failures;
  failing_save_steps::failed = step;
  return true;
}

}  // namespace

namespace bufkit {

bool create_temporary(const save_target& target, side_file& temporary) noexcept {
  if (refused("create")) return false;
  return create_temporary_file(target, temporary);
}

bool write_temporary(side_file& temporary, const std::uint8_t* bytes, std::uint32_t size) noexcept {
  if (refused("write")) return false;
  return write_all(temporary.descriptor, bytes, size);
}

bool flush_temporary(side_file& temporary) noexcept {
  if (refused("flush")) return false;
  return flush_to_device(temporary.descriptor);
}

bool close_temporary(side_file& temporary) noexcept {
  const int descriptor = temporary.descriptor;
  temporary.descriptor = -1;
  // A failed close has closed the file all the same.
  const bool closed = close_descriptor(descriptor);
  return !refused("close") && closed;
}

rename_outcome rename_temporary(const save_target& target, side_file& temporary) noexcept {
  if (refused("rename")) return rename_outcome::failed;
  return rename_over_target(target, temporary);
}

bool sync_directory(const save_target& target) noexcept {
  if (refused("sync")) return false;
  return sync_target_directory(target);
}

void discard_temporary(side_file& temporary) noexcept { remove_side_file(temporary); }

bool create_backup(const save_target& target, side_file& backup) noexcept {
  if (refused("create backup")) return false;
  return create_backup_file(target, backup);
}

bool copy_to_backup(const save_target& target, side_file& backup) noexcept {
  if (refused("copy to backup")) return false;
  return copy_target_to_backup(target, backup);
}

bool flush_backup(side_file& backup) noexcept {
  if (refused("flush backup")) return false;
  return flush_backup_file(backup);
}

// Fails after writing half the content, as a full disk would, so the target is torn.
bool write_in_place(const save_target& target, const std::uint8_t* bytes,
                    std::uint32_t size) noexcept {
  const bool wrote_half = write_over_target(target, bytes, size / 2);
  if (refused("write in place")) return false;
  return wrote_half && write_all(target.descriptor, bytes + size / 2, size - size / 2);
}

bool truncate_in_place(const save_target& target, std::uint32_t size) noexcept {
  if (refused("truncate")) return false;
  return truncate_target(target, size);
}

bool flush_in_place(const save_target& target) noexcept {
  if (refused("flush in place")) return false;
  return flush_to_device(target.descriptor);
}

bool remove_backup(side_file& backup) noexcept {
  if (refused("remove backup")) {
    keep_side_file(backup);
    return false;
  }
  return remove_backup_file(backup);
}

}  // namespace bufkit
