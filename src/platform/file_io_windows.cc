// The file calls on Windows, behind file_io.h.
#include "platform/file_io.h"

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

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A descriptor that owns the handle; on failure the handle is closed.
int to_descriptor(HANDLE handle, int flags) {
  const int descriptor =
      _open_osfhandle(reinterpret_cast<std::intptr_t>(handle), flags | _O_BINARY);
  if (descriptor < 0) CloseHandle(handle);
  return descriptor;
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

// What a side file's handle may do: write it, read it back (a backup is copied back over a
// torn target), and rename or delete it through itself.
constexpr DWORD kSideFileAccess = GENERIC_READ | GENERIC_WRITE | DELETE;

// Creates the file exclusively. A regular target's side file takes the target's DACL, kept
// from inheriting the folder's, so it is open to no one the target is not open to; and its
// owner and group where the system lets the process give them, else the process's user
// owns it. Others may read it while it is held, but not write, rename or delete it.
HANDLE create_secured(const wchar_t* path, const native_target& native) {
  SECURITY_DESCRIPTOR secured;
  SECURITY_ATTRIBUTES attributes = {sizeof attributes, nullptr, FALSE};
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  PSID owner = nullptr, group = nullptr;
  const PSECURITY_DESCRIPTOR target = const_cast<unsigned char*>(native.security);
  if (native.has_security) {
    if (InitializeSecurityDescriptor(&secured, SECURITY_DESCRIPTOR_REVISION) == 0 ||
        GetSecurityDescriptorDacl(target, &present, &dacl, &defaulted) == 0 ||
        GetSecurityDescriptorOwner(target, &owner, &defaulted) == 0 ||
        GetSecurityDescriptorGroup(target, &group, &defaulted) == 0 ||
        SetSecurityDescriptorDacl(&secured, present, dacl, FALSE) == 0 ||
        SetSecurityDescriptorControl(&secured, SE_DACL_PROTECTED, SE_DACL_PROTECTED) == 0 ||
        SetSecurityDescriptorOwner(&secured, owner, FALSE) == 0 ||
        SetSecurityDescriptorGroup(&secured, group, FALSE) == 0) {
      return INVALID_HANDLE_VALUE;
    }
    attributes.lpSecurityDescriptor = &secured;
  }
  const auto create = [&] {
    return CreateFileW(path, kSideFileAccess, FILE_SHARE_READ, &attributes, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  };
  HANDLE file = create();
  // Only a privileged process may give a new file another owner: the process's user owns it
  // then, and the DACL still says who else may open it.
  if (file == INVALID_HANDLE_VALUE && native.has_security &&
      GetLastError() == ERROR_INVALID_OWNER &&
      SetSecurityDescriptorOwner(&secured, nullptr, FALSE) != 0) {
    file = create();
  }
  return file;
}

// How long a save or a load waits for a lock or a side file another save holds: longer than
// a save of a large file takes, short enough that one never let go cannot hang the host.
constexpr DWORD kLockWaitMilliseconds = 5000;

// Calls `ready` until it answers true or the wait above runs out; `busy` tells whether a
// failure is one worth waiting out.
template <typename Ready>
bool within_wait(Ready ready) {
  for (DWORD waited = 0, pause = 1;; waited += pause, pause = pause < 16 ? pause * 2 : pause) {
    bool busy = false;
    if (ready(busy)) return true;
    if (!busy || waited >= kLockWaitMilliseconds) return false;
    Sleep(pause);
  }
}

// The byte the saves' and loads' locks cover, far past any content the library writes (less
// than 2 GiB): Windows' locks bar other handles' reads and writes of the bytes they cover.
constexpr DWORD kLockOffsetHigh = 1u << 8;  // 1 TiB

// Takes the lock on the open file, exclusive for a save, shared for a load, waiting for one
// another save holds. False only when that wait ran out or the system refused: a file
// system that keeps no locks has no save to wait for.
bool lock_within_wait(HANDLE file, bool exclusive) {
  const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
  return within_wait([&](bool& busy) {
    OVERLAPPED at = {};
    at.OffsetHigh = kLockOffsetHigh;
    if (LockFileEx(file, flags, 0, 1, 0, &at) != 0) return true;
    const DWORD error = GetLastError();
    busy = error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING;
    return error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED;
  });
}

// The side file's name for the target, with `suffix`, into `out`.
void side_name_of(const native_target& native, const char* suffix,
                  wchar_t (&out)[kSideNameCapacity]) {
  const wchar_t* name = native.path + native.directory_length;
  side_file_name(name, text_length(name), native.side_bits, suffix, out);
}

// `folder` (`folder_length` units, ending in a separator) and `name` joined into `out`.
bool join(const wchar_t* folder, std::size_t folder_length, const wchar_t* name,
          wchar_t (&out)[kPathCapacity]) {
  const std::size_t name_length = text_length(name);
  if (folder_length + name_length >= kPathCapacity) return false;
  std::memmove(out, folder, folder_length * sizeof(wchar_t));
  std::memcpy(out + folder_length, name, (name_length + 1) * sizeof(wchar_t));
  return true;
}

// Flushes the folder that holds `path`'s last component to the device, so a rename or a
// removal in it survives a power cut. True too where the system flushes no folder (it keeps
// their changes in its own journal) or the process may not open one for it.
bool flush_folder_of(const wchar_t* path) {
  static wchar_t folder[kPathCapacity];  // one call at a time
  const std::size_t length = directory_length(path);
  std::memcpy(folder, path, length * sizeof(wchar_t));
  folder[length] = 0;
  const HANDLE handle = CreateFileW(folder, GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return true;
  const bool flushed = FlushFileBuffers(handle) != 0 || GetLastError() == ERROR_INVALID_FUNCTION ||
                       GetLastError() == ERROR_ACCESS_DENIED;
  CloseHandle(handle);
  return flushed;
}

// Marks the file to be deleted when its last handle closes, or takes the mark back.
bool set_delete_on_close(HANDLE file, bool deleted) {
  FILE_DISPOSITION_INFO disposition = {static_cast<BOOLEAN>(deleted)};
  const BOOL set =
      SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
  return set != 0;
}

// Creates the side file `folder` + the target's temporary name, exclusively, with a
// descriptor for the steps and its own handle kept beside it. The name is the target's own
// (see side_file_name.h), so a file already there is what another save of it left: one a
// killed save left is removed first; one a running save holds cannot be removed, and is
// waited for. Until it is renamed it goes when its handle closes, so a save killed before
// then leaves nothing of it.
bool create_side_file(const save_target& target, const wchar_t* folder, std::size_t folder_length,
                      side_file& file) {
  file.descriptor = -1;
  file.exists = false;
  file.native.handle = nullptr;
  wchar_t side_name[kSideNameCapacity];
  side_name_of(target.native, kTemporarySuffix, side_name);
  if (!join(folder, folder_length, side_name, file.native.path)) return false;
  HANDLE created = INVALID_HANDLE_VALUE;
  const bool made = within_wait([&](bool& busy) {
    created = create_secured(file.native.path, target.native);
    if (created != INVALID_HANDLE_VALUE) return true;
    // A file that another save has marked for deletion refuses even its creation.
    if (GetLastError() == ERROR_ACCESS_DENIED) busy = true;
    if (GetLastError() != ERROR_FILE_EXISTS) return false;
    if (DeleteFileW(file.native.path) == 0) {
      busy = GetLastError() == ERROR_SHARING_VIOLATION || GetLastError() == ERROR_ACCESS_DENIED;
    } else {
      busy = true;  // removed: the next try makes the file
    }
    return false;
  });
  if (!made) return false;
  file.exists = true;
  const HANDLE process = GetCurrentProcess();
  HANDLE kept = nullptr;
  if (DuplicateHandle(process, created, process, &kept, 0, FALSE, DUPLICATE_SAME_ACCESS) != 0) {
    file.native.handle = kept;
    set_delete_on_close(kept, true);  // unmarked, a kill leaves it for the next save to remove
    file.descriptor = to_descriptor(created, 0);
  } else {
    CloseHandle(created);
  }
  if (file.descriptor < 0) {
    remove_side_file(file);
    return false;
  }
  return true;
}

// Renames the side file, through its own handle, to `path` (full, plain or in the forms that
// start \\?\ or \\.\ ); a file there is replaced. The call takes the system's own form of the path,
// which starts \??\ (\??\UNC\ for \\server\share).
bool rename_side_file(side_file& file, const wchar_t* path) {
  static union {  // one call at a time
    FILE_RENAME_INFO info;
    unsigned char bytes[sizeof(FILE_RENAME_INFO) + (kPathCapacity + 8) * sizeof(wchar_t)];
  } rename;
  const wchar_t* prefix = L"\\??\\";
  if (starts_with(path, L"\\\\?\\") || starts_with(path, L"\\\\.\\")) {
    path += 4;
  } else if (starts_with(path, L"\\\\")) {
    prefix = L"\\??\\UNC\\";
    path += 2;
  }
  const std::size_t prefix_length = text_length(prefix), length = text_length(path);
  if (prefix_length + length >= kPathCapacity + 8) return false;
  // Renamed, the file is to stay.
  if (file.native.handle == nullptr || !set_delete_on_close(file.native.handle, false)) {
    return false;
  }
  rename.info.ReplaceIfExists = TRUE;
  rename.info.RootDirectory = nullptr;
  rename.info.FileNameLength = static_cast<DWORD>((prefix_length + length) * sizeof(wchar_t));
  std::memcpy(rename.info.FileName, prefix, prefix_length * sizeof(wchar_t));
  std::memcpy(rename.info.FileName + prefix_length, path, (length + 1) * sizeof(wchar_t));
  return SetFileInformationByHandle(file.native.handle, FileRenameInfo, &rename.info,
                                    sizeof rename) != 0;
}

}  // namespace

bool open_for_reading(const char* path, read_stream& stream) noexcept {
  static wchar_t wide[kPathCapacity], usable[kPathCapacity];  // one call at a time
  stream = {-1, false, -1};
  if (!to_wide(path, wide) || !to_usable_path(wide, false, usable)) return false;
  stream.descriptor = open_wide(usable, _O_RDONLY);
  if (stream.descriptor < 0) return false;
  // Only a file on a disk tells its size; a device or pipe has none. Shared: a save by a
  // host of the library holds the lock alone, so the file is read before that save or after
  // it, whole.
  if (is_disk_file(stream.descriptor)) {
    if (!lock_within_wait(reinterpret_cast<HANDLE>(_get_osfhandle(stream.descriptor)), false)) {
      close_stream(stream);
      return false;
    }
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

namespace {

// The target's folder, opened to learn its identity and whether it takes new files; false
// when it cannot be opened at all.
bool examine_folder(save_target& target) {
  static wchar_t folder[kPathCapacity];  // one call at a time
  native_target& native = target.native;
  std::memcpy(folder, native.path, native.directory_length * sizeof(wchar_t));
  folder[native.directory_length] = 0;
  const auto open = [&](DWORD access) {
    return CreateFileW(folder, access, kShareAll, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  };
  // A folder takes new files where the process may add files to it and change it: Windows
  // answers the first at the open; an append-only or immutable folder beneath Wine refuses
  // only the change, so its times are set to what they are.
  HANDLE handle = open(FILE_ADD_FILE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES);
  FILETIME created, accessed, written;
  target.closed_folder = handle == INVALID_HANDLE_VALUE ||
                         GetFileTime(handle, &created, &accessed, &written) == 0 ||
                         SetFileTime(handle, &created, &accessed, &written) == 0;
  if (handle == INVALID_HANDLE_VALUE) handle = open(FILE_READ_ATTRIBUTES);
  if (handle == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  const bool known = GetFileInformationByHandle(handle, &info) != 0;
  CloseHandle(handle);
  if (!known) return false;
  const wchar_t* name = native.path + native.directory_length;
  native.side_bits = side_file_bits(info.dwVolumeSerialNumber,
                                    std::uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow,
                                    name, text_length(name));
  return true;
}

// True when the target's owner is not the process's user: only a privileged process may give
// a new file another owner, so a file that replaced it would change hands. (Under Wine,
// another Linux user's file shows as Anonymous's.)
bool owned_by_another(const native_target& native) {
  PSID owner = nullptr;
  BOOL defaulted = FALSE;
  HANDLE token = nullptr;
  if (GetSecurityDescriptorOwner(const_cast<unsigned char*>(native.security), &owner, &defaulted) ==
          0 ||
      owner == nullptr || OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) == 0) {
    return false;
  }
  union {
    TOKEN_USER user;
    unsigned char bytes[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
  } process;
  DWORD size = 0;
  const bool known = GetTokenInformation(token, TokenUser, &process, sizeof process, &size) != 0;
  CloseHandle(token);
  return known && EqualSid(owner, process.user.User.Sid) == 0;
}

// True when the process may delete the file, as a rename over it must.
bool may_replace(const wchar_t* path) {
  const HANDLE handle = CreateFileW(path, DELETE, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  CloseHandle(handle);
  return true;
}

}  // namespace

void open_target(const char* path, save_target& target) noexcept {
  static wchar_t wide[kPathCapacity];  // one call at a time
  target.kind = target_kind::refused;
  target.descriptor = -1;
  target.size = 0;
  target.other_links = target.foreign_owner = target.closed_folder = target.durable = false;
  native_target& native = target.native;
  native.lock = -1;
  native.has_security = false;
  if (!to_wide(path, wide) || names_device(wide) || !to_usable_path(wide, true, native.path)) {
    return;
  }
  native.directory_length = directory_length(native.path);
  // A name is needed for the side files to carry.
  if (native.path[native.directory_length] == 0) return;
  // Opened for writing but not cut: the system decides whether the file may be written (a
  // read-only file may not, though its directory would let a rename replace it).
  // Shared for deleting too, so the check below and the rename may open it again.
  const HANDLE opened = CreateFileW(native.path, GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  const bool absent = opened == INVALID_HANDLE_VALUE && (GetLastError() == ERROR_FILE_NOT_FOUND ||
                                                         GetLastError() == ERROR_PATH_NOT_FOUND);
  const int descriptor = opened == INVALID_HANDLE_VALUE ? -1 : to_descriptor(opened, _O_WRONLY);
  if (descriptor < 0) {
    // A new file can go nowhere but into its folder: one that takes no new file is refused
    // before anything is made there.
    if (absent && examine_folder(target) && !target.closed_folder) {
      target.kind = target_kind::missing;
    }
    target.closed_folder = false;
    return;
  }
  if (!is_disk_file(descriptor)) {
    target.kind = target_kind::stream;
    target.descriptor = descriptor;
    return;
  }
  const HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
  BY_HANDLE_FILE_INFORMATION info;
  DWORD needed = 0;
  constexpr SECURITY_INFORMATION kSecurity =
      OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  // The read-only attribute forbids writing even where the process could open the file
  // (Wine run as root can): a rename would get around it. The facts are read again under
  // the save's lock: another save may change them until it is taken.
  if (GetFileInformationByHandle(file, &info) == 0 ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0 || !lock_within_wait(file, true) ||
      GetFileInformationByHandle(file, &info) == 0 ||
      !GetKernelObjectSecurity(file, kSecurity, native.security, sizeof native.security, &needed) ||
      !examine_folder(target)) {
    _close(descriptor);
    return;
  }
  native.has_security = true;
  native.lock = descriptor;
  target.kind = target_kind::regular;
  target.other_links = info.nNumberOfLinks > 1;
  target.foreign_owner = owned_by_another(native);
  target.closed_folder = target.closed_folder || !may_replace(native.path);
  target.size = std::uint64_t{info.nFileSizeHigh} << 32 | info.nFileSizeLow;
}

void close_target(save_target& target) noexcept {
  if (target.descriptor >= 0) _close(target.descriptor);
  target.descriptor = -1;
  if (target.native.lock >= 0) _close(target.native.lock);
  target.native.lock = -1;
}

void remove_leftovers(const save_target& target) noexcept {
  static wchar_t path[kPathCapacity], folder[kPathCapacity];  // one call at a time
  if (target.kind != target_kind::regular && target.kind != target_kind::missing) return;
  wchar_t backup[kSideNameCapacity];
  side_name_of(target.native, kBackupSuffix, backup);
  if (join(target.native.path, target.native.directory_length, backup, path) &&
      DeleteFileW(path) != 0) {
    flush_folder_of(path);  // a failure here loses nothing of the save
  }
  const DWORD length = GetTempPathW(static_cast<DWORD>(kPathCapacity), folder);
  if (length > 0 && length < kPathCapacity && join(folder, length, backup, path)) {
    DeleteFileW(path);
  }
}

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
  // Windows renames over no open file, so a save that replaces its target cannot hold it
  // open to the end: the target's handle, and its lock, go here. From here the temporary
  // file, which only its own handle may remove, keeps another save of the target out until
  // the rename is done; that save waits for its name holding nothing open that the rename
  // would wait for.
  if (target.native.lock >= 0) _close(target.native.lock);
  target.native.lock = -1;
  return create_side_file(target, target.native.path, target.native.directory_length, temporary);
}

rename_outcome rename_over_target(const save_target& target, side_file& temporary) noexcept {
  // Another program may hold the target open for a moment (a load, a virus scanner): the
  // rename is tried again until it lets go.
  const bool renamed = within_wait([&](bool& busy) {
    if (rename_side_file(temporary, target.native.path)) return true;
    busy = GetLastError() == ERROR_ACCESS_DENIED || GetLastError() == ERROR_SHARING_VIOLATION;
    return false;
  });
  if (!renamed) return rename_outcome::failed;
  CloseHandle(temporary.native.handle);
  temporary.native.handle = nullptr;
  temporary.exists = false;
  return rename_outcome::renamed;
}

bool sync_target_directory(const save_target& target) noexcept {
  return flush_folder_of(target.native.path);
}

bool create_backup_file(const save_target& target, side_file& backup) noexcept {
  if (!target.closed_folder &&
      create_side_file(target, target.native.path, target.native.directory_length, backup)) {
    return true;
  }
  static wchar_t folder[kPathCapacity], usable[kPathCapacity];
  const DWORD length = GetTempPathW(static_cast<DWORD>(kPathCapacity), folder);
  const wchar_t* name = target.native.path + target.native.directory_length;
  return length > 0 && length < kPathCapacity &&
         fit_path(folder, side_path_length(length, text_length(name)), usable) &&
         create_side_file(target, usable, text_length(usable), backup);
}

bool open_for_rewrite(save_target& target) noexcept {
  if (target.descriptor < 0) {
    target.descriptor = target.native.lock;
    target.native.lock = -1;
  }
  return target.descriptor >= 0;
}

bool copy_target_to_backup(const save_target& target, side_file& backup) noexcept {
  // The target's descriptor is open for writing only: the copy reads the same file through a
  // handle opened from it, never by a name someone could have changed.
  const HANDLE reopened = ReOpenFile(reinterpret_cast<HANDLE>(_get_osfhandle(target.descriptor)),
                                     GENERIC_READ, kShareAll, 0);
  const int reader = reopened == INVALID_HANDLE_VALUE ? -1 : to_descriptor(reopened, _O_RDONLY);
  if (reader < 0) return false;
  const bool copied = copy_content(reader, backup.descriptor);
  _close(reader);
  return copied;
}

bool flush_backup_file(side_file& backup) noexcept {
  if (!flush_to_device(backup.descriptor)) return false;
  // Named only now that it is whole on the device.
  static wchar_t named[kPathCapacity];  // one call at a time
  const std::size_t length = text_length(backup.native.path);
  std::memcpy(named, backup.native.path, (length + 1) * sizeof(wchar_t));
  take_backup_suffix(named, length);
  if (!rename_side_file(backup, named)) return false;
  std::memcpy(backup.native.path, named, (length + 1) * sizeof(wchar_t));
  return flush_folder_of(backup.native.path);
}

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
  bool removed = !file.exists;
  if (file.exists && file.native.handle != nullptr) {
    // Through its own handle, the only one that may: the file goes when that handle closes.
    removed = set_delete_on_close(file.native.handle, true);
  } else if (file.exists) {
    removed = _wunlink(file.native.path) == 0;
  }
  if (file.native.handle != nullptr) CloseHandle(file.native.handle);
  file.native.handle = nullptr;
  file.exists = false;
  return removed;
}

bool remove_backup_file(side_file& backup) noexcept {
  return remove_side_file(backup) && flush_folder_of(backup.native.path);
}

void keep_side_file(side_file& file) noexcept {
  if (file.descriptor >= 0) _close(file.descriptor);
  file.descriptor = -1;
  if (file.native.handle != nullptr) {
    set_delete_on_close(file.native.handle, false);
    CloseHandle(file.native.handle);
  }
  file.native.handle = nullptr;
  file.exists = false;
}

}  // namespace bufkit
