/*
 * Reads the library's state back through its exported calls, and the scratch folder through the
 * file system, and holds both against the model. The model must already reflect the call just
 * made. A comparison that holds returns silently; one that fails ends in mismatch, which never
 * returns, so later checks may rely on earlier ones, as the memcmp on a buffer's text relies on
 * the null check before it.
 */
#include "compare.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bufkit.h"
#include "scratch_folder.h"

namespace fuzz {

// Kept for its address: comparing pointers tells this static text from an empty text in a block of
// its own.
const char* const kEmptyText = buffer_tostring(0);

[[noreturn]] void mismatch(const char* what, const std::string& detail) {
  std::fprintf(stderr, "mismatch: %s: %s\n", what, detail.c_str());
  // Must come before abort, which runs no destructors or exit handlers.
  remove_scratch_folder();
  std::abort();
}

void check(bool ok, const char* what, const char* detail) {
  if (!ok) mismatch(what, detail);
}

// Numbers are put into words only for a mismatch: the comparisons run on every call.
void check_equal(double actual, double expected, const char* what) {
  // Any NaN matches an expected NaN, whatever its bits, and -0 equals 0.
  const bool same = std::isnan(expected) ? std::isnan(actual) : actual == expected;
  if (!same) mismatch(what, std::to_string(actual) + " vs " + std::to_string(expected));
}

void compare_buffer(const model_state& m, double id) {
  const std::uint32_t n = model_uint32(id);
  if (n < 1 || n > 100) return;
  const model_buffer& b = m.slots[n - 1];
  check(buffer_exists(id) == (b.in_use ? 1 : 0), "exists");
  if (!b.in_use) return;
  check_equal(buffer_getlength(id), static_cast<double>(b.bytes.size()), "length");
  check_equal(buffer_getpos(id), b.position, "position");
  check_equal(buffer_geterror(id), b.error, "error code");
  check_equal(buffer_atend(id), b.position == b.bytes.size() ? 1 : 0, "at end");
  const char* text = buffer_tostring(id);
  check(text != nullptr, "tostring is null");
  check((text == kEmptyText) == !b.has_storage, "storage",
        b.has_storage ? "none, expected a block" : "a block, expected none");
  check(b.bytes.empty() || std::memcmp(text, b.bytes.data(), b.bytes.size()) == 0, "content");
  check(text[b.bytes.size()] == 0, "terminator");
}

void compare_text(const char* actual, const std::string& expected, const char* what) {
  check(actual != nullptr, what, "null text");
  // The copy stops at the first zero byte, so an expected text holding one would differ in length.
  const std::string text = actual;
  if (text == expected) return;
  std::size_t at = 0;
  while (at < text.size() && at < expected.size() && text[at] == expected[at]) ++at;
  mismatch(what, "lengths " + std::to_string(text.size()) + " vs " +
                     std::to_string(expected.size()) + ", first difference at " +
                     std::to_string(at) + ": \"" + text.substr(at, 40) + "\" vs \"" +
                     expected.substr(at, 40) + "\"");
}

namespace {

mode_t new_file_mode() {
  static const mode_t mode = [] {
    // umask can be read only by setting it, so the second call puts the old mask back. A mask of
    // 022 gives 0644.
    const mode_t mask = umask(0);
    umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
  }();
  return mode;
}

}  // namespace

void compare_folder(const model_state& m) {
  const std::string folder = file_path(kFolder);
  std::vector<std::string> names;
  // If the folder cannot be opened, names stays empty and the last check fails, since "link" is
  // always expected.
  if (DIR* listing = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(listing)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(listing);
  }
  std::vector<std::string> expected = {"link"};
  for (int k = 0; k < kFiles; ++k) {
    const auto& file = m.files[static_cast<std::size_t>(k)];
    if (!file) continue;
    expected.push_back("file" + std::to_string(k));
    struct stat status {};
    check(stat(file_path(k).c_str(), &status) == 0, "folder", "a saved file is missing");
    check_equal(static_cast<double>(status.st_size), static_cast<double>(file->size()),
                "size of a saved file");
    // Nothing here changes a mode: a file made new and a file replaced both have a new
    // file's.
    check((status.st_mode & 07777) == new_file_mode(), "folder", "a saved file's mode");
  }
  // readdir promises no order, so both lists are sorted before they are compared.
  std::sort(names.begin(), names.end());
  std::sort(expected.begin(), expected.end());
  std::string listed;
  for (const auto& name : names) listed += name + " ";
  check(names == expected, "folder holds other files", listed.c_str());
}

}  // namespace fuzz
