// The length of the library's shared result text, for the wasm loaders: a text export
// whose text lives there (buffer_read_data, buffer_read_hex, md5_result) is copied out
// with the length the library holds, where reading the text to its zero, as a C host
// does, would scan it byte by byte in JS.
#include <cstdint>

#include "library/library.h"

// The result text's length when `text` is the result text, else 0: a text export that
// fails hands out the empty text, never the result text.
extern "C" __attribute__((used, visibility("default"))) std::uint32_t bufkit_result_length(
    const char* text) noexcept {
  const bufkit::byte_buffer& result = bufkit::library_result_string();
  return text == reinterpret_cast<const char*>(result.data) ? result.length : 0;
}
