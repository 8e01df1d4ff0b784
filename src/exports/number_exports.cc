// The twenty typed reads and writes: one pair of shells over a codec per number type.
#include <cstdint>

#include "exports/export.h"
#include "exports/rounding_bodies.h"
#include "kernels/rounding_kernels.h"
#include "library/slot_table.h"
#include "platform/bit_cast.h"
#include "records/byte_buffer.h"
#include "records/convert.h"

using namespace bufkit;

namespace {

// A codec turns a host double into the unsigned integer whose little-endian bytes are
// stored, and those bits back into a double. The integer writes clamp to 32 bits first and
// then keep the low bits, so 300 as uint8 stores 44.
struct int8_codec {
  using bits = std::uint8_t;
  static bits encode(double v) { return static_cast<bits>(to_int32(v)); }
  static double decode(bits b) { return static_cast<std::int8_t>(b); }
};
struct uint8_codec {
  using bits = std::uint8_t;
  static bits encode(double v) { return static_cast<bits>(to_uint32(v)); }
  static double decode(bits b) { return b; }
};
struct int16_codec {
  using bits = std::uint16_t;
  static bits encode(double v) { return static_cast<bits>(to_int32(v)); }
  static double decode(bits b) { return static_cast<std::int16_t>(b); }
};
struct uint16_codec {
  using bits = std::uint16_t;
  static bits encode(double v) { return static_cast<bits>(to_uint32(v)); }
  static double decode(bits b) { return b; }
};
struct int32_codec {
  using bits = std::uint32_t;
  static bits encode(double v) { return static_cast<bits>(to_int32(v)); }
  static double decode(bits b) { return static_cast<std::int32_t>(b); }
};
struct uint32_codec {
  using bits = std::uint32_t;
  static bits encode(double v) { return to_uint32(v); }
  static double decode(bits b) { return from_uint32(b); }
};
// The 64-bit writes take their value through the 32-bit conversions; the reads decode all
// eight bytes and return the nearest double.
struct int64_codec {
  using bits = std::uint64_t;
  static bits encode(double v) { return static_cast<bits>(std::int64_t{to_int32(v)}); }
  static double decode(bits b) { return from_int64(static_cast<std::int64_t>(b)); }
};
struct uint64_codec {
  using bits = std::uint64_t;
  static bits encode(double v) { return to_uint32(v); }
  static double decode(bits b) { return from_uint64(b); }
};
// Floats move as bits, so a NaN's payload reaches the buffer as the host passed it.
struct float32_codec {
  using bits = std::uint32_t;
  static bits encode(double v) { return bufkit::bit_cast<bits>(to_float32(v)); }
  static double decode(bits b) { return from_float32(b); }
};
#if BUFKIT_ROUNDING_BODIES
// The same codecs with the AVX-512 kernel's conversions, for the bodies compiled for it.
struct int64_avx512_codec : int64_codec {
  [[gnu::target("avx512f")]] static double decode(bits b) {
    return from_int64_avx512(static_cast<std::int64_t>(b));
  }
};
struct uint64_avx512_codec : uint64_codec {
  [[gnu::target("avx512f")]] static double decode(bits b) { return from_uint64_avx512(b); }
};
#endif
struct float64_codec {
  using bits = std::uint64_t;
  static bits encode(double v) { return bufkit::bit_cast<bits>(v); }
  static double decode(bits b) { return from_float64_bits(b); }
};

// Always inlined, so that in a body compiled for AVX-512 F the codec's conversion, compiled
// for it too, is inlined in turn: a function of the default target cannot take it in.
template <typename Codec>
[[gnu::always_inline]] inline double read_value(double id) {
  buffer_slot* slot = lookup_slot(id);
  if (slot == nullptr) return kNoBuffer;
  typename Codec::bits bits;
  if (!read_number(slot->buffer, bits)) return kFailed;
  return Codec::decode(bits);
}

template <typename Codec>
[[gnu::always_inline]] inline double write_value(double id, double value) {
  buffer_slot* slot = lookup_slot(id);
  if (slot == nullptr) return kNoBuffer;
  write_number(slot->buffer, Codec::encode(value));  // a refusal lands in the error code
  return kDone;                                      // writes answer 1 for any buffer in use
}

}  // namespace

// Each export starts at a cache line, so that its common path, under 128 bytes, spans two
// lines at most wherever the link puts it: placed at 16 bytes, a call could cost a cycle
// more or less from one build to the next.
#define BUFKIT_NUMBER_EXPORT BUFKIT_EXPORT __attribute__((aligned(64))) double BUFKIT_CALL
#define BUFKIT_NUMBER_READ(type, codec) \
  BUFKIT_NUMBER_EXPORT buffer_read_##type(double id) noexcept { return read_value<codec>(id); }
