// The records of a save on POSIX systems; included by file_io.h only.
#ifndef BUFKIT_PLATFORM_FILE_IO_POSIX_H
#define BUFKIT_PLATFORM_FILE_IO_POSIX_H

#include <cstddef>

namespace bufkit {

inline constexpr std::size_t kPathCapacity = 4096;  // PATH_MAX: the most the kernel takes

struct save_target {
  target_kind kind;
  int descriptor;            // special: open for writing; otherwise -1
  int directory;             // regular or missing: the target's directory, open; otherwise -1
  const char* name;          // the last component of `path`
  char path[kPathCapacity];  // the host's path with symbolic links of the last component
                             // followed, so a link stays and the file it names is replaced
  unsigned mode;             // regular: the permission bits to keep
  unsigned owner, group;     // regular: the owner to keep where the process may set it
};

struct temporary_file {
  int descriptor;                       // -1 when not open
  bool exists;                          // created and not yet renamed or removed
  char name[kTemporaryNameLength + 1];  // in the target's directory
};

}  // namespace bufkit

#endif
