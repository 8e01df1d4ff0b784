// The file calls on POSIX systems, behind file_io.h.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>  // flock
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>  // nanosleep
#include <unistd.h>

#include <cerrno>
#include <cstdio>  // renameat, snprintf
#include <cstring>

#include "platform/file_io.h"

#if defined(__linux__)
#include <linux/fs.h>     // FS_IOC_GETFLAGS
#include <linux/magic.h>  // PROC_SUPER_MAGIC, SYSFS_MAGIC, TMPFS_MAGIC, RAMFS_MAGIC
#include <sys/vfs.h>      // fstatfs
#endif

#include "platform/glibc_floor.h"
#include "platform/side_file_name.h"

namespace bufkit {

namespace {

// The most one read or write call is asked to move: fits every platform's count type.
constexpr std::size_t kMaxTransfer = std::size_t{1} << 30;

// A name that keeps changing under a save (swapped between the open and the check of its
// folder) refuses the target after this many tries.
constexpr int kOpenAttempts = 4;

// How long a save or a load waits for the lock another holds: longer than a save of a large
// file takes, short enough that a lock never released cannot hang the host.
constexpr std::int64_t kLockWaitNanoseconds = 5'000'000'000;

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

const char* after_prefix(const char* text, const char* prefix) {
  const std::size_t length = std::strlen(prefix);
  return std::strncmp(text, prefix, length) == 0 ? text + length : nullptr;
}

// The text after the decimal digits that begin `text` (at most 9), which go to `value`;
// null when there are none.
const char* after_number(const char* text, int& value) {
  value = 0;
  std::size_t count = 0;
  for (; text[count] >= '0' && text[count] <= '9'; ++count) {
    if (count == 9) return nullptr;
    value = value * 10 + (text[count] - '0');
  }
  return count > 0 ? text + count : nullptr;
}

// The number N when `text` is exactly N's decimal digits (at most 9, so it fits an int).
int decimal(const char* text) {
  int value;
  const char* rest = after_number(text, value);
  return rest != nullptr && *rest == '\0' ? value : -1;
}

// The descriptor that `path` names when it is one of the process's own: /dev/stdin,
// /dev/stdout, /dev/stderr, /dev/fd/N, /proc/thread-self/fd/N, and /proc/<P>/fd/N and
// /proc/<P>/task/<thread>/fd/N where P is `self` or this process's id. Otherwise -1.
// Opening such a path would open the file anew (or, for the links under /proc, whatever the
// name the file once had now names), while the host means the descriptor it holds, at its
// offset.
int own_descriptor(const char* path) {
  static const char* const kStandard[] = {"/dev/stdin", "/dev/stdout", "/dev/stderr"};
  for (int number = 0; number < 3; ++number) {
    if (std::strcmp(path, kStandard[number]) == 0) return number;
  }
  static const char* const kDescriptorFolders[] = {"/dev/fd/", "/proc/thread-self/fd/"};
  for (const char* prefix : kDescriptorFolders) {
    if (const char* rest = after_prefix(path, prefix)) return decimal(rest);
  }
  const char* rest = after_prefix(path, "/proc/");
  if (rest == nullptr) return -1;
  int number;
  if (const char* self = after_prefix(rest, "self/")) {
    rest = self;
  } else if ((rest = after_number(rest, number)) == nullptr || number != getpid() ||
             *rest++ != '/') {
    return -1;
  }
  if (const char* task = after_prefix(rest, "task/")) {
    if ((rest = after_number(task, number)) == nullptr || *rest++ != '/') return -1;
  }
  const char* descriptor = after_prefix(rest, "fd/");
  return descriptor != nullptr ? decimal(descriptor) : -1;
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

// The number of the process's own descriptor that `path` names through the symbolic links
// of its last component (/dev/stdout is a link to /proc/self/fd/1, which the system shows as
// a link to the file's path), else -1. The link texts only tell whether the host means one
// of its descriptors: nothing is opened by a path built from them, and a chain this cannot
// walk (too long, a loop) names none.
int own_descriptor_through_links(const char* path) {
  static char resolved[kPathCapacity];  // one call at a time
  const std::size_t length = std::strlen(path);
  if (length >= kPathCapacity) return -1;
  std::memcpy(resolved, path, length + 1);
  for (int hop = 0; hop < 40; ++hop) {  // the kernel's own limit
    const int own = own_descriptor(resolved);
    if (own >= 0) return own;
    char link[kPathCapacity];
    const ssize_t size = readlink(resolved, link, sizeof link);
    if (size <= 0 || static_cast<std::size_t>(size) >= sizeof link) return -1;
    // An absolute link replaces the whole path; a relative one names a file in the link's
    // own directory.
    std::size_t keep = 0;
    if (const char* slash = std::strrchr(resolved, '/'); slash != nullptr && link[0] != '/') {
      keep = static_cast<std::size_t>(slash - resolved) + 1;
    }
    if (keep + static_cast<std::size_t>(size) >= kPathCapacity) return -1;
    std::memcpy(resolved + keep, link, static_cast<std::size_t>(size));
    resolved[keep + static_cast<std::size_t>(size)] = '\0';
  }
  return -1;
}

// Takes the lock `operation` (LOCK_SH or LOCK_EX) on the open file, waiting at most
// kLockWaitNanoseconds for one another holds. False only when that wait ran out: a file
// system that keeps no locks has no save to wait for.
bool lock_within_wait(int descriptor, int operation) {
  std::int64_t waited = 0;
  long pause = 1'000'000;
  for (;;) {
    if (flock(descriptor, operation | LOCK_NB) == 0) return true;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return true;
    if (waited >= kLockWaitNanoseconds) return false;
    const struct timespec span = {0, pause};
    nanosleep(&span, nullptr);
    waited += pause;
    if (pause < 64'000'000) pause *= 2;
  }
}

// The shared lock of a load, taken before the file is measured: at once where no one holds
// it alone (the lock on a file of any other kind means nothing, and goes with the close);
// a regular file that a save holds waits for it as a save would. False when that wait ran
// out.
bool take_reading_lock(int descriptor) {
  if (flock(descriptor, LOCK_SH | LOCK_NB) == 0 || errno != EWOULDBLOCK) return true;
  struct stat info;
  return floor_safe::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode) ||
         lock_within_wait(descriptor, LOCK_SH);
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// True when `name` in `directory` is, itself and not through a link, the file `info` is.
bool names_file(int directory, const char* name, const struct stat& info) {
  struct stat here;
  return floor_safe::fstatat(directory, name, &here, AT_SYMLINK_NOFOLLOW) == 0 &&
         same_file(here, info);
}

// A memory file system, whose files a power cut loses.
bool in_memory(int descriptor) {
#if defined(__linux__)
  struct statfs info;
  if (fstatfs(descriptor, &info) != 0) return false;
  // As 32 bits: the field is signed, and of 32 bits on some systems.
  const auto type = static_cast<std::uint32_t>(info.f_type);
  return type == TMPFS_MAGIC || type == RAMFS_MAGIC;
#else
  (void)descriptor;
  return false;
#endif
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

// Opens the folder that the host's `path` names its last component in, and takes the path
// into the target: the system resolves every component of it.
bool open_folder_of_path(const char* path, native_target& native) {
  const std::size_t length = std::strlen(path);
  if (length >= kPathCapacity) return false;
  std::memcpy(native.path, path, length + 1);
  native.directory = open_directory_of(native);
  return native.directory >= 0 && native.name[0] != '\0';
}

// Opens the folder where the system says the open file `descriptor` lies (on Linux, the path
// /proc/self/fd/N shows), and checks that its name there names that very file. False
// where the system cannot tell, or the file was moved in between.
bool open_folder_where_it_lies(int descriptor, const struct stat& info, native_target& native) {
#if defined(__linux__)
  char link[32];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", descriptor);
  const ssize_t size = readlink(link, native.path, sizeof native.path);
  if (size <= 1 || static_cast<std::size_t>(size) >= sizeof native.path || native.path[0] != '/') {
    return false;
  }
  native.path[size] = '\0';
  native.directory = open_directory_of(native);
  return native.directory >= 0 && native.name[0] != '\0' &&
         names_file(native.directory, native.name, info);
#else
  (void)descriptor;
  (void)info;
  (void)native;
  return false;
#endif
}

// A descriptor that reads the regular target, which is open for writing only: reopened
// through the system's own link to the open file where there is one (/proc/self/fd/N),
// else by its name in its held folder, never through a link; either way checked to be the
// same file.
int open_reader(const save_target& target) {
  constexpr int kFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  int reader = -1;
#if defined(__linux__)
  char link[32];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", target.descriptor);
  reader = open_retrying(link, kFlags);
  if (reader < 0 && errno != ENOENT) return -1;
#endif
  if (reader < 0) {
    reader = open_in(target.native.directory, target.native.name, kFlags | O_NOFOLLOW, 0);
  }
  struct stat read_info, target_info;
  if (reader >= 0 && floor_safe::fstat(reader, &read_info) == 0 &&
      floor_safe::fstat(target.descriptor, &target_info) == 0 &&
      same_file(read_info, target_info)) {
    return reader;
  }
  if (reader >= 0) close(reader);
  return -1;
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

// Flushes the folder's names to the device, so a rename or a removal in it survives a power
// cut. EINVAL: a file system that cannot sync a directory, which has nothing to make durable.
bool flush_folder(int directory) { return flush_to_device(directory) || errno == EINVAL; }

void close_target_descriptor(save_target& target) {
  if (target.descriptor >= 0) close(target.descriptor);
  target.descriptor = -1;
}

// Creates the side file of the target in `directory` under the temporary file's name. The
// name is the target's own (see side_file_name.h), so a file already there is a leftover of
// a killed save of it: no running save can be using it, as the save's lock keeps them out,
// and it is removed first.
bool create_side_file(const save_target& target, int directory, bool owns_directory, int flags,
                      mode_t mode, side_file& file) {
  file.descriptor = -1;
  file.exists = false;
  file.native.directory = directory;
  file.native.owns_directory = owns_directory;
  if (directory < 0) return false;
  side_file_name(target.native.name, std::strlen(target.native.name), target.native.side_bits,
                 kTemporarySuffix, file.native.name);
  for (int attempt = 0; attempt < 2; ++attempt) {
    // O_EXCL with O_NOFOLLOW: never an existing file, never through a planted link.
    file.descriptor = open_in(directory, file.native.name,
                              flags | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (file.descriptor >= 0 || errno != EEXIST || unlinkat(directory, file.native.name, 0) != 0) {
      break;
    }
  }
  file.exists = file.descriptor >= 0;
  return file.exists;
}

void close_side_directory(side_file& file) {
  if (file.native.owns_directory && file.native.directory >= 0) close(file.native.directory);
  file.native.directory = -1;
  file.native.owns_directory = false;
}

// Closes the side file and removes it if it is still there, flushing its folder after a
// removal with `flush_its_folder`; false when it could not be removed or the folder flushed.
bool unlink_side_file(side_file& file, bool flush_its_folder) {
  if (file.descriptor >= 0) close(file.descriptor);
  file.descriptor = -1;
  bool done = true;
  if (file.exists) {
    done = unlinkat(file.native.directory, file.native.name, 0) == 0 &&
           (!flush_its_folder || flush_folder(file.native.directory));
  }
  file.exists = false;
  close_side_directory(file);
  return done;
}

// The side files' digits, from the held folder's identity and the target's name.
bool derive_side_bits(native_target& native) {
  struct stat folder;
  if (floor_safe::fstat(native.directory, &folder) != 0) return false;
  native.side_bits = side_file_bits(static_cast<std::uint64_t>(folder.st_dev),
                                    static_cast<std::uint64_t>(folder.st_ino), native.name,
                                    std::strlen(native.name));
  return true;
}

// The borrowed descriptor `own` as a stream target.
void take_own_descriptor(save_target& target, int own) {
  const int descriptor = borrow_descriptor(own, O_WRONLY);
  if (descriptor < 0) return;
  struct stat info;
  if (floor_safe::fstat(descriptor, &info) == 0 && !S_ISDIR(info.st_mode)) {
    take_stream(target, descriptor, info);
  } else {
    close(descriptor);
  }
}

enum class attempt { settled, again };

// A target with no file under its name: a new file, or a link to none.
attempt open_missing(const char* path, save_target& target, int& descriptor) {
  native_target& native = target.native;
  if (!open_folder_of_path(path, native)) return attempt::settled;
  struct stat here;
  if (floor_safe::fstatat(native.directory, native.name, &here, AT_SYMLINK_NOFOLLOW) == 0) {
    if (!S_ISLNK(here.st_mode)) return attempt::again;  // made in between
#if !defined(__linux__)
    return attempt::settled;  // where its file would lie cannot be told: refused unmade
#endif
    // A link to no file: the system makes the file where it points, as the host's own open
    // with O_CREAT would, and refuses it where its protections say so. The new file then
    // takes its content by a rename, as any new file.
    descriptor = open_in(native.directory, native.name,
                         O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
    close(native.directory);
    native.directory = -1;
    native.created = descriptor >= 0;
    return attempt::settled;
  }
  if (errno != ENOENT) return attempt::settled;
  // The folder's lock keeps out another save of a new file there while this one runs.
  if (!lock_within_wait(native.directory, LOCK_EX)) return attempt::settled;
  if (floor_safe::fstatat(native.directory, native.name, &here, AT_SYMLINK_NOFOLLOW) == 0 ||
      errno != ENOENT) {
    return attempt::again;
  }
  if (derive_side_bits(native)) target.kind = target_kind::missing;
  return attempt::settled;
}

// One try at opening the target `path` for a save (see open_target).
attempt open_once(const char* path, save_target& target) {
  native_target& native = target.native;
  // Opened for writing but not cut: the system follows the links, and decides whether the
  // file may be written (a read-only file may not, though its directory would let a rename
  // replace it); a pipe without a reader is refused at once instead of waiting for one.
  int descriptor = open_retrying(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (descriptor < 0) {
    if (errno == ENXIO) {
      // A socket, which opens as no file, may be one of the host's own descriptors.
      if (const int own = own_descriptor_through_links(path); own >= 0) {
        take_own_descriptor(target, own);
      }
      return attempt::settled;
    }
    if (errno != ENOENT) return attempt::settled;
    const attempt missing = open_missing(path, target, descriptor);
    if (descriptor < 0) return missing;
  }
  struct stat info;
  if (floor_safe::fstat(descriptor, &info) != 0) {
    close(descriptor);
    return attempt::settled;
  }
  if (!S_ISREG(info.st_mode) || kernel_interface(descriptor)) {
    if (S_ISREG(info.st_mode) || set_blocking(descriptor)) {
      take_stream(target, descriptor, info);
    } else {
      close(descriptor);
    }
    return attempt::settled;
  }
  target.descriptor = descriptor;
  // The file's folder: that of the host's path where its last component is the file itself,
  // else where the system says the file it opened lies.
  if (!native.created) {
    if (!open_folder_of_path(path, native)) return attempt::settled;
    if (!names_file(native.directory, native.name, info)) {
      if (const int own = own_descriptor_through_links(path); own >= 0) {
        close_target(target);
        take_own_descriptor(target, own);
        return attempt::settled;
      }
      close(native.directory);
      native.directory = -1;
    }
  }
  if (native.directory < 0 && !open_folder_where_it_lies(descriptor, info, native)) {
    return attempt::again;
  }
  // Under the lock the name must still name the locked file: another save may have renamed
  // a new file over it while this one waited.
  if (!lock_within_wait(descriptor, LOCK_EX)) return attempt::settled;
  if (floor_safe::fstat(descriptor, &info) != 0 ||
      !names_file(native.directory, native.name, info)) {
    return attempt::again;
  }
  if (!derive_side_bits(native)) return attempt::settled;
  target.kind = target_kind::regular;
  target.size = static_cast<std::uint64_t>(info.st_size);
  native.mode = info.st_mode & 07777;
  native.owner = info.st_uid;
  native.group = info.st_gid;
  // Made here only if it is still the empty file of the process's own that the open made.
  native.created = native.created && info.st_size == 0 && info.st_uid == geteuid();
  target.other_links = info.st_nlink > 1;
  target.foreign_owner = geteuid() != 0 && info.st_uid != geteuid();
  target.closed_folder = !takes_new_files(native.directory);
  return attempt::settled;
}

}  // namespace

bool open_for_reading(const char* path, read_stream& stream) noexcept {
  stream = {-1, false, -1};
  const int own = own_descriptor(path);
  stream.descriptor = own >= 0 ? borrow_descriptor(own, O_RDONLY)
                               : open_retrying(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (stream.descriptor < 0) return false;
  // Shared: a save by a host of the library that rewrites the file in place holds the lock
  // alone, so the file is measured and read before that save or after it, whole.
  if (own < 0 && !take_reading_lock(stream.descriptor)) {
    close_stream(stream);
    return false;
  }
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
  target.size = 0;
  target.other_links = target.foreign_owner = target.closed_folder = target.durable = false;
  native_target& native = target.native;
  native.directory = -1;
  native.created = false;
  native.may_raise_sigpipe = false;
  if (const int own = own_descriptor(path); own >= 0) {
    take_own_descriptor(target, own);
    return;
  }
  for (int tries = 0; tries < kOpenAttempts; ++tries) {
    if (open_once(path, target) == attempt::settled) return;
    close_target(target);
    native.created = false;
  }
}

void close_target(save_target& target) noexcept {
  close_target_descriptor(target);
  if (target.native.directory >= 0) close(target.native.directory);
  target.native.directory = -1;
}

void remove_leftovers(const save_target& target) noexcept {
  if (target.native.directory < 0) return;
  char backup[kSideNameCapacity];
  side_file_name(target.native.name, std::strlen(target.native.name), target.native.side_bits,
                 kBackupSuffix, backup);
  if (unlinkat(target.native.directory, backup, 0) == 0) {
    flush_to_device(target.native.directory);  // a failure here loses nothing of the save
  }
}

void remove_created_file(const save_target& target) noexcept {
  struct stat info;
  if (target.kind != target_kind::regular || !target.native.created ||
      floor_safe::fstat(target.descriptor, &info) != 0 || info.st_size != 0 ||
      !names_file(target.native.directory, target.native.name, info)) {
    return;
  }
  unlinkat(target.native.directory, target.native.name, 0);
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
  if (!create_side_file(target, target.native.directory, false, O_WRONLY, replacing ? 0600 : 0666,
                        temporary)) {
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
  return flush_folder(target.native.directory);
}

namespace {

// The system's folder for a backup the target's folder cannot take: /var/tmp, which keeps
// its files across a restart, before P_tmpdir; one in memory (tmpfs, ramfs), whose files a
// power cut loses, only where no other takes the file.
int open_backup_folder() {
  static const char* const kFolders[] = {"/var/tmp", P_tmpdir};
  int in_memory_folder = -1;
  for (const char* path : kFolders) {
    const int folder = open_retrying(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) continue;
    if (!takes_new_files(folder)) {
      close(folder);
    } else if (!in_memory(folder)) {
      if (in_memory_folder >= 0) close(in_memory_folder);
      return folder;
    } else if (in_memory_folder < 0) {
      in_memory_folder = folder;
    } else {
      close(folder);
    }
  }
  return in_memory_folder;
}

}  // namespace

bool create_backup_file(const save_target& target, side_file& backup) noexcept {
  constexpr mode_t kOwnerOnly = 0600;  // until its owner and bits are the target's
  if (target.closed_folder ||
      !create_side_file(target, target.native.directory, false, O_RDWR, kOwnerOnly, backup)) {
    if (!create_side_file(target, open_backup_folder(), true, O_RDWR, kOwnerOnly, backup)) {
      close_side_directory(backup);
      return false;
    }
  }
  // The target's owner and group where the process may give them, or its group alone, so
  // that whoever could read the old content can restore it; then the target's bits for
  // reading and writing, with the group's only where the group is the target's.
  const bool owner_given = fchown(backup.descriptor, target.native.owner, target.native.group) == 0;
  const bool group_given =
      owner_given || fchown(backup.descriptor, static_cast<uid_t>(-1), target.native.group) == 0;
  mode_t mode = target.native.mode & (group_given ? 0666 : 0606);
  if (!owner_given) mode |= kOwnerOnly;  // the process's own copy, which it must read back
  if (fchmod(backup.descriptor, mode) == 0) return true;
  remove_side_file(backup);
  return false;
}

bool open_for_rewrite(save_target& target) noexcept { return target.descriptor >= 0; }

bool copy_target_to_backup(const save_target& target, side_file& backup) noexcept {
  // The target's descriptor is open for writing only; the copy reads it through another.
  const int reader = open_reader(target);
  if (reader < 0) return false;
  const bool copied = copy_content(reader, backup.descriptor);
  close(reader);
  return copied;
}

bool flush_backup_file(side_file& backup) noexcept {
  if (!flush_to_device(backup.descriptor)) return false;
  // Named only now that it is whole on the device.
  char named[kSideNameCapacity];
  std::memcpy(named, backup.native.name, sizeof named);
  take_backup_suffix(named, std::strlen(named));
  if (renameat(backup.native.directory, backup.native.name, backup.native.directory, named) != 0) {
    return false;
  }
  std::memcpy(backup.native.name, named, sizeof named);
  return flush_folder(backup.native.directory);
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

bool remove_side_file(side_file& file) noexcept { return unlink_side_file(file, false); }

bool remove_backup_file(side_file& backup) noexcept { return unlink_side_file(backup, true); }

void keep_side_file(side_file& file) noexcept {
  if (file.descriptor >= 0) close(file.descriptor);
  file.descriptor = -1;
  file.exists = false;
  close_side_directory(file);
}

}  // namespace bufkit
