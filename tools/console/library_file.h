// What the file of the loaded library says of itself. The exports tell no version, so the
// console reads it from the file: from its name on Linux, where the build and the archives
// name the library libbufkit.so.MAJOR.MINOR.PATCH and link the shorter names to it, and from
// its version resource on Windows. One file for each: library_file_posix.cc and
// library_file_windows.cc.
#ifndef BUFKIT_TOOLS_CONSOLE_LIBRARY_FILE_H
#define BUFKIT_TOOLS_CONSOLE_LIBRARY_FILE_H

#include <string>

namespace bufkit_console {

struct library_file {
  std::string path;      // the file itself, symbolic links resolved
  std::string version;   // "1.1.0", or empty when the file tells none
  std::string found_in;  // where the version was read: "file name" or "version resource"
};

library_file describe_library_file(const std::string& path);

}  // namespace bufkit_console

#endif
