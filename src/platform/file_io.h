// The platform's file calls, and the only files that make them: opening, reading, writing,
// flushing to the device, renaming and removing. Each system has its own file behind this
// header, file_io_posix.cc and file_io_windows.cc, and the build compiles the one that fits.
// Everything above speaks of streams, targets and side files and knows no platform.
//
// Paths: on POSIX they go to the system unchanged, and the system resolves every name in
// them (the library never builds a path from the texts of links), except that the names of
// the process's own descriptors (/dev/stdout, /dev/fd/N, /proc/self/fd/N, ...) are taken as
// those descriptors. On Windows every path goes to the wide calls: valid UTF-8 converted as
// UTF-8, any other byte string from the ANSI code page, and a path longer than MAX_PATH in
// its \\?\ form.
#ifndef BUFKIT_PLATFORM_FILE_IO_H
#define BUFKIT_PLATFORM_FILE_IO_H

#include <cstddef>
#include <cstdint>

namespace bufkit {

// --- Reading ---------------------------------------------------------------------------

// A file open for reading. Opens never block: a pipe is opened without waiting for a
// writer, and its first read tells whether it has one. A directory does not open. One of
// the process's own descriptors is read from where it stands and moves on as it is read.
// A regular file is read under a shared lock, so a save by another host of the library
// that rewrites it in place is seen whole, before or after; a lock held longer than a
// save may take fails the open.
struct read_stream {
  int descriptor;        // -1 when not open
  bool awaiting_writer;  // a pipe whose first read is still to come
  std::int64_t size;     // the bytes from where reading starts to the end; -1 when the file
                         // has no size to tell (a pipe, a character device, a socket)
};

bool open_for_reading(const char* path, read_stream& stream) noexcept;

// Up to `size` bytes: their count, 0 at the end, -1 on an error. A pipe that has no writer
// when first read is an error, not an empty file. Interrupted reads are retried.
std::int64_t read_some(read_stream& stream, void* into, std::size_t size) noexcept;

void close_stream(read_stream& stream) noexcept;

// --- Saving ----------------------------------------------------------------------------

enum class target_kind {
  refused,  // may not be written: not permitted, a directory, a pipe without a reader, a
            // Windows device name, a path the system cannot take
  missing,  // does not exist yet: a new file is made
  regular,  // an existing regular file; the facts in save_target say how it may be saved
  stream,   // takes the bytes as they come, through `descriptor`: a device, a pipe or socket
            // with a reader, a /proc or /sys file, or one of the process's own descriptors
};

// The longest name a side file may take, with its terminator: the systems' limit of 255
// bytes (POSIX) or UTF-16 units (Windows) for one component.
inline constexpr std::size_t kSideNameCapacity = 256;

// The records of a save: `native_target` and `native_side_file` hold each system's own kind
// of path and handles, so each system defines them.
}  // namespace bufkit
#if defined(_WIN32)
#include "platform/file_io_windows.h"
#else
#include "platform/file_io_posix.h"
#endif
namespace bufkit {

// Where a save goes. Large (a Windows path may take 64 KiB), so callers keep one in static
// storage: the library serves one call at a time.
struct save_target {
  target_kind kind;
  int descriptor;      // stream: open for writing. regular: the file the system opened for
                       // writing, under the save's lock; every step works on this file (on
                       // Windows from open_for_rewrite on: see native_target). Otherwise -1
  std::uint64_t size;  // regular: the old content's length, which a backup copy writes
  // A regular file's facts, which decide whether replacing it would be wrong:
  bool other_links;    // other hard links name it, and would keep the old content
  bool foreign_owner;  // its owner is another user, whom a new file could not be given
  bool closed_folder;  // its folder takes no new file (not writable, or append-only)
  // A stream's:
  bool durable;  // a block device or a regular file: flushed to the device
  native_target native;
};

// A file a save makes beside its target: the temporary file that replaces it, or the backup
// copy of its old content while it is rewritten in place.
struct side_file {
  int descriptor;  // -1 when not open
  bool exists;     // created and not yet renamed or removed
  native_side_file native;
};

// Finds out what `path` names and opens what a save of that kind needs, as the system's own
// open would reach it: the system follows the links, and its protections apply. A regular
// file is held open. On POSIX it is found in its folder, which is held open too, so no later
// step goes by a name someone could change, and a link the system follows to no file makes
// the file there, as an open that creates would (which a failed save then removes). It
// takes the save's lock, so that one save at a time writes a file and its side files: a lock
// held longer than a save may take refuses the target. close_target releases it, whatever
// the kind.
void open_target(const char* path, save_target& target) noexcept;
void close_target(save_target& target) noexcept;
// After a save that answered 1: removes what earlier saves of the target left beside it (a
// backup of a save that was killed), which the new content supersedes.
void remove_leftovers(const save_target& target) noexcept;
// After a save that answered 0: removes the file open_target made through a link, if its
// name still names that file, so a failed save leaves nothing new.
void remove_created_file(const save_target& target) noexcept;

// True when a file of `size` bytes may be written without the system raising a signal:
// on POSIX, within RLIMIT_FSIZE, whose excess would raise SIGXFSZ and kill the host.
bool size_within_limit(std::uint64_t size) noexcept;

// Writes all `size` bytes, retrying interrupted and partial writes.
bool write_all(int descriptor, const void* bytes, std::size_t size) noexcept;

// Writes all `size` bytes to a stream target. A pipe or socket whose reader has gone fails
// the write (EPIPE) without the SIGPIPE that would end the host: the signal is blocked in
// the calling thread for the write, one the write raised is taken, and the thread's mask,
// a SIGPIPE already pending and the host's handling of it are left as they were. A durable
// stream is then flushed to the device.
bool write_stream(const save_target& target, const void* bytes, std::size_t size) noexcept;

// Closes the descriptor; false when the close reports a write that failed late.
bool close_descriptor(int descriptor) noexcept;

// Pushes the file's content to the device (fsync; FlushFileBuffers on Windows).
bool flush_to_device(int descriptor) noexcept;

// The temporary file: ".<target's name>.bufkit-<16 hex digits>.tmp" beside the target, the
// name shortened to fit, the digits derived from the target's folder and name, so a save
// knows its target's leftovers by name. Created exclusively, never through an existing name
// or link (a leftover of a killed save under that name is removed first). A new
// target's file gets 0666 less the umask; a replaced one's gets its permission bits and,
// where the process may set it, its owner.
bool create_temporary_file(const save_target& target, side_file& temporary) noexcept;

enum class rename_outcome {
  renamed,
  failed,
  not_here,  // the system cannot rename over this target (a bind mount: EBUSY, EXDEV)
};
// Renames the temporary file over the target in one step.
rename_outcome rename_over_target(const save_target& target, side_file& temporary) noexcept;
// Makes the rename itself durable: syncs the directory (POSIX; nothing to do on Windows,
// whose rename is asked to write through).
bool sync_target_directory(const save_target& target) noexcept;

// The backup copy: made under the temporary file's name, which says it is not finished,
// beside the target, or in the system's temporary folder (/var/tmp or /tmp, a durable one
// first; GetTempPath) when the target's folder takes no new file. It belongs to the
// target's owner and group where the process may give them, and is readable by no one the
// target is not readable by.
bool create_backup_file(const save_target& target, side_file& backup) noexcept;
// Opens a regular target for writing it in place (into `descriptor`), where open_target
// has not already (POSIX holds it open from the start).
bool open_for_rewrite(save_target& target) noexcept;
// Copies the target's whole content into the backup.
bool copy_target_to_backup(const save_target& target, side_file& backup) noexcept;
// Flushes the backup to the device, and only then gives it the backup's name,
// ".<target's name>.bufkit-<16 hex digits>.bak" (replacing an older one), flushed in its
// folder: a file under that name is always a whole copy.
bool flush_backup_file(side_file& backup) noexcept;
// Writes the bytes over the target from its start, then cuts it to `size`.
bool write_over_target(const save_target& target, const void* bytes, std::size_t size) noexcept;
bool truncate_target(const save_target& target, std::uint64_t size) noexcept;
// Puts the backup's content back over the target, cut to its length and flushed.
bool restore_target_from_backup(const save_target& target, side_file& backup) noexcept;

// Closes the side file and removes it if it is still there; false when it could not be
// removed.
bool remove_side_file(side_file& file) noexcept;
// Removes the backup as remove_side_file does, and flushes its folder, so that a power cut
// cannot bring it back beside the new content.
bool remove_backup_file(side_file& backup) noexcept;
// Closes the side file and keeps it: a backup that could not be put back holds the only
// whole copy of the old content.
void keep_side_file(side_file& file) noexcept;

}  // namespace bufkit

#endif
