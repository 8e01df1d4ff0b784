/*
 * Keeps the conversion rules for ten number types as help text, each with example values and their
 * bytes. The integer texts join a shared clamp sentence to what is special to the width, and each
 * rule refers to its example arrays through spans. find_number_rule strips the write or read
 * prefix from an export's name and looks up the remaining type, so both directions share one rule.
 */
#include "console/number_rules.h"

#include <limits>

namespace bufkit_console {

namespace {

// Used only as a value to write. As the expected result of a read it could not be matched with ==,
// since a NaN is unequal even to itself.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The conversions the integer writes start with: the library clamps before it truncates,
// and never wraps at 32 bits.
#define BUFKIT_SIGNED_CLAMP                                                             \
  "the value clamped to the 32-bit signed range -2147483648..2147483647 and truncated " \
  "toward zero (NaN gives -2147483648)"
// A string literal, like the signed one, so the compiler joins it to the literal that follows it
// in a rule.
#define BUFKIT_UNSIGNED_CLAMP                                                   \
  "the value clamped to the 32-bit unsigned range 0..4294967295 and truncated " \
  "toward zero (NaN and anything below 0 give 0)"

// The clamp comes before the cut to 8 bits: 1e10 becomes 2147483647, hex 7fffffff, and leaves ff.
// -2.9 truncates to -2, which is fe, and NaN becomes 80000000, whose low byte is 00.
constexpr number_example kInt8Writes[] = {{200, "c8"}, {1e10, "ff"}, {-2.9, "fe"}, {kNan, "00"}};
constexpr number_example kInt8Reads[] = {{-56, "c8"}, {-1, "ff"}};
// 300 is hex 12c and leaves 2c; 256 is hex 100 and leaves 00.
constexpr number_example kUint8Writes[] = {{300, "2c"}, {256, "00"}, {1e10, "ff"}, {-5, "00"}};
constexpr number_example kUint8Reads[] = {{200, "c8"}};
// 40000 is hex 9c40, stored low byte first as 409c.
constexpr number_example kInt16Writes[] = {{65535, "ffff"}, {40000, "409c"}, {-1e10, "0000"}};
constexpr number_example kInt16Reads[] = {{-1, "ffff"}, {-32768, "0080"}};
// 70000 is hex 11170; the low 16 bits, 1170, are stored as 7011.
constexpr number_example kUint16Writes[] = {{70000, "7011"}, {-1, "0000"}, {1e10, "ffff"}};
constexpr number_example kUint16Reads[] = {{65535, "ffff"}};
constexpr number_example kInt32Writes[] = {
    {2.9, "02000000"}, {5e9, "ffffff7f"}, {kNan, "00000080"}};
constexpr number_example kInt32Reads[] = {{-1, "ffffffff"}};
constexpr number_example kUint32Writes[] = {{5e9, "ffffffff"}, {-1, "00000000"}};
constexpr number_example kUint32Reads[] = {{4294967295, "ffffffff"}};
// The first value would fit in 64 bits, but it is clamped to 2147483647 before it is widened, so
// the upper four bytes are zero.
constexpr number_example kInt64Writes[] = {{1719000000000, "ffffff7f00000000"},
                                           {-1, "ffffffffffffffff"}};
// The second row's bytes are 2^53 + 1, halfway between two doubles; the tie goes to the even one,
// 2^53.
constexpr number_example kInt64Reads[] = {{-1, "ffffffffffffffff"},
                                          {9007199254740992, "0100000000002000"}};
constexpr number_example kUint64Writes[] = {{5e9, "ffffffff00000000"}, {-1, "0000000000000000"}};
// The bytes hold 2^64 - 1, which no double can represent; the nearest is 2^64.
constexpr number_example kUint64Reads[] = {{18446744073709551616.0, "ffffffffffffffff"}};
constexpr number_example kFloat32Writes[] = {
    {0.1, "cdcccc3d"}, {kInfinity, "ffff7f7f"}, {-1e300, "ffff7fff"}};
// A float32 widens to a double exactly, so 0.1 written and read back shows its rounding. Reading
// keeps an infinity, while writing one clamps it.
constexpr number_example kFloat32Reads[] = {{0.10000000149011612, "cdcccc3d"},
                                            {kInfinity, "0000807f"}};
// -0.0 equals 0.0 under ==, so only the sign bit in the last byte tells them apart.
constexpr number_example kFloat64Writes[] = {{0.1, "9a9999999999b93f"}, {-0.0, "0000000000000080"}};
constexpr number_example kFloat64Reads[] = {{kInfinity, "000000000000f07f"}};

// The first field must match the end of the export names exactly, or the lookup misses the rule.
constexpr number_rule kRules[] = {
    {"int8", BUFKIT_SIGNED_CLAMP ", then its low 8 bits: 1 byte",
     "1 byte as a signed number, -128..127", kInt8Writes, kInt8Reads},
    {"uint8", BUFKIT_UNSIGNED_CLAMP ", then its low 8 bits: 1 byte",
     "1 byte as an unsigned number, 0..255", kUint8Writes, kUint8Reads},
    {"int16", BUFKIT_SIGNED_CLAMP ", then its low 16 bits: 2 bytes",
     "2 bytes as a signed number, -32768..32767", kInt16Writes, kInt16Reads},
    {"uint16", BUFKIT_UNSIGNED_CLAMP ", then its low 16 bits: 2 bytes",
     "2 bytes as an unsigned number, 0..65535", kUint16Writes, kUint16Reads},
    {"int32", BUFKIT_SIGNED_CLAMP ": 4 bytes", "4 bytes as a signed number, exactly", kInt32Writes,
     kInt32Reads},
    {"uint32", BUFKIT_UNSIGNED_CLAMP ": 4 bytes", "4 bytes as an unsigned number, exactly",
     kUint32Writes, kUint32Reads},
    {"int64",
     BUFKIT_SIGNED_CLAMP ", then sign-extended to 8 bytes. A value beyond the 32-bit range "
                         "is not stored as such: write its bytes with buffer_write_hex",
     "8 bytes as a signed 64-bit number, returned as the nearest double", kInt64Writes,
     kInt64Reads},
    {"uint64",
     BUFKIT_UNSIGNED_CLAMP ", then zero-extended to 8 bytes. A value beyond the 32-bit "
                           "range is not stored as such: write its bytes with buffer_write_hex",
     "8 bytes as an unsigned 64-bit number, returned as the nearest double, never negative",
     kUint64Writes, kUint64Reads},
    {"float32",
     "the value rounded to the nearest float32 (ties to even) and clamped to "
     "-3.4028235e38..3.4028235e38, so an infinity is stored as the largest float32; a NaN "
     "stays a NaN: 4 bytes",
     "4 bytes as a float32, returned exactly", kFloat32Writes, kFloat32Reads},
    {"float64", "the double's own 8 bytes, a NaN's bits included", "8 bytes as the double stored",
     kFloat64Writes, kFloat64Reads},
};

#undef BUFKIT_SIGNED_CLAMP
#undef BUFKIT_UNSIGNED_CLAMP

}  // namespace

std::span<const number_rule> number_rules() { return kRules; }

// For buffer_write_int8 the prefix matches and int8 is left, which finds the first rule.
// buffer_write_hex passes the prefix test too, but hex is no type here, so the result is null.
const number_rule* find_number_rule(const std::string& export_name) {
  for (const char* family : {"buffer_write_", "buffer_read_"}) {
    const std::string prefix = family;
    if (export_name.compare(0, prefix.size(), prefix) != 0) continue;
    for (const number_rule& rule : kRules) {
      // Compares the whole remainder, so a name that merely starts with a type does not match.
      if (export_name.compare(prefix.size(), std::string::npos, rule.type) == 0) return &rule;
    }
  }
  return nullptr;
}

}  // namespace bufkit_console
