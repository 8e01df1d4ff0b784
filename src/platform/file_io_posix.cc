// The file calls on POSIX systems, behind file_io.h.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>  // renameat
#include <cstring>

#include "platform/file_io.h"

#if defined(__linux__)
#include <linux/fs.h>     // FS_IOC_GETFLAGS
#include <linux/magic.h>  // PROC_SUPER_MAGIC, SYSFS_MAGIC
#include <sys/vfs.h>      // fstatfs
#endif

#include "platform/glibc_floor.h"
#include "platform/side_file_name.h"

namespace bufkit {

namespace {

// The most one read or write call is asked to move: fits every platform's count type.
constexpr std::size_t kMaxTransfer = std::size_t{1} << 30;

bool random_bits(std::uint64_t& bits) { return floor_safe::getentropy(&bits, sizeof bits) == 0; }

// Interrupted opens (a signal while the system waits on a slow device) are retried, as
// every call here that a signal can interrupt.
int open_retrying(const char* path, int flags) {
  int descriptor;
  do {
    descriptor = open(path, flags);
  } while (descriptor < 0 && errno == EINTR);
  return descriptor;
}

int open_in(int directory, const char* name, int flags, mode_t mode) {
  int descriptor;
  do {
    descriptor = openat(directory, name, flags, mode);
  } while (descriptor < 0 && errno == EINTR);
  return descriptor;
}

// Opens take O_NONBLOCK so that a pipe without a partner cannot make them wait; once open, a
// device or pipe is read and written blocking as usual. (A regular file keeps the flag: it
// means nothing there, and clearing it would cost every load a call.) None of the other
// flags F_SETFL sets was asked for, so clearing them all clears just this one.
bool set_blocking(int descriptor) { return floor_safe::fcntl(descriptor, F_SETFL, 0) == 0; }

std::int64_t read_retrying(int descriptor, void* into, std::size_t size) {
  ssize_t got;
  do {
    got = read(descriptor, into, size < kMaxTransfer ? size : kMaxTransfer);
  } while (got < 0 && errno == EINTR);
  return got;
}

// The number N when `text` is exactly N's decimal digits (at most 9, so it fits an int).
int decimal(const char* text) {
  int value = 0;
  std::size_t count = 0;
  for (; text[count] >= '0' && text[count] <= '9'; ++count) {
    if (count == 9) return -1;
    value = value * 10 + (text[count] - '0');
  }
  return count > 0 && text[count] == '\0' ? value : -1;
}

const char* after_prefix(const char* text, const char* prefix) {
  const std::size_t length = std::strlen(prefix);
  return std::strncmp(text, prefix, length) == 0 ? text + length : nullptr;
}

// The descriptor that `path` names when it is one of the process's own: /dev/stdin,
// /dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N, /proc/thread-self/fd/N and
// /proc/<this process's id>/fd/N. Otherwise -1. Opening such a path would open the file
// anew (or, for the links under /proc, whatever the name the file once had now names),
// while the host means the descriptor it holds, at its offset.
int own_descriptor(const char* path) {
  static const char* const kStandard[] = {"/dev/stdin", "/dev/stdout", "/dev/stderr"};
  for (int number = 0; number < 3; ++number) {
    if (std::strcmp(path, kStandard[number]) == 0) return number;
  }
  static const char* const kDescriptorFolders[] = {"/dev/fd/", "/proc/self/fd/",
                                                   "/proc/thread-self/fd/"};
  for (const char* prefix : kDescriptorFolders) {
    if (const char* rest = after_prefix(path, prefix)) return decimal(rest);
  }
  const char* rest = after_prefix(path, "/proc/");
  if (rest == nullptr) return -1;
  const char* fd = std::strstr(rest, "/fd/");
  if (fd == nullptr || fd - rest > 9) return -1;
  char process[10] = {};
  std::memcpy(process, rest, static_cast<std::size_t>(fd - rest));
  return decimal(process) == static_cast<int>(getpid()) ? decimal(fd + 4) : -1;
}

// A duplicate of the process's descriptor `number` when it is open for `access` (O_RDONLY
// or O_WRONLY); -1 otherwise. It shares the offset and flags of the host's: it is never
// made blocking, moved or cut here.
int borrow_descriptor(int number, int access) {
  const int flags = floor_safe::fcntl(number, F_GETFL);
  if (flags < 0 || ((flags & O_ACCMODE) != O_RDWR && (flags & O_ACCMODE) != access)) return -1;
  return floor_safe::fcntl(number, F_DUPFD_CLOEXEC, 0);
}

// Files of the kernel's interfaces: they claim a size they do not have and are written
// as a command, not stored.
bool kernel_interface(int descriptor) {
#if defined(__linux__)
  struct statfs info;
  return fstatfs(descriptor, &info) == 0 &&
         (info.f_type == PROC_SUPER_MAGIC || info.f_type == SYSFS_MAGIC);
#else
  (void)descriptor;
  return false;
#endif
}

// True when the process may add a name to the directory and remove it again: writable,
// searchable, and neither append-only nor immutable (where a temporary file could be made
// but never renamed or removed).
bool takes_new_files(int directory) {
  if (faccessat(directory, ".", W_OK | X_OK, AT_EACCESS) != 0) return false;
#if defined(__linux__)
  int attributes = 0;
  if (ioctl(directory, FS_IOC_GETFLAGS, &attributes) == 0 &&
      (attributes & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0) {
    return false;
  }
#endif
  return true;
}

// Copies `path` to `resolved` with the symbolic links of its last component followed, as
// open would follow them, stopping at a name of one of the process's own descriptors
// (/dev/stdout is a link to /proc/self/fd/1, which the system shows as a link to the file's
// path): its number goes to `own`, else -1. False for a loop or a path too long for the
// system.
bool follow_links(const char* path, char (&resolved)[kPathCapacity], int& own) {
  const std::size_t length = std::strlen(path);
  if (length >= kPathCapacity) return false;
  std::memcpy(resolved, path, length + 1);
  for (int hop = 0; hop < 40; ++hop) {  // the kernel's own limit
    own = own_descriptor(resolved);
    if (own >= 0) return true;
    struct stat info;
    if (floor_safe::lstat(resolved, &info) != 0 || !S_ISLNK(info.st_mode)) return true;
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

int open_directory_of(native_target& target) {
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

// A stream target through `descriptor`, which the target now owns.
void take_stream(save_target& target, int descriptor, const struct stat& info) {
  target.kind = target_kind::stream;
  target.descriptor = descriptor;
  target.durable = S_ISREG(info.st_mode) || S_ISBLK(info.st_mode);
  target.native.may_raise_sigpipe = S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode);
}

// Copies from the current offset of `from` to its end into `to` at its offset: in the
// kernel where it can, through a buffer where it cannot (across file systems, or a kernel
// without copy_file_range).
bool copy_content(int from, int to) {
#if defined(__linux__)
  for (;;) {
    const ssize_t copied = floor_safe::copy_file_range(from, nullptr, to, nullptr, kMaxTransfer, 0);
    if (copied == 0) return true;
    if (copied > 0) continue;
    if (errno == EINTR) continue;
    if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) return false;
    break;  // nothing was copied by the failed call: the buffer goes on from here
  }
#endif
  static char chunk[1 << 18];  // one call at a time
  for (;;) {
    const std::int64_t got = read_retrying(from, chunk, sizeof chunk);
    if (got == 0) return true;
    if (got < 0 || !write_all(to, chunk, static_cast<std::size_t>(got))) return false;
  }
}

bool rewind(int descriptor) { return lseek(descriptor, 0, SEEK_SET) == 0; }

void close_target_descriptor(save_target& target) {
  if (target.descriptor >= 0) close(target.descriptor);
  target.descriptor = -1;
}

bool create_side_file(const save_target& target, int directory, bool owns_directory,
                      const char* suffix, int flags, mode_t mode, side_file& file) {
  file.descriptor = -1;
  file.exists = false;
  file.native.directory = directory;
  file.native.owns_directory = owns_directory;
  std::uint64_t bits;
  if (directory < 0 || !random_bits(bits)) return false;
  side_file_name(target.native.name, std::strlen(target.native.name), bits, suffix,
                 file.native.name);
  // O_EXCL with O_NOFOLLOW: never an existing file, never through a planted link.
  file.descriptor =
      open_in(directory, file.native.name, flags | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  file.exists = file.descriptor >= 0;
  return file.exists;
}

void close_side_directory(side_file& file) {
  if (file.native.owns_directory && file.native.directory >= 0) close(file.native.directory);
  file.native.directory = -1;
  file.native.owns_directory = false;
}

}  // namespace

bool open_for_reading(const char* path, read_stream& stream) noexcept {
  stream = {-1, false, -1};
  const int own = own_descriptor(path);
  stream.descriptor = own >= 0 ? borrow_descriptor(own, O_RDONLY)
                               : open_retrying(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (stream.descriptor < 0) return false;
  struct stat info;
  // A directory opens here, but holds nothing to read.
  if (floor_safe::fstat(stream.descriptor, &info) == 0 && !S_ISDIR(info.st_mode)) {
    // Only a regular file or a block device tells its size; an own descriptor is read from
    // where it stands.
    const off_t start = own >= 0 ? lseek(stream.descriptor, 0, SEEK_CUR) : 0;
    if (S_ISREG(info.st_mode) && start >= 0) {
      stream.size = info.st_size > start ? info.st_size - start : 0;
      return true;
    }
    if (S_ISBLK(info.st_mode) && start >= 0) {
      const off_t end = lseek(stream.descriptor, 0, SEEK_END);
      if (end >= start && lseek(stream.descriptor, start, SEEK_SET) == start) {
        stream.size = end - start;
        return true;
      }
    } else if (own >= 0) {
      return true;  // as the host has it, blocking or not
    } else {
      // A pipe stays non-blocking for its first read, which answers at once (see read_some).
      stream.awaiting_writer = S_ISFIFO(info.st_mode);
      if (stream.awaiting_writer || set_blocking(stream.descriptor)) return true;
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

void close_stream(read_stream& stream) noexcept {
  close(stream.descriptor);  // nothing was written, so closing cannot lose anything
  stream.descriptor = -1;
}

void open_target(const char* path, save_target& target) noexcept {
  target.kind = target_kind::refused;
  target.descriptor = -1;
  target.other_links = target.foreign_owner = target.closed_folder = target.durable = false;
  native_target& native = target.native;
  native.directory = -1;
  native.may_raise_sigpipe = false;
  int own;
  if (!follow_links(path, native.path, own)) return;
  struct stat info;
  if (own >= 0) {
    const int descriptor = borrow_descriptor(own, O_WRONLY);
    if (descriptor < 0) return;
    if (floor_safe::fstat(descriptor, &info) == 0 && !S_ISDIR(info.st_mode)) {
      take_stream(target, descriptor, info);
    } else {
      close(descriptor);
    }
    return;
  }
  // Opened for writing but not cut: the system decides whether the file may be written (a
  // read-only file may not, though its directory would let a rename replace it), and a
  // pipe without a reader is refused at once instead of waiting for one.
  const int descriptor = open_retrying(native.path, O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (descriptor < 0) {
    if (errno != ENOENT) return;
    target.kind = target_kind::missing;
  } else if (floor_safe::fstat(descriptor, &info) != 0) {
    close(descriptor);
    return;
  } else if (!S_ISREG(info.st_mode) || kernel_interface(descriptor)) {
    if (S_ISREG(info.st_mode) || set_blocking(descriptor)) {
      take_stream(target, descriptor, info);
    } else {
      close(descriptor);
    }
    return;
  } else {
    // Closed before anything else: a file replaced while open would live on as an orphan
    // until closed, which costs the file system a journal entry for each save.
    close(descriptor);
    target.kind = target_kind::regular;
    native.mode = info.st_mode & 07777;
    native.owner = info.st_uid;
    native.group = info.st_gid;
    target.other_links = info.st_nlink > 1;
    target.foreign_owner = geteuid() != 0 && info.st_uid != geteuid();
  }
  native.directory = open_directory_of(native);
  if (native.directory < 0 || native.name[0] == '\0') {
    target.kind = target_kind::refused;
    return;
  }
  if (target.kind == target_kind::regular)
    target.closed_folder = !takes_new_files(native.directory);
}

void close_target(save_target& target) noexcept {
  close_target_descriptor(target);
  if (target.native.directory >= 0) close(target.native.directory);
  target.native.directory = -1;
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

bool write_stream(const save_target& target, const void* bytes, std::size_t size) noexcept {
  bool wrote;
  if (target.native.may_raise_sigpipe) {
    sigset_t pipe_signal, host_mask, pending;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    floor_safe::pthread_sigmask(SIG_BLOCK, &pipe_signal, &host_mask);
    // A SIGPIPE pending before the write is the host's, and the write's would merge into
    // it: then nothing is taken.
    const bool host_pending = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    wrote = write_all(target.descriptor, bytes, size);
    const int write_error = errno;
    if (!wrote && write_error == EPIPE && !host_pending && sigpending(&pending) == 0 &&
        sigismember(&pending, SIGPIPE) == 1) {
      const struct timespec at_once = {0, 0};
      while (sigtimedwait(&pipe_signal, nullptr, &at_once) < 0 && errno == EINTR) {
      }
    }
    floor_safe::pthread_sigmask(SIG_SETMASK, &host_mask, nullptr);
  } else {
    wrote = write_all(target.descriptor, bytes, size);
  }
  // EINVAL: a file system that cannot flush, which has nothing to make durable.
  return wrote && (!target.durable || flush_to_device(target.descriptor) || errno == EINVAL);
}

bool close_descriptor(int descriptor) noexcept {
  // On Linux an interrupted close has still closed the descriptor, and the flush before it
  // has already reported how the writes went.
  return close(descriptor) == 0 || errno == EINTR;
}

bool flush_to_device(int descriptor) noexcept {
  int result;
  do {
    result = fsync(descriptor);
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

bool create_temporary_file(const save_target& target, side_file& temporary) noexcept {
  const bool replacing = target.kind == target_kind::regular;
  if (!create_side_file(target, target.native.directory, false, kTemporarySuffix, O_WRONLY,
                        replacing ? 0600 : 0666, temporary)) {
    return false;
  }
  if (!replacing) return true;
  // The owner first: a change of owner clears the set-user-ID and set-group-ID bits. An
  // owner the process may not give leaves the file the process's own.
  if (fchown(temporary.descriptor, target.native.owner, target.native.group) != 0) errno = 0;
  if (fchmod(temporary.descriptor, target.native.mode) == 0) return true;
  remove_side_file(temporary);
  return false;
}

rename_outcome rename_over_target(const save_target& target, side_file& temporary) noexcept {
  if (renameat(target.native.directory, temporary.native.name, target.native.directory,
               target.native.name) != 0) {
    return errno == EBUSY || errno == EXDEV ? rename_outcome::not_here : rename_outcome::failed;
  }
  temporary.exists = false;
  return rename_outcome::renamed;
}

bool sync_target_directory(const save_target& target) noexcept {
  // EINVAL: a file system that cannot sync a directory, which has nothing to make durable.
  return flush_to_device(target.native.directory) || errno == EINVAL;
}

bool create_backup_file(const save_target& target, side_file& backup) noexcept {
  constexpr mode_t kOwnerOnly = 0600;  // the old content may be private
  if (!target.closed_folder && create_side_file(target, target.native.directory, false,
                                                kBackupSuffix, O_RDWR, kOwnerOnly, backup)) {
    return true;
  }
  const int temporary_folder = open_retrying(P_tmpdir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (create_side_file(target, temporary_folder, true, kBackupSuffix, O_RDWR, kOwnerOnly, backup)) {
    return true;
  }
  close_side_directory(backup);
  return false;
}

bool open_for_rewrite(save_target& target) noexcept {
  target.descriptor = open_in(target.native.directory, target.native.name,
                              O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0);
  struct stat info;
  if (target.descriptor >= 0 && floor_safe::fstat(target.descriptor, &info) == 0 &&
      S_ISREG(info.st_mode)) {
    return true;
  }
  close_target_descriptor(target);
  return false;
}

bool copy_target_to_backup(const save_target& target, side_file& backup) noexcept {
  // The target's descriptor may be open for writing only; the copy reads it through a new
  // one, which must be the same file.
  const int reader = open_in(target.native.directory, target.native.name,
                             O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0);
  if (reader < 0) return false;
  struct stat read_info, target_info;
  const bool copied = floor_safe::fstat(reader, &read_info) == 0 &&
                      floor_safe::fstat(target.descriptor, &target_info) == 0 &&
                      read_info.st_dev == target_info.st_dev &&
                      read_info.st_ino == target_info.st_ino &&
                      copy_content(reader, backup.descriptor);
  close(reader);
  return copied;
}

bool flush_backup_file(side_file& backup) noexcept {
  return flush_to_device(backup.descriptor) &&
         (flush_to_device(backup.native.directory) || errno == EINVAL);
}

bool write_over_target(const save_target& target, const void* bytes, std::size_t size) noexcept {
  return rewind(target.descriptor) && write_all(target.descriptor, bytes, size);
}

bool truncate_target(const save_target& target, std::uint64_t size) noexcept {
  int result;
  do {
    result = ftruncate(target.descriptor, static_cast<off_t>(size));
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

bool restore_target_from_backup(const save_target& target, side_file& backup) noexcept {
  struct stat info;
  return floor_safe::fstat(backup.descriptor, &info) == 0 && rewind(backup.descriptor) &&
         rewind(target.descriptor) && copy_content(backup.descriptor, target.descriptor) &&
         truncate_target(target, static_cast<std::uint64_t>(info.st_size)) &&
         flush_to_device(target.descriptor);
}

bool remove_side_file(side_file& file) noexcept {
  if (file.descriptor >= 0) close(file.descriptor);
  file.descriptor = -1;
  const bool removed = !file.exists || unlinkat(file.native.directory, file.native.name, 0) == 0;
  file.exists = false;
  close_side_directory(file);
  return removed;
}

void keep_side_file(side_file& file) noexcept {
  if (file.descriptor >= 0) close(file.descriptor);
  file.descriptor = -1;
  file.exists = false;
  close_side_directory(file);
}

}  // namespace bufkit
