// The Windows parts of a save's records; included by file_io.h only.
#ifndef BUFKIT_PLATFORM_FILE_IO_WINDOWS_H
#define BUFKIT_PLATFORM_FILE_IO_WINDOWS_H

#include <cstddef>
#include <cstdint>

namespace bufkit {

// The longest path the wide calls take, in UTF-16 units with the terminator.
inline constexpr std::size_t kPathCapacity = 32768;

// The most a file's security descriptor takes: its ACL alone may take 64 KiB.
inline constexpr std::size_t kSecurityCapacity = 1 << 17;

struct native_target {
  wchar_t path[kPathCapacity];   // full, and in its \\?\ form where it or a side file's path
                                 // would pass MAX_PATH
  std::size_t directory_length;  // the path's first units that name its directory
  std::uint64_t side_bits;       // the digits of the target's side files' names
  // regular: the target, open for writing and under the save's lock, until the rewrite takes
  // it as the target's descriptor, or the temporary file that replaces it is made (Windows
  // renames over no open file); otherwise -1
  mutable int lock;
  // regular: the target's owner, group and DACL, self-relative, for its side files to take
  alignas(void*) unsigned char security[kSecurityCapacity];
  bool has_security;
};

struct native_side_file {
  wchar_t path[kPathCapacity];
  void* handle;  // the file's own handle, kept until it is renamed or removed: it alone may
                 // delete the file, so no other save removes it meanwhile; null when closed
};

}  // namespace bufkit

#endif
