// The records of a save on Windows; included by file_io.h only.
#ifndef BUFKIT_PLATFORM_FILE_IO_WINDOWS_H
#define BUFKIT_PLATFORM_FILE_IO_WINDOWS_H

#include <cstddef>
#include <cwchar>

namespace bufkit {

// The longest path the wide calls take, in UTF-16 units with the terminator.
inline constexpr std::size_t kPathCapacity = 32768;

struct save_target {
  target_kind kind;
  int descriptor;  // special: open for writing; otherwise -1
  bool wide;       // the path goes through the wide calls
  wchar_t wide_path[kPathCapacity];
  char ansi_path[kPathCapacity];
  std::size_t directory_length;  // the path's first characters that name its directory
};

struct temporary_file {
  int descriptor;  // -1 when not open
  bool exists;     // created and not yet renamed or removed
  wchar_t wide_path[kPathCapacity];
  char ansi_path[kPathCapacity];
};

}  // namespace bufkit

#endif
