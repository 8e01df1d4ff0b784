// Loads the bufkit library the way a host does: by path at run time, each export resolved
// by name and called through a pointer of the host's exact type. The tests, the benchmarks
// and the console all go through this, so they exercise the shipped binary itself.
//
// A WebAssembly module cannot load another by path: the wasm build's test programs link
// the library's objects, and resolve each export by name among them.
#ifndef BUFKIT_TOOLS_LOADER_BUFKIT_LOADER_H
#define BUFKIT_TOOLS_LOADER_BUFKIT_LOADER_H

#include <cstring>
#include <string>

#include "bufkit.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace bufkit_loader {

// One pointer per export, named as the export and typed exactly as the host calls it.
struct library {
  void* handle = nullptr;
#define BUFKIT_X(name, result, parameters, ...) result(BUFKIT_CALL* name) parameters = nullptr;
#include "bufkit_exports.inc"
#undef BUFKIT_X
};

#if defined(__EMSCRIPTEN__)
inline int linked_library;  // the handle of the library linked into the program
#endif

inline void* open_library(const char* path) {
#if defined(_WIN32)
  return reinterpret_cast<void*>(LoadLibraryA(path));
#elif defined(__EMSCRIPTEN__)
  (void)path;
  return &linked_library;
#else
  return dlopen(path, RTLD_NOW | RTLD_LOCAL);
#endif
}

inline void* find_symbol(void* handle, const char* name) {
#if defined(_WIN32)
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
#elif defined(__EMSCRIPTEN__)
  (void)handle;
#define BUFKIT_X(export_name, ...) \
  if (std::strcmp(name, #export_name) == 0) return reinterpret_cast<void*>(&::export_name);
#include "bufkit_exports.inc"
#undef BUFKIT_X
  return nullptr;
#else
  return dlsym(handle, name);
#endif
}

inline void close_library(library& lib) {
  if (lib.handle == nullptr) return;
#if defined(_WIN32)
  FreeLibrary(static_cast<HMODULE>(lib.handle));
#elif !defined(__EMSCRIPTEN__)  // a linked library stays
  dlclose(lib.handle);
#endif
  lib = library{};
}

// Opens the library at `path` and resolves every export. Returns an empty string on
// success, otherwise what went wrong (the library is then left closed).
inline std::string load(const char* path, library& lib) {
  lib = library{};
  lib.handle = open_library(path);
  if (lib.handle == nullptr) {
#if defined(_WIN32)
    return std::string("cannot load ") + path + " (error " + std::to_string(GetLastError()) + ")";
#else
    return std::string("cannot load ") + path + ": " + dlerror();
#endif
  }
  std::string missing;
#define BUFKIT_X(name, result, parameters, ...)                                         \
  if (void* symbol = find_symbol(lib.handle, #name)) {                                  \
    static_assert(sizeof(symbol) == sizeof(lib.name), "code and data pointers differ"); \
    std::memcpy(&lib.name, &symbol, sizeof symbol);                                     \
  } else {                                                                              \
    missing += missing.empty() ? #name : ", " #name;                                    \
  }
#include "bufkit_exports.inc"
#undef BUFKIT_X
  if (!missing.empty()) {
    close_library(lib);
    return std::string(path) + " lacks the exports " + missing;
  }
  return {};
}

}  // namespace bufkit_loader

#endif
