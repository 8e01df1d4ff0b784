/*
 * Reads a library's version from its version resource, leaving it empty when a step fails.
 */
#include <windows.h>

#include <string>
#include <vector>

#include "console/library_file.h"

namespace bufkit_console {

library_file describe_library_file(const std::string& path) {
  library_file file{path, {}, {}};
  char full[MAX_PATH];
  const DWORD length = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
  // For a buffer too small the call returns the size needed, so the path stays as given.
  if (length > 0 && length < sizeof full) file.path = full;
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
  if (size == 0) return file;
  std::vector<char> resource(size);
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT fixed_size = 0;
  if (GetFileVersionInfoA(path.c_str(), 0, size, resource.data()) &&
      VerQueryValueA(resource.data(), "\\", reinterpret_cast<void**>(&fixed), &fixed_size) &&
      fixed_size >= sizeof *fixed) {
    // Each half holds two 16-bit numbers: 0x00010002 gives "1.2". The fourth number is left out.
    file.version = std::to_string(HIWORD(fixed->dwProductVersionMS)) + "." +
                   std::to_string(LOWORD(fixed->dwProductVersionMS)) + "." +
                   std::to_string(HIWORD(fixed->dwProductVersionLS));
    file.found_in = "version resource";
  }
  return file;
}

}  // namespace bufkit_console
