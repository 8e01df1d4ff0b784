#include "files/save_steps.h"

namespace bufkit {

bool create_temporary(const save_target& target, temporary_file& temporary) noexcept {
  return create_temporary_file(target, temporary);
}

bool write_temporary(temporary_file& temporary, const std::uint8_t* bytes,
                     std::uint32_t size) noexcept {
  return write_all(temporary.descriptor, bytes, size);
}

bool flush_temporary(temporary_file& temporary) noexcept {
  return flush_to_device(temporary.descriptor);
}

bool close_temporary(temporary_file& temporary) noexcept {
  const int descriptor = temporary.descriptor;
  temporary.descriptor = -1;  // closed whatever the close reports
  return close_descriptor(descriptor);
}

bool rename_temporary(const save_target& target, temporary_file& temporary) noexcept {
  return rename_over_target(target, temporary);
}

bool sync_directory(const save_target& target) noexcept { return sync_target_directory(target); }

void discard_temporary(const save_target& target, temporary_file& temporary) noexcept {
  remove_temporary_file(target, temporary);
}

}  // namespace bufkit
