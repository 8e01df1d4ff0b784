// The file calls on Windows, behind file_io.h.
#include "platform/file_io.h"

#define _CRT_RAND_S  // rand_s: random numbers from the system, in msvcrt.dll
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/side_file_name.h"

namespace bufkit {

namespace {

// The most one read or write call is asked to move: fits every platform's count type.
constexpr std::size_t kMaxTransfer = std::size_t{1} << 30;

// A side file's name adds this much to the target's: ".", ".bufkit-", 16 digits, ".tmp".
constexpr std::size_t kSideNameAdded = 29;

bool random_bits(std::uint64_t& bits) {
  unsigned high, low;
  if (rand_s(&high) != 0 || rand_s(&low) != 0) return false;
  bits = std::uint64_t{high} << 32 | low;
  return true;
}

std::size_t text_length(const wchar_t* text) {
  std::size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

bool starts_with(const wchar_t* text, const wchar_t* prefix) {
  for (; *prefix != 0; ++text, ++prefix) {
    if (*text != *prefix) return false;
  }
  return true;
}

// The host's path in UTF-16: valid UTF-8 as UTF-8 (pure ASCII reads the same either way),
// any other byte string from the ANSI code page, as the ANSI calls would have taken it.
// False when it does not fit.
bool to_wide(const char* path, wchar_t (&wide)[kPathCapacity]) {
  constexpr int kCapacity = static_cast<int>(kPathCapacity);
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide, kCapacity) > 0) {
    return true;
  }
  return GetLastError() == ERROR_NO_UNICODE_TRANSLATION &&
         MultiByteToWideChar(CP_ACP, 0, path, -1, wide, kCapacity) > 0;
}

// Where the last component of the path starts, in units.
std::size_t directory_length(const wchar_t* path) {
  std::size_t length = 0;
  for (std::size_t i = 0; path[i] != 0; ++i) {
    if (path[i] == '\\' || path[i] == '/' || (i == 1 && path[i] == ':')) length = i + 1;
  }
  return length;
}

// The longest path of a side file beside a target whose directory takes `directory` units
// and whose name `name` units.
std::size_t side_path_length(std::size_t directory, std::size_t name) {
  const std::size_t kept =
      name < kSideNameCapacity - 1 - kSideNameAdded ? name : kSideNameCapacity - 1 - kSideNameAdded;
  return directory + kept + kSideNameAdded;
}

// Copies the full path `full` into `out`, in its \\?\ form (\\?\UNC\ for \\server\share)
// when it or a path `longest` units long beside it would pass MAX_PATH, which the calls
// refuse in the plain form. False when it does not fit.
bool fit_path(const wchar_t* full, std::size_t longest, wchar_t (&out)[kPathCapacity]) {
  const std::size_t length = text_length(full);
  if (longest < length) longest = length;
  const wchar_t* prefix = L"";
  std::size_t skip = 0;
  if (longest >= MAX_PATH && !starts_with(full, L"\\\\?\\") && !starts_with(full, L"\\\\.\\")) {
    if (starts_with(full, L"\\\\")) {
      prefix = L"\\\\?\\UNC\\";
      skip = 2;
    } else {
      prefix = L"\\\\?\\";
    }
  }
  const std::size_t prefix_length = text_length(prefix);
  if (prefix_length + longest - skip >= kPathCapacity) return false;
  std::memcpy(out, prefix, prefix_length * sizeof(wchar_t));
  std::memcpy(out + prefix_length, full + skip, (length - skip + 1) * sizeof(wchar_t));
  return true;
}

// The full path of `wide` (made absolute against the current folder, with / as \ and the
// . and .. components resolved, as the system itself would take it) in the form fit_path
// gives; a \\?\ path from the host stays as it is. With `side_files`, room for the path
// of a side file beside it counts too.
bool to_usable_path(const wchar_t* wide, bool side_files, wchar_t (&out)[kPathCapacity]) {
  static wchar_t full[kPathCapacity];  // one call at a time
  if (starts_with(wide, L"\\\\?\\")) {
    const std::size_t length = text_length(wide);
    std::memcpy(out, wide, (length + 1) * sizeof(wchar_t));
    return true;
  }
  const DWORD length = GetFullPathNameW(wide, static_cast<DWORD>(kPathCapacity), full, nullptr);
  if (length == 0 || length >= kPathCapacity) return false;
  const std::size_t directory = directory_length(full);
  return fit_path(full, side_files ? side_path_length(directory, length - directory) : 0, out);
}

wchar_t upper(wchar_t c) { return c >= 'a' && c <= 'z' ? static_cast<wchar_t>(c - 'a' + 'A') : c; }

// True when Windows maps the last component of `path` to a device rather than a file:
// CON, PRN, AUX, NUL, COM1-9 and LPT1-9 (with the superscript digits ¹, ² and ³ too),
// CONIN$ and CONOUT$, in any case, before any extension, with any trailing spaces. Writes
// to such a name would vanish while reporting success.
bool names_device(const wchar_t* path) {
  const wchar_t* name = path + directory_length(path);
  std::size_t length = 0;
  while (name[length] != 0 && name[length] != '.' && name[length] != ':') ++length;
  while (length > 0 && name[length - 1] == ' ') --length;
  const auto is = [&](const wchar_t* device) {
    std::size_t i = 0;
    for (; device[i] != 0; ++i) {
      if (i == length || upper(name[i]) != device[i]) return false;
    }
    return i == length;
  };
  static const wchar_t* const kDevices[] = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
  for (const wchar_t* device : kDevices) {
    if (is(device)) return true;
  }
  if (length != 4) return false;
  const wchar_t prefix[] = {upper(name[0]), upper(name[1]), upper(name[2]), 0};
  const wchar_t digit = name[3];
  return (starts_with(prefix, L"COM") || starts_with(prefix, L"LPT")) &&
         ((digit >= '1' && digit <= '9') || digit == 0xb9 || digit == 0xb2 || digit == 0xb3);
}

int open_wide(const wchar_t* path, int flags, int mode = 0) {
  return _wopen(path, flags | _O_BINARY | _O_NOINHERIT, mode);
}

bool is_disk_file(int descriptor) {
  return GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(descriptor))) == FILE_TYPE_DISK;
}

