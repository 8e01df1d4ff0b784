#include "platform/file_io.h"

#include <cstring>

#if defined(_WIN32)
#define _CRT_RAND_S  // rand_s: random numbers from the system, in msvcrt.dll
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstdlib>
#else
#include <fcntl.h>
#include <sys/random.h>  // getentropy
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>  // renameat
#endif

namespace bufkit {

namespace {

// The most one read or write call is asked to move: fits every platform's count type.
constexpr std::size_t kMaxTransfer = std::size_t{1} << 30;

constexpr char kTemporaryPrefix[] = ".bufkit-";
constexpr char kTemporarySuffix[] = ".tmp";
static_assert(sizeof kTemporaryPrefix - 1 + 16 + sizeof kTemporarySuffix - 1 ==
              kTemporaryNameLength);

bool random_bits(std::uint64_t& bits);

template <typename Char>
bool temporary_name(Char* name) {
  std::uint64_t bits;
  if (!random_bits(bits)) return false;
  static constexpr char kDigits[] = "0123456789abcdef";
  Char* out = name;
  for (const char* c = kTemporaryPrefix; *c != '\0'; ++c) *out++ = static_cast<Char>(*c);
  for (int shift = 60; shift >= 0; shift -= 4)
    *out++ = static_cast<Char>(kDigits[(bits >> shift) & 15]);
  for (const char* c = kTemporarySuffix; *c != '\0'; ++c) *out++ = static_cast<Char>(*c);
  *out = 0;
  return true;
}

}  // namespace

#if defined(_WIN32)

// --- Windows ---------------------------------------------------------------------------

namespace {

bool random_bits(std::uint64_t& bits) {
  unsigned high, low;
  if (rand_s(&high) != 0 || rand_s(&low) != 0) return false;
  bits = std::uint64_t{high} << 32 | low;
  return true;
}

enum class path_form { ansi, wide, unusable };

// Valid UTF-8 that holds a byte above 127 becomes UTF-16 in `wide`; pure ASCII and any
// byte string that is not UTF-8 stay for the ANSI calls, which take them as they did.
path_form convert_path(const char* path, wchar_t* wide) {
  bool ascii = true;
  for (const char* c = path; *c != '\0'; ++c)
    ascii = ascii && static_cast<unsigned char>(*c) < 0x80;
  if (ascii) return path_form::ansi;
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide,
                          static_cast<int>(kPathCapacity)) > 0) {
    return path_form::wide;
  }
  return GetLastError() == ERROR_NO_UNICODE_TRANSLATION ? path_form::ansi : path_form::unusable;
}

int open_path(bool wide, const wchar_t* wide_path, const char* ansi_path, int flags, int mode = 0) {
  return wide ? _wopen(wide_path, flags, mode) : _open(ansi_path, flags, mode);
}

// How many units the character at path[i] takes. An ANSI path in a double-byte code page
// (932) may hold '\\' as the second byte of a character, which separates nothing.
std::size_t character_units(const char* path, std::size_t i) {
  return IsDBCSLeadByte(static_cast<BYTE>(path[i])) && path[i + 1] != '\0' ? 2 : 1;
}
std::size_t character_units(const wchar_t*, std::size_t) { return 1; }

// Where the last component of the path starts, in units.
template <typename Char>
std::size_t directory_length(const Char* path) {
  std::size_t length = 0;
  for (std::size_t i = 0; path[i] != 0; i += character_units(path, i)) {
    if (path[i] == '\\' || path[i] == '/' || (i == 1 && path[i] == ':')) length = i + 1;
  }
  return length;
}

// True when Windows maps the last component of `path` to a device rather than a file:
// CON, PRN, AUX, NUL, COM1-9 or LPT1-9 in any case, before any extension, with any trailing
// spaces. Writes to such a name would vanish while reporting success.
template <typename Char>
bool names_device(const Char* path) {
  const Char* name = path + directory_length(path);
  std::size_t length = 0;
  while (name[length] != 0 && name[length] != '.' && name[length] != ':') ++length;
  while (length > 0 && name[length - 1] == ' ') --length;
  if (length != 3 && length != 4) return false;
  char upper[4];
  for (std::size_t i = 0; i < length; ++i) {
    const Char c = name[i];
    if (c < ' ' || c > '~') return false;  // device names are plain ASCII
    upper[i] = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  }
  if (length == 3) {
    static constexpr char kDevices[] = "CONPRNAUXNUL";
    for (std::size_t d = 0; d < sizeof kDevices - 1; d += 3) {
      if (std::memcmp(upper, kDevices + d, 3) == 0) return true;
    }
    return false;
  }
  return (std::memcmp(upper, "COM", 3) == 0 || std::memcmp(upper, "LPT", 3) == 0) &&
         upper[3] >= '1' && upper[3] <= '9';
}

template <typename Char>
std::size_t text_length(const Char* text) {
  std::size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

}  // namespace

