/*
 * Pins the conversions from double to 32-bit integers, bounded ids and float at the points where
 * their results change. The integer and float conversions are checked against tables of inputs and
 * expected results. The id conversion is compared with to_uint32 instead, so its test relies on
 * the to_uint32 table being right. A last test repeats the NaN cases with signalling bit patterns.
 */
#include "records/convert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "platform/bit_cast.h"

namespace bufkit {
namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(ConvertTest, ToUint32ClampsTruncatesAndMapsNanToZero) {
  struct Case {
    double x;
    std::uint32_t expected;
  };
  // Fractions are dropped, not rounded: 4294967294.9 gives 4294967294, where rounding would give
  // the maximum.
  const Case cases[] = {{0.0, 0},
                        {-0.0, 0},
                        {-3.0, 0},
                        {0.999, 0},
                        {1.999, 1},
                        {100.5, 100},
                        {4294967294.9, 4294967294u},
                        {4294967295.0, 4294967295u},
                        {1e12, 4294967295u},
                        {kInf, 4294967295u},
                        {-kInf, 0},
                        {kNan, 0},
                        {-kNan, 0},
                        {5e-324, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(c.expected, to_uint32(c.x));
  }
}

TEST(ConvertTest, ToInt32ClampsTruncatesAndMapsNanToTheMinimum) {
  struct Case {
    double x;
    std::int32_t expected;
  };
  // Truncation is toward zero, so -2.7 gives -2 where a floor would give -3. NaN shares its result
  // with -kInf.
  const Case cases[] = {{-2.7, -2},
                        {2.7, 2},
                        {3e9, 2147483647},
                        {-3e9, std::numeric_limits<std::int32_t>::min()},
                        {2147483646.99, 2147483646},
                        {-2147483647.99, -2147483647},
                        {kInf, 2147483647},
                        {-kInf, std::numeric_limits<std::int32_t>::min()},
                        {kNan, std::numeric_limits<std::int32_t>::min()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(c.expected, to_int32(c.x));
  }
}

// The id test is to_uint32 followed by a range check, made before the conversion.
TEST(ConvertTest, ToIdIsToUint32InsideTheRange) {
  // The values straddle both limits: 0.999 truncates to 0 and is refused, 100.999999 truncates to
  // 100 and is accepted, 101.0 is refused.
  const double xs[] = {kNan,  -kNan, -kInf, -3.0,       -0.0,  0.0,   0.999, 1.0,  1.999, 2.0,
                       99.99, 100.0, 100.5, 100.999999, 101.0, 101.5, 1e12,  kInf, 5e-324};
  for (const double x : xs) {
    SCOPED_TRACE(x);
    const std::uint32_t expected = to_uint32(x);
    std::uint32_t n = 0;
    EXPECT_EQ(expected >= 1 && expected <= 100, to_id(x, 100, n));
    // n is compared only after an acceptance; its value after a refusal is left open.
    if (expected >= 1 && expected <= 100) EXPECT_EQ(expected, n);
    // With a limit of 1 the range is a single id: 1.0 and 1.999 pass, 2.0 does not.
    EXPECT_EQ(expected == 1, to_id(x, 1, n));
  }
}

// Comparing bits tells -0.0 from 0.0, which compare equal as floats.
std::uint32_t BitsOf(float f) {
  std::uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}

TEST(ConvertTest, ToFloat32ClampsToTheLargestFiniteFloatAndRoundsToNearestEven) {
  struct Case {
    double x;
    std::uint32_t bits;
  };
  const Case cases[] = {
      {1e39, 0x7f7fffff},
      {kInf, 0x7f7fffff},
      {3.5e38, 0x7f7fffff},
      {-kInf, 0xff7fffff},
      {-1e300, 0xff7fffff},
      {0.1, 0x3dcccccd},
      {1.0 + 0x1p-24, 0x3f800000},      // a tie: to even, down
      {1.0 + 3 * 0x1p-24, 0x3f800002},  // a tie: to even, up
      {1e-50, 0x00000000},
      {-0.0, 0x80000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(c.bits, BitsOf(to_float32(c.x)));
  }
  // Kept out of the table because only NaN-ness is required, not a particular bit pattern.
  EXPECT_TRUE(std::isnan(to_float32(kNan)));
}

// Signalling NaNs follow the NaN rules too. Processors can treat them apart: AArch64's
// fmaxnm and fminnm, which a compiler may choose for a compare-and-select, give a quiet NaN
// for a signalling one where they give the other operand for a quiet one.
TEST(ConvertTest, SignallingNansConvertAsNans) {
  // Each pattern has an all-ones exponent, a nonzero fraction and a clear top fraction bit, which
  // is what makes a NaN signalling.
  for (const std::uint64_t bits : {0x7ff0000000000001u, 0xfff0000000000001u, 0x7ff4000000000000u}) {
    SCOPED_TRACE(testing::Message() << std::hex << bits);
    const double x = bit_cast<double>(bits);
    EXPECT_EQ(0u, to_uint32(x));
    EXPECT_EQ(std::numeric_limits<std::int32_t>::min(), to_int32(x));
    EXPECT_TRUE(std::isnan(to_float32(x)));
  }
}

}  // namespace
}  // namespace bufkit
