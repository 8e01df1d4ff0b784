// The file calls on POSIX systems, behind file_io.h.
#include "platform/file_io.h"

#include <fcntl.h>
#include <sys/random.h>  // getentropy
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>  // renameat
#include <cstring>

#include "platform/side_file_name.h"

namespace bufkit {

namespace {

// The most one read or write call is asked to move: fits every platform's count type.
constexpr std::size_t kMaxTransfer = std::size_t{1} << 30;

bool random_bits(std::uint64_t& bits) { return getentropy(&bits, sizeof bits) == 0; }

// Interrupted opens (a signal while the system waits on a slow device) are retried, as
// every call here that a signal can interrupt.
int open_retrying(const char* path, int flags) {
  int descriptor;
  do {
    descriptor = open(path, flags);
  } while (descriptor < 0 && errno == EINTR);
  return descriptor;
}

// Opens take O_NONBLOCK so that a pipe without a partner cannot make them wait; once open, a
// device or pipe is read and written blocking as usual. (A regular file keeps the flag: it
// means nothing there, and clearing it would cost every load a call.) None of the other
// flags F_SETFL sets was asked for, so clearing them all clears just this one.
bool set_blocking(int descriptor) { return fcntl(descriptor, F_SETFL, 0) == 0; }

std::int64_t read_retrying(int descriptor, void* into, std::size_t size) {
  ssize_t got;
  do {
    got = read(descriptor, into, size < kMaxTransfer ? size : kMaxTransfer);
  } while (got < 0 && errno == EINTR);
  return got;
}

// Copies `path` to `resolved` with the symbolic links of its last component followed, as
// open would follow them. False for a loop or a path too long for the system.
bool follow_links(const char* path, char (&resolved)[kPathCapacity]) {
  const std::size_t length = std::strlen(path);
  if (length >= kPathCapacity) return false;
  std::memcpy(resolved, path, length + 1);
  for (int hop = 0; hop < 40; ++hop) {  // the kernel's own limit
    struct stat info;
    if (lstat(resolved, &info) != 0 || !S_ISLNK(info.st_mode)) return true;
    char link[kPathCapacity];
    const ssize_t size = readlink(resolved, link, sizeof link);
    if (size <= 0 || static_cast<std::size_t>(size) >= sizeof link) return false;
    // An absolute link replaces the whole path; a relative one names a file in the link's
    // own directory.
    std::size_t keep = 0;
    if (const char* slash = std::strrchr(resolved, '/'); slash != nullptr && link[0] != '/') {
      keep = static_cast<std::size_t>(slash - resolved) + 1;
    }
    if (keep + static_cast<std::size_t>(size) >= kPathCapacity) return false;
    std::memcpy(resolved + keep, link, static_cast<std::size_t>(size));
    resolved[keep + static_cast<std::size_t>(size)] = '\0';
  }
  return false;
}

int open_directory_of(save_target& target) {
  char* slash = std::strrchr(target.path, '/');
  target.name = slash == nullptr ? target.path : slash + 1;
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  if (slash == nullptr) return open_retrying(".", kFlags);
  if (slash == target.path) return open_retrying("/", kFlags);
  *slash = '\0';
  const int directory = open_retrying(target.path, kFlags);
  *slash = '/';
  return directory;
}

}  // namespace

bool open_for_reading(const char* path, read_stream& stream) noexcept {
  stream = {open_retrying(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY), false};
  if (stream.descriptor < 0) return false;
  struct stat info;
  // A directory opens here, but holds nothing to read.
  if (fstat(stream.descriptor, &info) == 0 && !S_ISDIR(info.st_mode)) {
    // A pipe stays non-blocking for its first read, which answers at once (see read_some).
    stream.awaiting_writer = S_ISFIFO(info.st_mode);
    if (S_ISREG(info.st_mode) || stream.awaiting_writer || set_blocking(stream.descriptor)) {
      return true;
    }
  }
  close_stream(stream);
  return false;
}

std::int64_t read_some(read_stream& stream, void* into, std::size_t size) noexcept {
  if (stream.awaiting_writer) {
    // Without a writer this first read ends at once (0); with one it has bytes or would wait.
    stream.awaiting_writer = false;
    const std::int64_t got = read_retrying(stream.descriptor, into, size);
    if (got == 0 || (got < 0 && errno != EAGAIN) || !set_blocking(stream.descriptor)) return -1;
    if (got > 0) return got;
  }
  return read_retrying(stream.descriptor, into, size);
}

std::int64_t claimed_size(read_stream& stream) noexcept {
  const off_t size = lseek(stream.descriptor, 0, SEEK_END);
  lseek(stream.descriptor, 0, SEEK_SET);  // a failure here shows up as a short read
  return size;
}

void close_stream(read_stream& stream) noexcept {
  close(stream.descriptor);  // nothing was written, so closing cannot lose anything
  stream.descriptor = -1;
}

void open_target(const char* path, save_target& target) noexcept {
  target.kind = target_kind::refused;
  target.descriptor = -1;
  target.directory = -1;
  if (!follow_links(path, target.path)) return;
  // Opened for writing but not cut: the system decides whether the file may be written (a
  // read-only file may not, though its directory would let a rename replace it), and a
  // pipe without a reader is refused at once instead of waiting for one.
  const int descriptor = open_retrying(target.path, O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (descriptor < 0) {
    if (errno != ENOENT) return;
    target.kind = target_kind::missing;
  } else {
    struct stat info;
    const bool known = fstat(descriptor, &info) == 0;
    if (known && S_ISREG(info.st_mode)) {
      close(descriptor);
      target.kind = target_kind::regular;
      target.mode = info.st_mode & 07777;
      target.owner = info.st_uid;
      target.group = info.st_gid;
    } else {
      if (known && set_blocking(descriptor)) {
        target.kind = target_kind::special;
        target.descriptor = descriptor;
      } else {
        close(descriptor);
      }
      return;
    }
  }
  target.directory = open_directory_of(target);
  if (target.directory < 0 || target.name[0] == '\0') target.kind = target_kind::refused;
}

void close_target(save_target& target) noexcept {
  if (target.descriptor >= 0) close(target.descriptor);
  if (target.directory >= 0) close(target.directory);
  target.descriptor = -1;
  target.directory = -1;
}

bool size_within_limit(std::uint64_t size) noexcept {
  struct rlimit limit;
  return getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
         size <= limit.rlim_cur;
}

bool write_all(int descriptor, const void* bytes, std::size_t size) noexcept {
  const auto* next = static_cast<const char*>(bytes);
  while (size != 0) {
    const ssize_t wrote = write(descriptor, next, size < kMaxTransfer ? size : kMaxTransfer);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    next += wrote;
    size -= static_cast<std::size_t>(wrote);
  }
  return true;
}

bool close_descriptor(int descriptor) noexcept {
  // On Linux an interrupted close has still closed the descriptor, and the flush before it
  // has already reported how the writes went.
  return close(descriptor) == 0 || errno == EINTR;
}

bool create_temporary_file(const save_target& target, temporary_file& temporary) noexcept {
  temporary.descriptor = -1;
  temporary.exists = false;
  std::uint64_t bits;
  if (!random_bits(bits)) return false;
  temporary_name(temporary.name, bits);
  const bool replacing = target.kind == target_kind::regular;
  // O_EXCL with O_NOFOLLOW: never an existing file, never through a planted link.
  constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  do {
    temporary.descriptor =
        openat(target.directory, temporary.name, kFlags, replacing ? 0600 : 0666);
  } while (temporary.descriptor < 0 && errno == EINTR);
  temporary.exists = temporary.descriptor >= 0;
  if (!temporary.exists || !replacing) return temporary.exists;
  // The owner first: a change of owner clears the set-user-ID and set-group-ID bits. An
  // owner the process may not give leaves the file the process's own.
  if (fchown(temporary.descriptor, target.owner, target.group) != 0) errno = 0;
  if (fchmod(temporary.descriptor, target.mode) == 0) return true;
  remove_temporary_file(target, temporary);
  return false;
}

bool flush_to_device(int descriptor) noexcept {
  int result;
  do {
    result = fsync(descriptor);
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

bool rename_over_target(const save_target& target, temporary_file& temporary) noexcept {
  if (renameat(target.directory, temporary.name, target.directory, target.name) != 0) return false;
  temporary.exists = false;
  return true;
}

bool sync_target_directory(const save_target& target) noexcept {
  // EINVAL: a file system that cannot sync a directory, which has nothing to make durable.
  return flush_to_device(target.directory) || errno == EINVAL;
}

void remove_temporary_file(const save_target& target, temporary_file& temporary) noexcept {
  if (temporary.descriptor >= 0) close(temporary.descriptor);
  temporary.descriptor = -1;
  if (temporary.exists) unlinkat(target.directory, temporary.name, 0);
  temporary.exists = false;
}


}  // namespace bufkit
