// The Windows parts of a save's records; included by file_io.h only.
#ifndef BUFKIT_PLATFORM_FILE_IO_WINDOWS_H
#define BUFKIT_PLATFORM_FILE_IO_WINDOWS_H

#include <cstddef>

namespace bufkit {

// The longest path the wide calls take, in UTF-16 units with the terminator.
inline constexpr std::size_t kPathCapacity = 32768;

struct native_target {
  wchar_t path[kPathCapacity];   // full, and in its \\?\ form where it or a side file's path
                                 // would pass MAX_PATH
  std::size_t directory_length;  // the path's first units that name its directory
};

struct native_side_file {
  wchar_t path[kPathCapacity];
};

}  // namespace bufkit

#endif
