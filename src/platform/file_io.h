// The platform's file calls, and the only files that make them: opening, reading, writing,
// flushing to the device, renaming and removing. Each system has its own file behind this
// header, file_io_posix.cc and file_io_windows.cc, and the build compiles the one that fits.
// Everything above speaks of streams, targets and temporary files and knows no platform.
//
// Paths: on POSIX they go to the system unchanged. On Windows a path that is valid UTF-8 and
// holds a byte above 127 is converted to UTF-16 and opened through the wide calls; any other
// byte string goes to the ANSI calls as it is, so hosts that pass ANSI texts keep working.
#ifndef BUFKIT_PLATFORM_FILE_IO_H
#define BUFKIT_PLATFORM_FILE_IO_H

#include <cstddef>
#include <cstdint>

namespace bufkit {

// --- Reading ---------------------------------------------------------------------------

// A file open for reading. Opens never block: a pipe is opened without waiting for a
// writer, and its first read tells whether it has one. A directory does not open.
struct read_stream {
  int descriptor;        // -1 when not open
  bool awaiting_writer;  // a pipe whose first read is still to come
};

bool open_for_reading(const char* path, read_stream& stream) noexcept;

// Up to `size` bytes: their count, 0 at the end, -1 on an error. A pipe that has no writer
// when first read is an error, not an empty file. Interrupted reads are retried.
std::int64_t read_some(read_stream& stream, void* into, std::size_t size) noexcept;

// The size the file claims (a seek to its end), or -1 when it has none, as a pipe; the
// stream is left at its start.
std::int64_t claimed_size(read_stream& stream) noexcept;

void close_stream(read_stream& stream) noexcept;

// --- Saving ----------------------------------------------------------------------------

enum class target_kind {
  refused,  // may not be written: not permitted, a directory, a pipe without a reader, a
            // Windows device name, a path the system cannot take
  missing,  // does not exist yet: a new file is made
  regular,  // an existing regular file: replaced by a new one
  special,  // an existing device or pipe: written in place, open in `descriptor`
};

// The temporary file's name: ".bufkit-", 16 hex digits of 64 random bits, ".tmp". Hidden on
// POSIX; no other program would pick it, and nobody can guess it.
inline constexpr std::size_t kTemporaryNameLength = 28;

// The records of a save, `save_target` (where a save goes: `kind`, and for a special file the
// open `descriptor`) and `temporary_file` (the new file beside the target: its `descriptor`
// and whether it `exists`), hold each system's own kind of path, so each system defines them.
// Both are large (a Windows path may take 64 KiB), so callers keep them in static storage:
// the library serves one call at a time.
}  // namespace bufkit
#if defined(_WIN32)
#include "platform/file_io_windows.h"
#else
#include "platform/file_io_posix.h"
#endif
namespace bufkit {

// Finds out what `path` names and opens what a save of that kind needs; close_target
// releases it, whatever the kind.
void open_target(const char* path, save_target& target) noexcept;
void close_target(save_target& target) noexcept;

// True when a file of `size` bytes may be written without the system raising a signal:
// on POSIX, within RLIMIT_FSIZE, whose excess would raise SIGXFSZ and kill the host.
bool size_within_limit(std::uint64_t size) noexcept;

// Writes all `size` bytes, retrying interrupted and partial writes.
bool write_all(int descriptor, const void* bytes, std::size_t size) noexcept;

// Closes the descriptor; false when the close reports a write that failed late.
bool close_descriptor(int descriptor) noexcept;

// Creates the temporary file exclusively, never through an existing name or link. A new
// target's file gets 0666 less the umask; a replaced one's gets its permission bits and,
// where the process may set it, its owner.
bool create_temporary_file(const save_target& target, temporary_file& temporary) noexcept;
// Pushes the file's content to the device (fsync; FlushFileBuffers on Windows).
bool flush_to_device(int descriptor) noexcept;
// Renames the temporary file over the target in one step.
bool rename_over_target(const save_target& target, temporary_file& temporary) noexcept;
// Makes the rename itself durable: syncs the directory (POSIX; nothing to do on Windows,
// whose rename is asked to write through).
bool sync_target_directory(const save_target& target) noexcept;
// Closes and removes the temporary file if it is still there.
void remove_temporary_file(const save_target& target, temporary_file& temporary) noexcept;

}  // namespace bufkit

#endif
