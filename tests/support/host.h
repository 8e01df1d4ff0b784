// The library under test, loaded from the path in BUFKIT_LIBRARY the way a host loads it,
// and small helpers that keep the test bodies to a few lines.
#ifndef BUFKIT_TESTS_SUPPORT_HOST_H
#define BUFKIT_TESTS_SUPPORT_HOST_H

#include <set>
#include <string>
#include <string_view>

#include "loader/bufkit_loader.h"

namespace bufkit_test {

// Every export of the loaded library, called as `host.buffer_create()`.
extern bufkit_loader::library host;

// The path of the library under test.
const char* library_path();

// Unloads and loads the library again, so the test starts from a freshly loaded state.
void reload_host();

// A buffer created for one scope and destroyed at its end.
class ScopedBuffer {
 public:
  ScopedBuffer();
  ~ScopedBuffer();
  ScopedBuffer(const ScopedBuffer&) = delete;
  ScopedBuffer& operator=(const ScopedBuffer&) = delete;
  operator double() const { return id_; }

 private:
  double id_;
};

// A buffer's whole content, zero bytes included, read without changing its state.
std::string Contents(double id);

// Bytes as spaced hex ("02 01 00 00"), so a failing comparison shows every byte.
std::string Hex(std::string_view bytes);

// A buffer's content as the test expects to write it: bytes given as hex.
std::string Bytes(std::string_view spaced_hex);

// Writes the bytes, zeros included, at the position of buffer `id`; returns their count.
double Append(double id, std::string_view bytes);

// The position, length and error code of a buffer, compared as one value.
struct BufferState {
  double position, length, error;
  bool operator==(const BufferState&) const = default;
};
BufferState StateOf(double id);
std::ostream& operator<<(std::ostream& out, const BufferState& state);

// A file name in a fresh directory of the test's own, removed with everything in it when
// the test ends.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  std::string path(std::string_view name) const;
  const std::string& root() const { return root_; }

 private:
  std::string root_;
};

std::string ReadFile(const std::string& path);
// The names of the entries of a directory: what a save left beside its target.
std::set<std::string> NamesIn(const std::string& directory);

// Tests that need gigabytes of real memory, or an address space of their own, step aside
// where a checker manages memory itself.
bool UnderValgrind();
bool UnderAddressSanitizer();
// Under qemu-user, which the test entries of the ARM builds name in BUFKIT_UNDER_QEMU.
bool UnderQemu();
void WriteFile(const std::string& path, std::string_view bytes);

}  // namespace bufkit_test

#endif
