// The POSIX parts of a save's records; included by file_io.h only.
#ifndef BUFKIT_PLATFORM_FILE_IO_POSIX_H
#define BUFKIT_PLATFORM_FILE_IO_POSIX_H

#include <cstddef>
#include <cstdint>

namespace bufkit {

inline constexpr std::size_t kPathCapacity = 4096;  // PATH_MAX: the most the kernel takes

struct native_target {
  int directory;             // missing or regular: the folder that holds the target, open;
                             // otherwise -1. A missing target's save locks it
  const char* name;          // the target's name in that folder, within `path`
  char path[kPathCapacity];  // the host's path, or where the system says the file it opened
                             // lies (after links), whose last component is `name`
  std::uint64_t side_bits;   // the digits of the target's side files' names
  unsigned mode;             // regular: the permission bits to keep
  unsigned owner, group;     // regular: the owner to keep where the process may set it
  bool created;              // regular: made by open_target through a link to no file
  bool may_raise_sigpipe;    // stream: a pipe or a socket
};

struct native_side_file {
  int directory;        // the folder that holds it: the target's, or the system's
  bool owns_directory;  // temporary folder, opened for it and closed with it
  char name[kSideNameCapacity];
};

}  // namespace bufkit

#endif
