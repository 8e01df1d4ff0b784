// The steps of a save, one function each, in the order save_file takes them, for each of
// its two ways of saving a file. This is the seam of the fault tests: the shipped library
// links save_steps.cc, and a test build links in its place a version that fails a chosen
// step (or ends the process there), so that every way a save can fail is reached without a
// full disk.
#ifndef BUFKIT_FILES_SAVE_STEPS_H
#define BUFKIT_FILES_SAVE_STEPS_H

#include <cstdint>

#include "platform/file_io.h"

namespace bufkit {

// Replacing the file through a temporary one:
// 1. Creates the temporary file beside the target.
bool create_temporary(const save_target& target, side_file& temporary) noexcept;
// 2. Writes the whole content into it.
bool write_temporary(side_file& temporary, const std::uint8_t* bytes, std::uint32_t size) noexcept;
// 3. Flushes it to the device.
bool flush_temporary(side_file& temporary) noexcept;
// 4. Closes it: the last point at which the system may report a failed write.
bool close_temporary(side_file& temporary) noexcept;
// 5. Renames it over the target.
rename_outcome rename_temporary(const save_target& target, side_file& temporary) noexcept;
// 6. Syncs the target's directory, so the rename survives a crash.
bool sync_directory(const save_target& target) noexcept;
// After a failure in steps 2 to 5: removes what is left of the temporary file. No step.
void discard_temporary(side_file& temporary) noexcept;

// Rewriting the file in place behind a backup copy of its old content:
// 1. Creates the backup file, beside the target or in the system's temporary folder, under
//    a name that says it is not finished.
bool create_backup(const save_target& target, side_file& backup) noexcept;
// 2. Copies the target's content into it.
bool copy_to_backup(const save_target& target, side_file& backup) noexcept;
// 3. Flushes it to the device and only then names it the backup: from here a whole copy of
//    the old content survives a crash, under that name.
bool flush_backup(side_file& backup) noexcept;
// 4. Writes the content over the target from its start.
bool write_in_place(const save_target& target, const std::uint8_t* bytes,
                    std::uint32_t size) noexcept;
// 5. Cuts the target to the content's length.
bool truncate_in_place(const save_target& target, std::uint32_t size) noexcept;
// 6. Flushes the target to the device.
bool flush_in_place(const save_target& target) noexcept;
// 7. Removes the backup, which the target's new content has made needless, and flushes its
//    folder.
bool remove_backup(side_file& backup) noexcept;
// After a failure, save_file puts the old content back or removes the backup through the
// platform's calls: recovery is no step.

}  // namespace bufkit

#endif
