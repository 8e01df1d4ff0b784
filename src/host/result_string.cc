#include "host/result_string.h"

#include "host/library.h"

namespace bufkit {

std::uint8_t* begin_result(std::uint64_t length) noexcept {
  byte_buffer& result = library_result_string();
  // A text that needs a block of the size already held reuses it: releasing and taking it
  // again would change nothing for the host but the cost of fresh pages.
  if (length >= kLengthLimit ||
      capacity_for(static_cast<std::uint32_t>(length)) != result.capacity) {
    clear(result);
  }
  if (length >= kLengthLimit || !resize(result, static_cast<std::uint32_t>(length))) {
    return nullptr;
  }
  return result.data;
}

const char* result_text() noexcept {
  return reinterpret_cast<const char*>(library_result_string().data);
}

}  // namespace bufkit