bool open_for_reading(const char* path, read_stream& stream) noexcept {
  static wchar_t wide[kPathCapacity];  // one call at a time
  stream = {-1, false};
  const path_form form = convert_path(path, wide);
  if (form == path_form::unusable) return false;
  stream.descriptor =
      open_path(form == path_form::wide, wide, path, _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  return stream.descriptor >= 0;
}

std::int64_t read_some(read_stream& stream, void* into, std::size_t size) noexcept {
  return _read(stream.descriptor, into,
               static_cast<unsigned>(size < kMaxTransfer ? size : kMaxTransfer));
}

std::int64_t claimed_size(read_stream& stream) noexcept {
  const long long size = _lseeki64(stream.descriptor, 0, SEEK_END);
  _lseeki64(stream.descriptor, 0, SEEK_SET);  // a failure here shows up as a short read
  return size;
}

void close_stream(read_stream& stream) noexcept {
  _close(stream.descriptor);
  stream.descriptor = -1;
}

void open_target(const char* path, save_target& target) noexcept {
  target.kind = target_kind::refused;
  target.descriptor = -1;
  const path_form form = convert_path(path, target.wide_path);
  if (form == path_form::unusable) return;
  target.wide = form == path_form::wide;
  if (!target.wide) {
    const std::size_t length = std::strlen(path);
    if (length >= kPathCapacity) return;
    std::memcpy(target.ansi_path, path, length + 1);
  }
  if (target.wide ? names_device(target.wide_path) : names_device(target.ansi_path)) return;
  // Opened for writing but not cut: the system decides whether the file may be written (a
  // read-only file may not, though its directory would let a rename replace it).
  const int descriptor = open_path(target.wide, target.wide_path, target.ansi_path,
                                   _O_WRONLY | _O_BINARY | _O_NOINHERIT);
  if (descriptor < 0) {
    if (errno != ENOENT) return;
    target.kind = target_kind::missing;
  } else if (GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(descriptor))) != FILE_TYPE_DISK) {
    target.kind = target_kind::special;
    target.descriptor = descriptor;
    return;
  } else {
    _close(descriptor);
    // The read-only attribute forbids writing even where the process could open the file
    // (Wine run as root can): a rename would get around it.
    const DWORD attributes =
        target.wide ? GetFileAttributesW(target.wide_path) : GetFileAttributesA(target.ansi_path);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY) != 0)
      return;
    target.kind = target_kind::regular;
  }
  target.directory_length =
      target.wide ? directory_length(target.wide_path) : directory_length(target.ansi_path);
  const std::size_t length =
      target.wide ? text_length(target.wide_path) : text_length(target.ansi_path);
  // A name is needed, and room beside it for the temporary one.
  if (target.directory_length == length ||
      target.directory_length + kTemporaryNameLength >= kPathCapacity) {
    target.kind = target_kind::refused;
  }
}

void close_target(save_target& target) noexcept {
  if (target.descriptor >= 0) _close(target.descriptor);
  target.descriptor = -1;
}

bool size_within_limit(std::uint64_t) noexcept { return true; }  // Windows sets no such limit

bool write_all(int descriptor, const void* bytes, std::size_t size) noexcept {
  const auto* next = static_cast<const char*>(bytes);
  while (size != 0) {
    const int wrote =
        _write(descriptor, next, static_cast<unsigned>(size < kMaxTransfer ? size : kMaxTransfer));
    if (wrote <= 0) return false;
    next += wrote;
    size -= static_cast<std::size_t>(wrote);
  }
  return true;
}

bool close_descriptor(int descriptor) noexcept { return _close(descriptor) == 0; }

bool create_temporary_file(const save_target& target, temporary_file& temporary) noexcept {
  temporary.descriptor = -1;
  temporary.exists = false;
  const std::size_t keep = target.directory_length;
  bool named;
  if (target.wide) {
    std::memcpy(temporary.wide_path, target.wide_path, keep * sizeof(wchar_t));
    named = temporary_name(temporary.wide_path + keep);
  } else {
    std::memcpy(temporary.ansi_path, target.ansi_path, keep);
    named = temporary_name(temporary.ansi_path + keep);
  }
  if (!named) return false;
  temporary.descriptor =
      open_path(target.wide, temporary.wide_path, temporary.ansi_path,
                _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
  temporary.exists = temporary.descriptor >= 0;
  return temporary.exists;
}

bool flush_to_device(int descriptor) noexcept { return _commit(descriptor) == 0; }

bool rename_over_target(const save_target& target, temporary_file& temporary) noexcept {
  constexpr DWORD kFlags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
  const bool renamed = target.wide
                           ? MoveFileExW(temporary.wide_path, target.wide_path, kFlags) != 0
                           : MoveFileExA(temporary.ansi_path, target.ansi_path, kFlags) != 0;
  if (renamed) temporary.exists = false;
  return renamed;
}

bool sync_target_directory(const save_target&) noexcept { return true; }  // written through

void remove_temporary_file(const save_target& target, temporary_file& temporary) noexcept {
  if (temporary.descriptor >= 0) _close(temporary.descriptor);
  temporary.descriptor = -1;
  if (temporary.exists) {
    if (target.wide) {
      _wunlink(temporary.wide_path);
    } else {
      _unlink(temporary.ansi_path);
    }
  }
  temporary.exists = false;
}

#else

// --- POSIX -----------------------------------------------------------------------------

namespace {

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
  if (!temporary_name(temporary.name)) return false;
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

#endif

}  // namespace bufkit
