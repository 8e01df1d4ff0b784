#include "library/result_string.h"

#include "library/library.h"

namespace bufkit {

std::uint8_t* begin_result(std::uint64_t length) noexcept {
  byte_buffer& result = library_result_string();
  if (length >= kLengthLimit) {
    clear(result);
    return nullptr;
  }
  const auto n = static_cast<std::uint32_t>(length);
  // A text that needs a block of the size already held reuses it: releasing and taking it
  // again would change nothing for the host but the cost of fresh pages.
  if (capacity_for(n) != result.capacity) clear(result);
  return resize(result, n) ? result.data : nullptr;
}

const char* result_text() noexcept {
  return reinterpret_cast<const char*>(library_result_string().data);
}

}  // namespace bufkit
