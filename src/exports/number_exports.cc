// The twenty typed reads and writes: one pair of shells over a codec per number type.
#include <cstdint>

#include "exports/export.h"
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
struct float64_codec {
  using bits = std::uint64_t;
  static bits encode(double v) { return bufkit::bit_cast<bits>(v); }
  static double decode(bits b) { return from_float64_bits(b); }
};

template <typename Codec>
double read_value(double id) {
  buffer_slot* slot = lookup_slot(id);
  if (slot == nullptr) return kNoBuffer;
  typename Codec::bits bits;
  if (!read_number(slot->buffer, bits)) return kFailed;
  return Codec::decode(bits);
}

template <typename Codec>
double write_value(double id, double value) {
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
#define BUFKIT_NUMBER_EXPORTS(type)                                            \
  BUFKIT_NUMBER_EXPORT buffer_read_##type(double id) noexcept {                \
    return read_value<type##_codec>(id);                                       \
  }                                                                            \
  BUFKIT_NUMBER_EXPORT buffer_write_##type(double id, double value) noexcept { \
    return write_value<type##_codec>(id, value);                               \
  }

BUFKIT_NUMBER_EXPORTS(int8)
BUFKIT_NUMBER_EXPORTS(uint8)
BUFKIT_NUMBER_EXPORTS(int16)
BUFKIT_NUMBER_EXPORTS(uint16)
BUFKIT_NUMBER_EXPORTS(int32)
BUFKIT_NUMBER_EXPORTS(uint32)
BUFKIT_NUMBER_EXPORTS(int64)
BUFKIT_NUMBER_EXPORTS(uint64)
BUFKIT_NUMBER_EXPORTS(float32)
BUFKIT_NUMBER_EXPORTS(float64)