bool rewind(int descriptor) { return _lseeki64(descriptor, 0, SEEK_SET) == 0; }

bool copy_content(int from, int to) {
  static char chunk[1 << 18];  // one call at a time
  for (;;) {
    const int got = _read(from, chunk, sizeof chunk);
    if (got == 0) return true;
    if (got < 0 || !write_all(to, chunk, static_cast<std::size_t>(got))) return false;
  }
}

// Creates the side file `folder` + its name for the target, exclusively.
bool create_side_file(const save_target& target, const wchar_t* folder, std::size_t folder_length,
                      const char* suffix, int flags, side_file& file) {
  file.descriptor = -1;
  file.exists = false;
  std::uint64_t bits;
  if (!random_bits(bits)) return false;
  const wchar_t* name = target.native.path + target.native.directory_length;
  wchar_t side_name[kSideNameCapacity];
  side_file_name(name, text_length(name), bits, suffix, side_name);
  const std::size_t name_length = text_length(side_name);
  if (folder_length + name_length >= kPathCapacity) return false;
  std::memmove(file.native.path, folder, folder_length * sizeof(wchar_t));
  std::memcpy(file.native.path + folder_length, side_name, (name_length + 1) * sizeof(wchar_t));
  file.descriptor = open_wide(file.native.path, flags | _O_CREAT | _O_EXCL, _S_IREAD | _S_IWRITE);
  file.exists = file.descriptor >= 0;
  return file.exists;
}

}  // namespace

bool open_for_reading(const char* path, read_stream& stream) noexcept {
  static wchar_t wide[kPathCapacity], usable[kPathCapacity];  // one call at a time
  stream = {-1, false, -1};
  if (!to_wide(path, wide) || !to_usable_path(wide, false, usable)) return false;
  stream.descriptor = open_wide(usable, _O_RDONLY);
  if (stream.descriptor < 0) return false;
  // Only a file on a disk tells its size; a device or pipe has none.
  if (is_disk_file(stream.descriptor)) {
    stream.size = _lseeki64(stream.descriptor, 0, SEEK_END);
    if (stream.size < 0 || !rewind(stream.descriptor)) {
      close_stream(stream);
      return false;
    }
  }
  return true;
}

std::int64_t read_some(read_stream& stream, void* into, std::size_t size) noexcept {
  return _read(stream.descriptor, into,
               static_cast<unsigned>(size < kMaxTransfer ? size : kMaxTransfer));
}

void close_stream(read_stream& stream) noexcept {
  _close(stream.descriptor);
  stream.descriptor = -1;
}

