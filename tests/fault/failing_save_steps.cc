// The steps of a save, failing one chosen step: linked into the fault-injection tests in
// place of the library's own, so that a save can be made to fail at every step in turn.
// A step that is not failed does what the library's own does.
#include "fault/failing_save_steps.h"

namespace failing_save_steps {
long fail_at = -1;
long steps = 0;
long failures = 0;
const char* failed = nullptr;
}  // namespace failing_save_steps

namespace {

bool refused(const char* step) {
  if (failing_save_steps::steps++ != failing_save_steps::fail_at) return false;
  ++failing_save_steps::failures;
  failing_save_steps::failed = step;
  return true;
}

}  // namespace

namespace bufkit {

bool create_temporary(const save_target& target, temporary_file& temporary) noexcept {
  if (refused("create")) return false;
  return create_temporary_file(target, temporary);
}

bool write_temporary(temporary_file& temporary, const std::uint8_t* bytes,
                     std::uint32_t size) noexcept {
  if (refused("write")) return false;
  return write_all(temporary.descriptor, bytes, size);
}

bool flush_temporary(temporary_file& temporary) noexcept {
  if (refused("flush")) return false;
  return flush_to_device(temporary.descriptor);
}

bool close_temporary(temporary_file& temporary) noexcept {
  const int descriptor = temporary.descriptor;
  temporary.descriptor = -1;
  // A failed close has closed the file all the same.
  const bool closed = close_descriptor(descriptor);
  return !refused("close") && closed;
}

bool rename_temporary(const save_target& target, temporary_file& temporary) noexcept {
  if (refused("rename")) return false;
  return rename_over_target(target, temporary);
}

bool sync_directory(const save_target& target) noexcept {
  if (refused("sync")) return false;
  return sync_target_directory(target);
}

void discard_temporary(const save_target& target, temporary_file& temporary) noexcept {
  remove_temporary_file(target, temporary);
}

}  // namespace bufkit