#define BUFKIT_NUMBER_WRITE(type, codec)                                       \
  BUFKIT_NUMBER_EXPORT buffer_write_##type(double id, double value) noexcept { \
    return write_value<codec>(id, value);                                      \
  }
#define BUFKIT_NUMBER_EXPORTS(type) \
  BUFKIT_NUMBER_READ(type, type##_codec) BUFKIT_NUMBER_WRITE(type, type##_codec)

BUFKIT_NUMBER_EXPORTS(int8)
BUFKIT_NUMBER_EXPORTS(uint8)
BUFKIT_NUMBER_EXPORTS(int16)
BUFKIT_NUMBER_EXPORTS(uint16)
BUFKIT_NUMBER_EXPORTS(int32)
BUFKIT_NUMBER_EXPORTS(uint32)
BUFKIT_NUMBER_WRITE(int64, int64_codec)
BUFKIT_NUMBER_WRITE(uint64, uint64_codec)
BUFKIT_NUMBER_READ(float32, float32_codec)
BUFKIT_NUMBER_EXPORTS(float64)

#if BUFKIT_ROUNDING_BODIES
// The exports that round are GNU indirect functions. Each has a body per rounding kernel,
// named after the export and the kernel (the hot-path check reads them by those names),
// hidden, and at a cache line as the exports are. The dynamic linker asks the export's
// resolver once, when it binds the export, possibly before the library's static
// initialisers have run, and the export's address is the body the resolver returns, so a
// host's pointer reaches it with no indirection. The pick is the kernel table's
// (rounding_kernels.cc).
#define BUFKIT_ROUNDING_BODY(...) \
  extern "C" __attribute__((visibility("hidden"), aligned(64) __VA_ARGS__)) double
#define BUFKIT_PORTABLE_BODY BUFKIT_ROUNDING_BODY(, noinline)
#define BUFKIT_AVX512_BODY BUFKIT_ROUNDING_BODY(, target("avx512f"))
// The resolvers have C linkage and are hidden, not static: the attribute names them by
// their symbols, and a compiler may mangle the name of a static function of C linkage.
#define BUFKIT_RESOLVER(name) \
  extern "C" __attribute__((visibility("hidden"))) decltype(&name##_portable) resolve_##name()
#define BUFKIT_ROUNDING_EXPORT(name, parameters)                                                \
  BUFKIT_RESOLVER(name) noexcept;                                                               \
  BUFKIT_RESOLVER(name) noexcept {                                                              \
    return picked_rounding_kernel() == kAvx512RoundingKernel ? name##_avx512 : name##_portable; \
  }                                                                                             \
  BUFKIT_EXPORT double name parameters noexcept __attribute__((ifunc("resolve_" #name)));

BUFKIT_ROUNDING_EXPORT(buffer_read_int64, (double id))
BUFKIT_ROUNDING_EXPORT(buffer_read_uint64, (double id))
BUFKIT_ROUNDING_EXPORT(buffer_write_float32, (double id, double value))

BUFKIT_PORTABLE_BODY buffer_read_int64_portable(double id) noexcept {
  return read_value<int64_codec>(id);
}
BUFKIT_AVX512_BODY buffer_read_int64_avx512(double id) noexcept {
  return read_value<int64_avx512_codec>(id);
}
BUFKIT_PORTABLE_BODY buffer_read_uint64_portable(double id) noexcept {
  return read_value<uint64_codec>(id);
}
BUFKIT_AVX512_BODY buffer_read_uint64_avx512(double id) noexcept {
  return read_value<uint64_avx512_codec>(id);
}
BUFKIT_PORTABLE_BODY buffer_write_float32_portable(double id, double value) noexcept {
  return write_value<float32_codec>(id, value);
}
// The value is converted first: one that the instruction cannot round alike in every
// environment goes whole to the portable body, by a jump, so that the integer code has
// one caller and this body no frame.
BUFKIT_AVX512_BODY buffer_write_float32_avx512(double id, double value) noexcept {
  std::uint32_t bits;
  if (!to_normal_float32_avx512(value, bits)) [[unlikely]] {
    return buffer_write_float32_portable(id, value);
  }
  buffer_slot* slot = lookup_slot(id);
  if (slot == nullptr) return kNoBuffer;
  write_number(slot->buffer, bits);  // a refusal lands in the error code
  return kDone;
}
#else
BUFKIT_NUMBER_READ(int64, int64_codec)
BUFKIT_NUMBER_READ(uint64, uint64_codec)
BUFKIT_NUMBER_WRITE(float32, float32_codec)
#endif
