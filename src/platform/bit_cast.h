// The bits of one value as a value of another type of the same size. std::bit_cast is
// missing from some standard libraries that otherwise serve C++20 (emscripten's bundled
// libc++ among them); the compilers' builtin behind it is present in all that build bufkit.
#ifndef BUFKIT_PLATFORM_BIT_CAST_H
#define BUFKIT_PLATFORM_BIT_CAST_H

#include <type_traits>

namespace bufkit {

template <typename To, typename From>
constexpr To bit_cast(const From& from) noexcept {
  static_assert(sizeof(To) == sizeof(From) && std::is_trivially_copyable_v<To> &&
                std::is_trivially_copyable_v<From>);
  return __builtin_bit_cast(To, from);
}

}  // namespace bufkit

#endif
