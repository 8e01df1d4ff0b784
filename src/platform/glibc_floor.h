// The POSIX calls whose symbols in today's glibc are newer than the oldest glibc the Linux
// library loads on (2.17, cmake's BUFKIT_GLIBC_FLOOR), made without those symbols: on Linux
// through the system call that glibc's own function makes, or through an older function
// that glibc has always given the same meaning; on other systems as the plain calls. Each
// keeps its call's name and arguments, so file_io_posix.cc calls floor_safe::fstat where
// it would call fstat. The test bufkit_export_table reads the built library's symbol
// versions and names any call that still needs a newer glibc.
#ifndef BUFKIT_PLATFORM_GLIBC_FLOOR_H
#define BUFKIT_PLATFORM_GLIBC_FLOOR_H

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <type_traits>

#if defined(__linux__)
#include <sys/syscall.h>
#endif

namespace bufkit::floor_safe {

#if defined(__linux__)

// The calls on 64-bit offsets and sizes: their own system calls on 32-bit targets, the
// plain ones on 64-bit targets. With _FILE_OFFSET_BITS=64, struct stat is the kernel's
// record of either.
#if defined(SYS_fstat64)
inline constexpr long kFstatCall = SYS_fstat64, kFstatatCall = SYS_fstatat64,
                      kFcntlCall = SYS_fcntl64;
#else
inline constexpr long kFstatCall = SYS_fstat, kFstatatCall = SYS_newfstatat, kFcntlCall = SYS_fcntl;
#endif

inline int fstat(int descriptor, struct stat* info) {
  return static_cast<int>(syscall(kFstatCall, descriptor, info));
}

inline int fstatat(int directory, const char* name, struct stat* info, int flags) {
  return static_cast<int>(syscall(kFstatatCall, directory, name, info, flags));
}

// The argument travels as the system call's unsigned long: an integer widened here, a
// pointer (a struct flock) as it is.
template <typename Argument = long>
int fcntl(int descriptor, int command, Argument argument = 0) {
  if constexpr (std::is_integral_v<Argument>) {
    return static_cast<int>(syscall(kFcntlCall, descriptor, command, static_cast<long>(argument)));
  } else {
    return static_cast<int>(syscall(kFcntlCall, descriptor, command, argument));
  }
}

// glibc's sigprocmask is its pthread_sigmask (both leave its own signals unblocked), with
// the error in errno; before 2.32 pthread_sigmask lived in libpthread only.
inline int pthread_sigmask(int how, const sigset_t* set, sigset_t* old) {
  return sigprocmask(how, set, old) == 0 ? 0 : errno;
}

inline ssize_t copy_file_range(int from, off_t* from_offset, int to, off_t* to_offset,
                               std::size_t size, unsigned flags) {
  return syscall(SYS_copy_file_range, from, from_offset, to, to_offset, size, flags);
}

#else

using ::fcntl;
using ::fstat;
using ::fstatat;
using ::pthread_sigmask;

#endif

}  // namespace bufkit::floor_safe

#endif
