// Unaligned little-endian loads and stores. Each moves one native integer through memcpy,
// which compilers turn into a single unaligned move, and swaps its bytes only on a
// big-endian machine. Encoding a value first into a byte array and copying that instead
// costs a store-forwarding stall per call.
#ifndef BUFKIT_PLATFORM_LITTLE_ENDIAN_H
#define BUFKIT_PLATFORM_LITTLE_ENDIAN_H

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace bufkit {

static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big,
              "bytes are stored little-endian: the machine's order must be one of the two");

// The value with its bytes in reverse order.
template <typename T>
constexpr T byte_swapped(T v) {
  static_assert(std::is_unsigned_v<T>);
  T swapped = 0;
  for (unsigned i = 0; i < sizeof(T); ++i) {
    swapped = static_cast<T>(swapped << 8 | (v & 0xFFu));
    v = static_cast<T>(v >> 8);
  }
  return swapped;
}

// v as it reads in little-endian byte order, on either kind of machine.
template <typename T>
constexpr T little_endian(T v) {
  if constexpr (std::endian::native == std::endian::big) return byte_swapped(v);
  return v;
}

template <typename T>
inline T load_le(const std::uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return little_endian(v);
}

template <typename T>
inline void store_le(std::uint8_t* p, T v) {
  v = little_endian(v);
  std::memcpy(p, &v, sizeof v);
}

inline std::uint16_t load_u16le(const std::uint8_t* p) { return load_le<std::uint16_t>(p); }
inline std::uint32_t load_u32le(const std::uint8_t* p) { return load_le<std::uint32_t>(p); }
inline std::uint64_t load_u64le(const std::uint8_t* p) { return load_le<std::uint64_t>(p); }
inline void store_u16le(std::uint8_t* p, std::uint16_t v) { store_le(p, v); }
inline void store_u32le(std::uint8_t* p, std::uint32_t v) { store_le(p, v); }
inline void store_u64le(std::uint8_t* p, std::uint64_t v) { store_le(p, v); }

}  // namespace bufkit

#endif
