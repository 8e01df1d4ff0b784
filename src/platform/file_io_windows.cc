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
  std::uint64_t bits;
  if (!random_bits(bits)) return false;
  if (target.wide) {
    std::memcpy(temporary.wide_path, target.wide_path, keep * sizeof(wchar_t));
    temporary_name(temporary.wide_path + keep, bits);
  } else {
    std::memcpy(temporary.ansi_path, target.ansi_path, keep);
    temporary_name(temporary.ansi_path + keep, bits);
  }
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


}  // namespace bufkit
