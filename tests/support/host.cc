/*
 * Loads the library under test into one global table of its exports, and gives tests short helpers
 * for buffers, hex text and scratch files. A GoogleTest environment fills `host` before the first
 * test and closes it after the last, so the buffer helpers work only between those points. They go
 * through `host` at the moment of each call, so after a reload they reach the newly loaded
 * library.
 */
#include "support/host.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>

namespace bufkit_test {

bufkit_loader::library host;

const char* library_path() {
  const char* path = std::getenv("BUFKIT_LIBRARY");
  return path != nullptr ? path : "";
}

namespace {

// Ends the process with status 2 instead of failing a test, since no test can run without the
// library.
void load_host() {
#if !defined(__EMSCRIPTEN__)  // the WebAssembly tests link the library in, and take no path
  if (*library_path() == '\0') {
    std::fprintf(stderr,
                 "BUFKIT_LIBRARY is not set: set it to the path of the built library "
                 "(ctest sets it)\n");
    std::exit(2);
  }
#endif
  const std::string problem = bufkit_loader::load(library_path(), host);
  if (!problem.empty()) {
    std::fprintf(stderr, "set BUFKIT_LIBRARY to the built library: %s\n", problem.c_str());
    std::exit(2);
  }
}

// Loaded once before the first test (and not at all when tests are only listed).
class HostEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { load_host(); }
  void TearDown() override { bufkit_loader::close_library(host); }
};

// Initialized before main, so the environment is registered by the time the tests run; GoogleTest
// owns and deletes it.
const auto* const registered = ::testing::AddGlobalTestEnvironment(new HostEnvironment);

}  // namespace

void reload_host() {
  bufkit_loader::close_library(host);
  load_host();
}

// The id comes from the library loaded now, but the destructor uses the one loaded then, so a
// ScopedBuffer must not outlive a reload_host().
ScopedBuffer::ScopedBuffer() : id_(host.buffer_create()) {}
ScopedBuffer::~ScopedBuffer() { host.buffer_destroy(id_); }

std::string Contents(double id) {
  const auto length = static_cast<std::size_t>(host.buffer_getlength(id));
  return std::string(host.buffer_tostring(id), length);
}

std::string Hex(std::string_view bytes) {
  std::string text;
  // Room for a space, two digits and the terminating zero.
  char pair[4];
  for (unsigned char b : bytes) {
    std::snprintf(pair, sizeof pair, text.empty() ? "%02x" : " %02x", b);
    text += pair;
  }
  return text;
}

std::string Bytes(std::string_view spaced_hex) {
  std::string bytes;
  std::istringstream in{std::string(spaced_hex)};
  // An unsigned makes >> parse a whole hex token, where a char would take a single character: "02
  // ff" gives two bytes. Parsing stops at the first token that is not hex.
  unsigned value;
  while (in >> std::hex >> value) bytes.push_back(static_cast<char>(value));
  return bytes;
}

double Append(double id, std::string_view bytes) {
  for (unsigned char b : bytes) host.buffer_write_uint8(id, b);
  return static_cast<double>(bytes.size());
}

BufferState StateOf(double id) {
  return {host.buffer_getpos(id), host.buffer_getlength(id), host.buffer_geterror(id)};
}

std::ostream& operator<<(std::ostream& out, const BufferState& state) {
  return out << "{position " << state.position << ", length " << state.length << ", error "
             << state.error << "}";
}

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "bufkit-test-XXXXXX").string();
#if defined(_WIN32)
  root_ = (std::filesystem::temp_directory_path() /
           ("bufkit-test-" + std::to_string(std::rand()) + std::to_string(std::rand())))
              .string();
  std::filesystem::create_directories(root_);
#else
  // mkdtemp writes the unique name over the X's, so it needs the string's own storage.
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  root_ = pattern;
#endif
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  // The error_code overload reports a failed removal instead of throwing, which in a destructor
  // would terminate the process.
  std::filesystem::remove_all(root_, ignored);
}

std::string ScratchDir::path(std::string_view name) const {
  // An absolute `name` replaces the root instead of being joined to it.
  return (std::filesystem::path(root_) / name).string();
}

bool UnderValgrind() {
  const char* preload = std::getenv("LD_PRELOAD");
  return preload != nullptr && std::strstr(preload, "vgpreload") != nullptr;
}

bool UnderQemu() { return std::getenv("BUFKIT_UNDER_QEMU") != nullptr; }

bool UnderAddressSanitizer() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return true;
#endif
#endif
  return false;
}

std::string ReadFile(const std::string& path) {
  // Binary mode keeps line endings as stored; a file that cannot be opened reads as an empty
  // string.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::set<std::string> NamesIn(const std::string& directory) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace bufkit_test
