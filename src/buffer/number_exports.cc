// The twenty typed reads and writes: one pair of shells over a codec per number type.
#include <cstdint>
#include <cstring>

#include "buffer/byte_buffer.h"
#include "buffer/little_endian.h"
#include "host/convert.h"
#include "host/export.h"
#include "host/slot_table.h"

using namespace bufkit;

namespace {

// A codec turns a host double into the stored little-endian bytes and back. The integer
// writes clamp to 32 bits first and then keep the low bits, so 300 as uint8 stores 44.
struct int8_codec {
  static constexpr std::uint32_t size = 1;
  static void encode(double v, std::uint8_t* p) { p[0] = static_cast<std::uint8_t>(to_int32(v)); }
  static double decode(const std::uint8_t* p) { return static_cast<std::int8_t>(p[0]); }
};
struct uint8_codec {
  static constexpr std::uint32_t size = 1;
  static void encode(double v, std::uint8_t* p) { p[0] = static_cast<std::uint8_t>(to_uint32(v)); }
  static double decode(const std::uint8_t* p) { return p[0]; }
};
struct int16_codec {
  static constexpr std::uint32_t size = 2;
  static void encode(double v, std::uint8_t* p) {
    store_u16le(p, static_cast<std::uint16_t>(to_int32(v)));
  }
  static double decode(const std::uint8_t* p) { return static_cast<std::int16_t>(load_u16le(p)); }
};
struct uint16_codec {
  static constexpr std::uint32_t size = 2;
  static void encode(double v, std::uint8_t* p) {
    store_u16le(p, static_cast<std::uint16_t>(to_uint32(v)));
  }
  static double decode(const std::uint8_t* p) { return load_u16le(p); }
};
struct int32_codec {
  static constexpr std::uint32_t size = 4;
  static void encode(double v, std::uint8_t* p) {
    store_u32le(p, static_cast<std::uint32_t>(to_int32(v)));
  }
  static double decode(const std::uint8_t* p) { return static_cast<std::int32_t>(load_u32le(p)); }
};
struct uint32_codec {
  static constexpr std::uint32_t size = 4;
  static void encode(double v, std::uint8_t* p) { store_u32le(p, to_uint32(v)); }
  static double decode(const std::uint8_t* p) { return load_u32le(p); }
};
// The 64-bit writes take their value through the 32-bit conversions; the reads decode all
// eight bytes and return the nearest double.
struct int64_codec {
  static constexpr std::uint32_t size = 8;
  static void encode(double v, std::uint8_t* p) {
    store_u64le(p, static_cast<std::uint64_t>(std::int64_t{to_int32(v)}));
  }
  static double decode(const std::uint8_t* p) {
    return static_cast<double>(static_cast<std::int64_t>(load_u64le(p)));
  }
};
struct uint64_codec {
  static constexpr std::uint32_t size = 8;
  static void encode(double v, std::uint8_t* p) { store_u64le(p, to_uint32(v)); }
  static double decode(const std::uint8_t* p) { return static_cast<double>(load_u64le(p)); }
};
// Floats move as bits, so a NaN's payload reaches the buffer as the host passed it.
struct float32_codec {
  static constexpr std::uint32_t size = 4;
  static void encode(double v, std::uint8_t* p) {
    const float f = to_float32(v);
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    store_u32le(p, bits);
  }
  static double decode(const std::uint8_t* p) {
    const std::uint32_t bits = load_u32le(p);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return static_cast<double>(f);
  }
};
struct float64_codec {
  static constexpr std::uint32_t size = 8;
  static void encode(double v, std::uint8_t* p) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    store_u64le(p, bits);
  }
  static double decode(const std::uint8_t* p) {
    const std::uint64_t bits = load_u64le(p);
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }
};

template <typename Codec>
double read_value(double id) {
  buffer_slot* slot = lookup_slot(id);
  if (slot == nullptr) return kNoBuffer;
  std::uint8_t bytes[Codec::size];
  if (!read_bytes(slot->buffer, bytes, Codec::size)) return kFailed;
  return Codec::decode(bytes);
}

template <typename Codec>
double write_value(double id, double value) {
  buffer_slot* slot = lookup_slot(id);
  if (slot == nullptr) return kNoBuffer;
  std::uint8_t bytes[Codec::size];
  Codec::encode(value, bytes);
  write_bytes(slot->buffer, bytes, Codec::size);  // a refusal lands in the error code
  return kDone;                                   // writes answer 1 for any buffer in use
}

}  // namespace

#define BUFKIT_NUMBER_EXPORTS(type)                                                        \
  BUFKIT_EXPORT double BUFKIT_CALL buffer_read_##type(double id) noexcept {                \
    return read_value<type##_codec>(id);                                                   \
  }                                                                                        \
  BUFKIT_EXPORT double BUFKIT_CALL buffer_write_##type(double id, double value) noexcept { \
    return write_value<type##_codec>(id, value);                                           \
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
