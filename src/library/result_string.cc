#include "library/result_string.h"

#include "library/library.h"
#include "platform/short_copy.h"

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

namespace {

// Kept apart, so that the short path that reuses the block calls nothing.
[[gnu::noinline]] const char* read_into_resized_result(byte_buffer& source,
                                                       std::uint32_t count) noexcept {
  std::uint8_t* text = begin_result(count);
  if (text == nullptr || !read_bytes(source, text, count)) return nullptr;
  return result_text();
}

}  // namespace

const char* read_into_result(byte_buffer& source, std::uint32_t count) noexcept {
  byte_buffer& result = library_result_string();
  // A binding that reads a number's bytes as data makes these reads one after another:
  // the smallest block, already held, takes them in place, at little more than a typed
  // read's cost. (A refused read then leaves the previous text in place, which no host can
  // tell: it holds an empty text and may no longer use the previous one.)
  if (count < kSmallestBlock && result.capacity == kSmallestBlock) {
    std::uint32_t offset;
    if (!take_for_read(source, count, offset)) return nullptr;
    std::uint8_t* const text = result.data;  // copied first: the byte stores may alias it
    copy_short(text, source.data + offset, count);
    text[count] = 0;
    result.length = count;
    return reinterpret_cast<const char*>(text);
  }
  return read_into_resized_result(source, count);
}

const char* result_text() noexcept {
  return reinterpret_cast<const char*>(library_result_string().data);
}

}  // namespace bufkit
