/*
 * Each wrapper builds a line of text, hands it to a helper that appends it only while recording is
 * set, then forwards the arguments and returns the real result. Since the line is added before the
 * real call runs, a call that fails is listed too.
 */
#include "fault/traced_file_calls.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace traced_file_calls {
bool recording = false;
std::vector<std::string> calls;
}  // namespace traced_file_calls

namespace {

template <typename Call>
Call next(const char* name) {
  // RTLD_NEXT searches past this program's own definitions; finding the wrapper itself would
  // recurse without end.
  return reinterpret_cast<Call>(dlsym(RTLD_NEXT, name));
}

std::string last_component(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash == nullptr ? path : slash + 1;
}

// The open file's name, or "/" for a folder.
std::string name_of(int descriptor) {
  struct stat info;
  if (fstat(descriptor, &info) == 0 && S_ISDIR(info.st_mode)) return "/";
  // readlink writes no terminator, so the zero fill and the spare last byte end the string.
  char link[32], path[4096] = {};
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", descriptor);
  return readlink(link, path, sizeof path - 1) > 0 ? last_component(path) : "?";
}

void note(const std::string& call) {
  if (traced_file_calls::recording) traced_file_calls::calls.push_back(call);
}

}  // namespace

extern "C" int fsync(int descriptor) {
  note("fsync " + name_of(descriptor));
  // Looked up once, on the first call, then kept.
  static const auto real = next<int (*)(int)>("fsync");
  return real(descriptor);
}

extern "C" int renameat(int from_folder, const char* from, int to_folder, const char* to) {
  note("rename " + last_component(from) + " " + last_component(to));
  static const auto real = next<int (*)(int, const char*, int, const char*)>("renameat");
  return real(from_folder, from, to_folder, to);
}

extern "C" int unlinkat(int folder, const char* name, int flags) {
  note("unlink " + last_component(name));
  static const auto real = next<int (*)(int, const char*, int)>("unlinkat");
  return real(folder, name, flags);
}