void open_target(const char* path, save_target& target) noexcept {
  static wchar_t wide[kPathCapacity];  // one call at a time
  target.kind = target_kind::refused;
  target.descriptor = -1;
  target.size = 0;
  target.other_links = target.foreign_owner = target.closed_folder = target.durable = false;
  native_target& native = target.native;
  if (!to_wide(path, wide) || names_device(wide) || !to_usable_path(wide, true, native.path)) {
    return;
  }
  native.directory_length = directory_length(native.path);
  // A name is needed for the side files to carry.
  if (native.path[native.directory_length] == 0) return;
  // Opened for writing but not cut: the system decides whether the file may be written (a
  // read-only file may not, though its directory would let a rename replace it).
  const int descriptor = open_wide(native.path, _O_WRONLY);
  if (descriptor < 0) {
    if (errno == ENOENT) target.kind = target_kind::missing;
    return;
  }
  if (!is_disk_file(descriptor)) {
    target.kind = target_kind::stream;
    target.descriptor = descriptor;
    return;
  }
  BY_HANDLE_FILE_INFORMATION info;
  const bool known =
      GetFileInformationByHandle(reinterpret_cast<HANDLE>(_get_osfhandle(descriptor)), &info) != 0;
  // The read-only attribute forbids writing even where the process could open the file
  // (Wine run as root can): a rename would get around it.
  if (!known || (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
    _close(descriptor);
    return;
  }
  _close(descriptor);  // an open file cannot be renamed over
  target.kind = target_kind::regular;
  target.other_links = info.nNumberOfLinks > 1;
  target.size = std::uint64_t{info.nFileSizeHigh} << 32 | info.nFileSizeLow;
}

void close_target(save_target& target) noexcept {
  if (target.descriptor >= 0) _close(target.descriptor);
  target.descriptor = -1;
}

// Side files take random names here, so no later save knows them as leftovers.
void remove_leftovers(const save_target&) noexcept {}

// open_target makes no file here: a link to no file is replaced by the rename.
void remove_created_file(const save_target&) noexcept {}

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

// Windows raises no signal for a pipe whose reader has gone: the write fails.
bool write_stream(const save_target& target, const void* bytes, std::size_t size) noexcept {
  return write_all(target.descriptor, bytes, size);
}

bool close_descriptor(int descriptor) noexcept { return _close(descriptor) == 0; }

bool flush_to_device(int descriptor) noexcept { return _commit(descriptor) == 0; }

bool create_temporary_file(const save_target& target, side_file& temporary) noexcept {
  return create_side_file(target, target.native.path, target.native.directory_length,
                          kTemporarySuffix, _O_WRONLY, temporary);
}

rename_outcome rename_over_target(const save_target& target, side_file& temporary) noexcept {
  constexpr DWORD kFlags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
  if (MoveFileExW(temporary.native.path, target.native.path, kFlags) == 0) {
    return rename_outcome::failed;
  }
  temporary.exists = false;
  return rename_outcome::renamed;
}

bool sync_target_directory(const save_target&) noexcept { return true; }  // written through

bool create_backup_file(const save_target& target, side_file& backup) noexcept {
  if (create_side_file(target, target.native.path, target.native.directory_length, kBackupSuffix,
                       _O_RDWR, backup)) {
    return true;
  }
  static wchar_t folder[kPathCapacity], usable[kPathCapacity];
  const DWORD length = GetTempPathW(static_cast<DWORD>(kPathCapacity), folder);
  const wchar_t* name = target.native.path + target.native.directory_length;
  return length > 0 && length < kPathCapacity &&
         fit_path(folder, side_path_length(length, text_length(name)), usable) &&
         create_side_file(target, usable, text_length(usable), kBackupSuffix, _O_RDWR, backup);
}

bool open_for_rewrite(save_target& target) noexcept {
  target.descriptor = open_wide(target.native.path, _O_WRONLY);
  return target.descriptor >= 0;
}

bool copy_target_to_backup(const save_target& target, side_file& backup) noexcept {
  const int reader = open_wide(target.native.path, _O_RDONLY);
  if (reader < 0) return false;
  const bool copied = copy_content(reader, backup.descriptor);
  _close(reader);
  return copied;
}

bool flush_backup_file(side_file& backup) noexcept { return flush_to_device(backup.descriptor); }

bool write_over_target(const save_target& target, const void* bytes, std::size_t size) noexcept {
  return rewind(target.descriptor) && write_all(target.descriptor, bytes, size);
}

bool truncate_target(const save_target& target, std::uint64_t size) noexcept {
  return _chsize_s(target.descriptor, static_cast<long long>(size)) == 0;
}

bool restore_target_from_backup(const save_target& target, side_file& backup) noexcept {
  const long long size = _filelengthi64(backup.descriptor);
  return size >= 0 && rewind(backup.descriptor) && rewind(target.descriptor) &&
         copy_content(backup.descriptor, target.descriptor) &&
         truncate_target(target, static_cast<std::uint64_t>(size)) &&
         flush_to_device(target.descriptor);
}

bool remove_side_file(side_file& file) noexcept {
  if (file.descriptor >= 0) _close(file.descriptor);
  file.descriptor = -1;
  const bool removed = !file.exists || _wunlink(file.native.path) == 0;
  file.exists = false;
  return removed;
}

// The removal is written through, as the rename is.
bool remove_backup_file(side_file& backup) noexcept { return remove_side_file(backup); }

void keep_side_file(side_file& file) noexcept {
  if (file.descriptor >= 0) _close(file.descriptor);
  file.descriptor = -1;
  file.exists = false;
}

}  // namespace bufkit
