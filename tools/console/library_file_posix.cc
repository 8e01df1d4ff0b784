/*
 * Resolves a library's path to the file behind its links and takes the version from the end of
 * that file's name.
 */
#include <algorithm>
#include <filesystem>

#include "console/library_file.h"

namespace bufkit_console {

namespace {

// "1.1.0": three numbers between two dots.
bool is_version(const std::string& text) {
  // The count comes first: it rules out an empty text before front() and back() are called.
  return std::count(text.begin(), text.end(), '.') == 2 && text.front() != '.' &&
         text.back() != '.' && text.find("..") == std::string::npos &&
         text.find_first_not_of("0123456789.") == std::string::npos;
}

}  // namespace

library_file describe_library_file(const std::string& path) {
  std::error_code ignored;
  std::filesystem::path resolved = std::filesystem::canonical(path, ignored);
  // canonical gives an empty path on failure, as for a missing file.
  if (resolved.empty()) resolved = path;
  library_file file{resolved.string(), {}, {}};
  const std::string name = resolved.filename().string();
  const std::size_t suffix = name.rfind(".so.");
  // The 4 skips ".so.": libbufkit.so.1.1.0 gives 1.1.0, while libbufkit.so.1 has too few dots and
  // gives none.
  if (suffix != std::string::npos && is_version(name.substr(suffix + 4))) {
    file.version = name.substr(suffix + 4);
    file.found_in = "file name";
  }
  return file;
}

}  // namespace bufkit_console
