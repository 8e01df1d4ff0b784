/*
 * Checks what bytes each numeric write leaves in a buffer, what double each numeric read makes of
 * stored bytes, and how both move the position, length and error code. Two tables drive the
 * conversions through pointers to members called on the shared host. Reads and writes share one
 * position, which a write leaves after its last byte, so the tests set it back to 0 before they
 * read. Expected states list position, length and error code, in that order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "support/host.h"
#include "support/typed_exports.h"

namespace bufkit_test {
namespace {


constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kSignallingNan = std::numeric_limits<double>::signaling_NaN();


// The integer rows are clamped to 32 bits first, even for the 64-bit types, and then the low bytes
// are kept. So uint8 257 stores 01, int8 200 stores c8 with no clamp to 127, and int64 5e9 becomes
// 2147483647 widened to eight bytes. NaN counts as -2147483648 for the signed types and as 0 for
// uint32. float32 clamps 1e300 and infinity to the largest finite float, while float64 keeps
// infinity.
const WriteCase kWriteCases[] = {
    {W(int8), 200, "c8"},
    {W(int8), 1e10, "ff"},  // the low byte of the clamped 2147483647
    {W(int8), kNan, "00"},
    {W(int8), -2.7, "fe"},
    {W(uint8), -5, "00"},  // clamped to 0 first
    {W(uint8), 256, "00"},
    {W(uint8), 257, "01"},
    {W(uint8), 300, "2c"},
    {W(uint8), 1e10, "ff"},
    {W(int16), 65535, "ff ff"},
    {W(int16), -1, "ff ff"},
    {W(int16), -1e10, "00 00"},  // the low 16 bits of -2147483648
    {W(uint16), 65536 + 258, "02 01"},
    {W(uint16), kInf, "ff ff"},
    {W(int32), 258, "02 01 00 00"},
    {W(int32), 2.9, "02 00 00 00"},
    {W(int32), -2.9, "fe ff ff ff"},
    {W(int32), 5e9, "ff ff ff 7f"},
    {W(int32), -5e9, "00 00 00 80"},
    {W(int32), kNan, "00 00 00 80"},
    {W(int32), -kInf, "00 00 00 80"},
    {W(uint32), kNan, "00 00 00 00"},
    {W(uint32), 4294967295.5, "ff ff ff ff"},
    {W(uint32), 1e12, "ff ff ff ff"},
    {W(uint32), 0.999, "00 00 00 00"},
    {W(int64), 5e9, "ff ff ff 7f 00 00 00 00"},
    {W(int64), 1719000000000, "ff ff ff 7f 00 00 00 00"},  // a millisecond timestamp
    {W(int64), -1, "ff ff ff ff ff ff ff ff"},
    {W(int64), kNan, "00 00 00 80 ff ff ff ff"},
    {W(uint64), 5e9, "ff ff ff ff 00 00 00 00"},
    {W(uint64), -1, "00 00 00 00 00 00 00 00"},
    {W(float32), -kInf, "ff ff 7f ff"},
    {W(float32), kInf, "ff ff 7f 7f"},
    {W(float32), 1e300, "ff ff 7f 7f"},
    {W(float32), 1e39, "ff ff 7f 7f"},
    {W(float32), 3.5e38, "ff ff 7f 7f"},
    {W(float32), 0.1, "cd cc cc 3d"},
    {W(float32), 1.0, "00 00 80 3f"},
    // Halfway between 1 and the next float: ties go to the even neighbour, 1.
    {W(float32), 1.0 + 0x1p-24, "00 00 80 3f"},
    {W(float32), 1.0 + 3 * 0x1p-24, "02 00 80 3f"},
    {W(float32), kNan, "00 00 c0 7f"},
    {W(float32), -kNan, "00 00 c0 ff"},  // the sign is kept
    {W(float32), kSignallingNan, "00 00 e0 7f"},  // quieted, the top payload bit kept
    {W(float32), -kSignallingNan, "00 00 e0 ff"},
    {W(float64), 1.0, "00 00 00 00 00 00 f0 3f"},
    {W(float64), -kInf, "00 00 00 00 00 00 f0 ff"},
};
#undef W

TEST(NumberExportsTest, WritesStoreTheConvertedValueLittleEndian) {
  for (const WriteCase& c : kWriteCases) {
    SCOPED_TRACE(std::string(c.name) + " of " + std::to_string(c.value));
    ScopedBuffer id;
    EXPECT_EQ(1, (host.*c.write)(id, c.value));
    EXPECT_EQ(c.stored, Hex(Contents(id)));
    EXPECT_EQ(host.buffer_getlength(id), host.buffer_getpos(id));
  }
}

// The value is compared with EXPECT_EQ, so a NaN cannot be a row: it is unequal to itself.
struct ReadCase {
  const char* name;
  read_export read;
  const char* stored;
  double value;
};


// Unlike the writes, the 64-bit reads use all eight bytes, rounded to the nearest double: 2^64 - 1
// comes back as 2^64 and 2^63 + 1 as 2^63. float32 widens exactly, so the row for 0.1 expects the
// float's own digits.
const ReadCase kReadCases[] = {
    {R(int8), "c8", -56},
    {R(uint8), "c8", 200},
    {R(int16), "ff ff", -1},
    {R(uint16), "ff ff", 65535},
    {R(int32), "02 01 00 00", 258},
    {R(int32), "00 00 00 80", -2147483648.0},
    {R(uint32), "ff ff ff ff", 4294967295.0},
    {R(int64), "ff ff ff ff ff ff ff ff", -1},
    {R(int64), "00 00 00 00 00 00 00 80", -9223372036854775808.0},
    {R(uint64), "ff ff ff ff ff ff ff ff", 18446744073709551616.0},
    {R(uint64), "01 00 00 00 00 00 00 80", 9223372036854775808.0},
    {R(int64), "01 00 00 00 00 00 20 00", 9007199254740993.0},  // rounds to nearest even
    {R(float32), "cd cc cc 3d", 0.100000001490116119384765625},
    {R(float32), "00 00 80 ff", -kInf},
    {R(float64), "00 00 00 00 00 00 f0 3f", 1.0},
};
#undef R

TEST(NumberExportsTest, ReadsDecodeTheStoredBytes) {
  for (const ReadCase& c : kReadCases) {
    SCOPED_TRACE(std::string(c.name) + " of " + c.stored);
    ScopedBuffer id;
    const double size = Append(id, Bytes(c.stored));
    host.buffer_setpos(id, 0);
    EXPECT_EQ(c.value, (host.*c.read)(id));
    // A read moves the position over exactly the bytes it used and leaves the length and error
    // code alone.
    EXPECT_EQ((BufferState{size, size, 0}), StateOf(id));
  }
}

TEST(NumberExportsTest, Float64RoundTripsEveryDoubleBitForBit) {
  const double values[] = {0.0, -0.0, 1e-310, -1.5e300, kInf, kNan, 0.1};
  for (double value : values) {
    SCOPED_TRACE(value);
    ScopedBuffer id;
    host.buffer_write_float64(id, value);
    host.buffer_setpos(id, 0);
    const double back = host.buffer_read_float64(id);
    // Compared as bytes, since == takes 0.0 and -0.0 for equal and a NaN for unequal to itself.
    EXPECT_EQ(0, std::memcmp(&value, &back, sizeof value));
  }
}

TEST(NumberExportsTest, Float64KeepsTheBytesOfANaNPayload) {
  const unsigned long long bits = 0x7ff8000000abcdefULL;
  double nan_with_payload;
  std::memcpy(&nan_with_payload, &bits, sizeof bits);
  ScopedBuffer id;
  host.buffer_write_float64(id, nan_with_payload);
  EXPECT_EQ("ef cd ab 00 00 00 f8 7f", Hex(Contents(id)));
}

// The stored bytes of a signalling NaN keep every bit. Read back as a double it comes out
// whole, except on 32-bit x86, where the result travels in an x87 register: loading it
// there quiets it.
TEST(NumberExportsTest, Float64ReadOfASignallingNanIsQuietedOnlyByAnX87Return) {
  ScopedBuffer id;
  Append(id, Bytes("01 00 00 00 00 00 f4 7f"));
  host.buffer_setpos(id, 0);
  const double back = host.buffer_read_float64(id);
  unsigned long long bits;
  std::memcpy(&bits, &back, sizeof bits);
#if defined(__i386__) || defined(_M_IX86)
  // Quieting sets the top mantissa bit, so 0x7ff4 in the upper 16 bits becomes 0x7ffc and the rest
  // of the payload stays.
  EXPECT_EQ(0x7ffc000000000001ULL, bits);
#else
  EXPECT_EQ(0x7ff4000000000001ULL, bits);
#endif
  EXPECT_EQ("01 00 00 00 00 00 f4 7f", Hex(Contents(id)));
}

TEST(NumberExportsTest, WriteInsideTheContentOverwritesWithoutLengthening) {
  ScopedBuffer id;
  host.buffer_write_data(id, "abc");
  host.buffer_setpos(id, 0);
  // The low byte goes first: 0x31 is '1' and 0x32 is '2', which replace "ab" and leave the c.
  EXPECT_EQ(1, host.buffer_write_uint16(id, 0x3231));
  EXPECT_EQ("12c", Contents(id));
  EXPECT_EQ((BufferState{2, 3, 0}), StateOf(id));
}

TEST(NumberExportsTest, ReadPastEndSetsEndOfDataAndLaterReadsAreRefused) {
  ScopedBuffer id;
  host.buffer_write_data(id, "abc");
  host.buffer_setpos(id, 0);
  // Four bytes are asked for and three are there: the read answers 0, takes none of them and sets
  // error code 1.
  EXPECT_EQ(0, host.buffer_read_int32(id));
  EXPECT_EQ((BufferState{0, 3, 1}), StateOf(id));
  EXPECT_EQ(0, host.buffer_read_uint8(id));  // one byte would fit, but the error is sticky
  // A refused write still answers 1, so the answer alone does not tell whether the byte was
  // stored.
  EXPECT_EQ(1, host.buffer_write_int8(id, 9));
  EXPECT_EQ("abc", Contents(id));
  EXPECT_EQ((BufferState{0, 3, 1}), StateOf(id));  // a refused write does not make it 2
}

TEST(NumberExportsTest, AppendsGrowTheBufferByDoubling) {
  ScopedBuffer id;
  // Value i sits at offset 4 * i, so reading one from the middle shows that the content survived
  // the growth.
  for (int i = 0; i < 100000; ++i) host.buffer_write_int32(id, i);
  EXPECT_EQ((BufferState{400000, 400000, 0}), StateOf(id));
  host.buffer_setpos(id, 4 * 77777);
  EXPECT_EQ(77777, host.buffer_read_int32(id));
}

}  // namespace
}  // namespace bufkit_test
