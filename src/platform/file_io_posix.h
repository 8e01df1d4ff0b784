// The POSIX parts of a save's records; included by file_io.h only.
#ifndef BUFKIT_PLATFORM_FILE_IO_POSIX_H
#define BUFKIT_PLATFORM_FILE_IO_POSIX_H

#include <cstddef>

namespace bufkit {

inline constexpr std::size_t kPathCapacity = 4096;  // PATH_MAX: the most the kernel takes

struct native_target {
  int directory;             // missing or regular: the target's directory, open; otherwise -1
  const char* name;          // the last component of `path`
  char path[kPathCapacity];  // the host's path with symbolic links of the last component
                             // followed, so a link stays and the file it names is saved
  unsigned mode;             // regular: the permission bits to keep
  unsigned owner, group;     // regular: the owner to keep where the process may set it
  bool may_raise_sigpipe;    // stream: a pipe or a socket
};

struct native_side_file {
  int directory;        // the folder that holds it: the target's, or the system's
  bool owns_directory;  // temporary folder, opened for it and closed with it
  char name[kSideNameCapacity];
};

}  // namespace bufkit

#endif
