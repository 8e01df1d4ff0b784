// Fewer than 64 bytes, copied without a call to memcpy, whose entry through the library's
// import table costs a short copy more than the copy itself: two fixed-size moves from
// either end, which may overlap. Short md5 feeds (md5_readstring's common case) and short
// reads of data (a number's bytes) are made of these.
#ifndef BUFKIT_PLATFORM_SHORT_COPY_H
#define BUFKIT_PLATFORM_SHORT_COPY_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace bufkit {

template <std::size_t k>
inline void copy_ends(std::uint8_t* to, const std::uint8_t* from, std::size_t n) noexcept {
  std::memcpy(to, from, k);
  std::memcpy(to + n - k, from + n - k, k);
}

// n < 64.
inline void copy_short(std::uint8_t* to, const std::uint8_t* from, std::size_t n) noexcept {
  if (n >= 32) {
    copy_ends<32>(to, from, n);
  } else if (n >= 16) {
    copy_ends<16>(to, from, n);
  } else if (n >= 8) {
    copy_ends<8>(to, from, n);
  } else if (n >= 4) {
    copy_ends<4>(to, from, n);
  } else if (n != 0) {
    to[0] = from[0];
    to[n / 2] = from[n / 2];
    to[n - 1] = from[n - 1];
  }
}

}  // namespace bufkit

#endif
