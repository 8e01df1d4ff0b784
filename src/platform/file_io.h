// The platform's file calls, and the only file that makes them: opening, reading, writing,
// flushing to the device, renaming and removing, for POSIX and for Windows. Everything above
// speaks of streams, targets and temporary files and knows no platform.
//
// Paths: on POSIX they go to the system unchanged. On Windows a path that is valid UTF-8 and
// holds a byte above 127 is converted to UTF-16 and opened through the wide calls; any other
// byte string goes to the ANSI calls as it is, so hosts that pass ANSI texts keep working.
#ifndef BUFKIT_PLATFORM_FILE_IO_H
#define BUFKIT_PLATFORM_FILE_IO_H

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
#include <cwchar>
#endif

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

#if defined(_WIN32)
// The longest path the wide calls take, in UTF-16 units with the terminator.
inline constexpr std::size_t kPathCapacity = 32768;
#else
inline constexpr std::size_t kPathCapacity = 4096;  // PATH_MAX: the most the kernel takes
#endif

// Where a save goes. Large (a Windows path may take 64 KiB), so callers keep one in static
// storage: the library serves one call at a time.
struct save_target {
  target_kind kind;
  int descriptor;  // special: open for writing; otherwise -1
#if defined(_WIN32)
  bool wide;  // the path goes through the wide calls
  wchar_t wide_path[kPathCapacity];
  char ansi_path[kPathCapacity];
  std::size_t directory_length;  // the path's first characters that name its directory
#else
  int directory;             // regular or missing: the target's directory, open; otherwise -1
  const char* name;          // the last component of `path`
  char path[kPathCapacity];  // the host's path with symbolic links of the last component
                             // followed, so a link stays and the file it names is replaced
  unsigned mode;             // regular: the permission bits to keep
  unsigned owner, group;     // regular: the owner to keep where the process may set it
#endif
};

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

// The temporary file's name: ".bufkit-", 16 hex digits of 64 random bits, ".tmp". Hidden on
// POSIX; no other program would pick it, and nobody can guess it.
inline constexpr std::size_t kTemporaryNameLength = 28;

// A new file beside a save's target.
struct temporary_file {
  int descriptor;  // -1 when not open
  bool exists;     // created and not yet renamed or removed
#if defined(_WIN32)
  wchar_t wide_path[kPathCapacity];
  char ansi_path[kPathCapacity];
#else
  char name[kTemporaryNameLength + 1];  // in the target's directory
#endif
};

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
