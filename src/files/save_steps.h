// The steps of a save that replaces a file, one function each, in the order save_file takes
// them. This is the seam of the fault tests: the shipped library links save_steps.cc, and a
// test build links in its place a version that fails a chosen step, so that every way a
// save can fail is reached without a full disk.
#ifndef BUFKIT_FILES_SAVE_STEPS_H
#define BUFKIT_FILES_SAVE_STEPS_H

#include <cstdint>

#include "platform/file_io.h"

namespace bufkit {

// 1. Creates the temporary file beside the target.
bool create_temporary(const save_target& target, temporary_file& temporary) noexcept;
// 2. Writes the whole content into it.
bool write_temporary(temporary_file& temporary, const std::uint8_t* bytes,
                     std::uint32_t size) noexcept;
// 3. Flushes it to the device.
bool flush_temporary(temporary_file& temporary) noexcept;
// 4. Closes it: the last point at which the system may report a failed write.
bool close_temporary(temporary_file& temporary) noexcept;
// 5. Renames it over the target.
bool rename_temporary(const save_target& target, temporary_file& temporary) noexcept;
// 6. Syncs the target's directory, so the rename survives a crash.
bool sync_directory(const save_target& target) noexcept;
// After a failure in steps 2 to 5: removes what is left of the temporary file. Never fails.
void discard_temporary(const save_target& target, temporary_file& temporary) noexcept;

}  // namespace bufkit

#endif
