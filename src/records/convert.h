// Conversions from the host's doubles to the integers and floats the library works with,
// and the named numeric results every export shares.
#ifndef BUFKIT_RECORDS_CONVERT_H
#define BUFKIT_RECORDS_CONVERT_H

#include <cstdint>

namespace bufkit {

// Results of the numeric exports; hosts compare against these values, so they never change.
inline constexpr double kNoBuffer = -1.0;  // the id names no buffer in use
inline constexpr double kFailed = 0.0;     // attempted and failed
inline constexpr double kDone = 1.0;

// Each conversion clamps into the target range, and maps NaN, before any cast: casting a
// NaN or an out-of-range double to an integer is undefined behaviour.
std::uint32_t to_uint32(double x) noexcept;
std::int32_t to_int32(double x) noexcept;
float to_float32(double x) noexcept;

// How every export tests an id: true, with n = to_uint32(x), when that lies in 1..largest.
bool to_id(double x, std::uint32_t largest, std::uint32_t& n) noexcept;

// A host text as the library reads it: a null pointer, which some hosts pass for a missing
// string, reads as the empty text instead of crashing the host.
inline const char* to_text(const char* text) noexcept { return text != nullptr ? text : ""; }

// Lengths of host texts saturate: a text too long to hold fails as storage exhaustion,
// never as a wrapped, shorter count.
inline std::uint32_t saturate_to_uint32(std::uint64_t n) noexcept {
  return n > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(n);
}

// The text every text export returns when it has nothing else: one static zero byte.
extern const char empty_text[1];

}  // namespace bufkit

#endif
