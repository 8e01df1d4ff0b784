// The portable copy of a text up to its terminator, over the C library's memchr and memcpy.
#include <cstring>

#include "kernels/text_copy_kernels.h"

namespace bufkit {

namespace {

// Characters copied at a time: each stretch is still in the nearest caches when memcpy reads
// it after memchr, and few enough calls are made. Measured against 4 and 16 KiB stretches,
// this size is the fastest at 64 MiB and as fast at 64 KiB.
constexpr std::size_t kCopyStretch = 32768;

}  // namespace

hex_scan copy_to_end_by_stretches(const char* text, std::size_t room, std::uint8_t* bytes,
                                  bool with_terminator) noexcept {
  const std::size_t window = with_terminator ? room : room + 1;
  for (std::size_t at = 0; at < window; at += kCopyStretch) {
    const std::size_t stretch = window - at < kCopyStretch ? window - at : kCopyStretch;
    const void* terminator = std::memchr(text + at, 0, stretch);
    if (terminator != nullptr) {
      const std::size_t count =
          static_cast<std::size_t>(static_cast<const char*>(terminator) - (text + at)) +
          (with_terminator ? 1 : 0);
      std::memcpy(bytes + at, text + at, count);
      return {at + count, true};
    }
    std::memcpy(bytes + at, text + at, stretch < room - at ? stretch : room - at);
  }
  return {room, false};
}

}  // namespace bufkit
