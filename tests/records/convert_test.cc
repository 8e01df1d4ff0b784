#include "records/convert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "kernels/rounding_kernels.h"
#include "platform/bit_cast.h"
#include "support/splitmix64.h"

namespace bufkit {
namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(ConvertTest, ToUint32ClampsTruncatesAndMapsNanToZero) {
  struct Case {
    double x;
    std::uint32_t expected;
  };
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

// Each conversion truncates in hardware only below a bound its top 16 bits tell, 2^31 in
// magnitude or 2^32, and answers the rest by its bits: the doubles on either side of each
// bound, and the smallest ones, meet the two paths.
TEST(ConvertTest, IntegerConversionsAgreeOnBothSidesOfTheTruncationBounds) {
  const double below_2_to_31 = std::nextafter(0x1p31, 0.0);
  const double below_2_to_32 = std::nextafter(0x1p32, 0.0);
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  struct Case {
    double x;
    std::uint32_t as_uint32;
    std::int32_t as_int32;
  };
  const Case cases[] = {{below_2_to_31, 2147483647u, 2147483647},
                        {0x1p31, 2147483648u, 2147483647},
                        {-below_2_to_31, 0, -2147483647},
                        {-0x1p31, 0, kMin},
                        {-0x1p31 - 1, 0, kMin},
                        {below_2_to_32, 4294967295u, 2147483647},
                        {0x1p32, 4294967295u, 2147483647},
                        {5e-324, 0, 0},
                        {-5e-324, 0, 0},
                        {-0.0, 0, 0},
                        {-0.999, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(c.as_uint32, to_uint32(c.x));
    EXPECT_EQ(c.as_int32, to_int32(c.x));
  }
}

// The id test is to_uint32 followed by a range check, made before the conversion.
TEST(ConvertTest, ToIdIsToUint32InsideTheRange) {
  const double xs[] = {kNan,  -kNan, -kInf, -3.0,       -0.0,  0.0,   0.999, 1.0,  1.999, 2.0,
                       99.99, 100.0, 100.5, 100.999999, 101.0, 101.5, 1e12,  kInf, 5e-324,
                       // past 32-bit truncation, where a wrapped count would land in range
                       2147483648.0, 2147483649.0, 4294967297.0, -2147483649.0, -4294967295.0,
                       // signalling NaNs, the largest doubles, negative subnormals
                       bit_cast<double>(0x7ff0000000000001u), bit_cast<double>(0xfff4000000000000u),
                       1.7976931348623157e308, -1.7976931348623157e308, -5e-324};
  for (const double x : xs) {
    SCOPED_TRACE(x);
    const std::uint32_t expected = to_uint32(x);
    std::uint32_t n = 0;
    EXPECT_EQ(expected >= 1 && expected <= 100, to_id(x, 100, n));
    if (expected >= 1 && expected <= 100) EXPECT_EQ(expected, n);
    EXPECT_EQ(expected == 1, to_id(x, 1, n));
  }
}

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
  EXPECT_TRUE(std::isnan(to_float32(kNan)));
}

// Signalling NaNs follow the NaN rules too. Processors can treat them apart: AArch64's
// fmaxnm and fminnm, which a compiler may choose for a compare-and-select, give a quiet NaN
// for a signalling one where they give the other operand for a quiet one.
TEST(ConvertTest, SignallingNansConvertAsNans) {
  for (const std::uint64_t bits : {0x7ff0000000000001u, 0xfff0000000000001u, 0x7ff4000000000000u}) {
    SCOPED_TRACE(testing::Message() << std::hex << bits);
    const double x = bit_cast<double>(bits);
    EXPECT_EQ(0u, to_uint32(x));
    EXPECT_EQ(std::numeric_limits<std::int32_t>::min(), to_int32(x));
    EXPECT_TRUE(std::isnan(to_float32(x)));
  }
}

// The integer conversions against the hardware's own, which in the default environment
// (this test's) round to nearest even and keep subnormals: many doubles at every exponent,
// with most of them near the float range.
TEST(ConvertTest, ToFloat32RoundsAsTheHardwareDoesInTheDefaultEnvironment) {
  constexpr double kLargest = 3.4028234663852886e38;
  bufkit_test::splitmix64 random(18);
  for (int i = 0; i < 300000; ++i) {
    std::uint64_t bits = random.next();
    if (i % 3 != 0) {  // an exponent from just below the subnormal floats to just above F
      bits = (bits & 0x800fffffffffffff) | (std::uint64_t{860 + bits % 300} << 52);
    }
    if (i % 7 == 0) bits &= ~std::uint64_t{0x1fffffff} | 0x10000000;  // a tie, or close
    const double x = bit_cast<double>(bits);
    if (std::isnan(x)) continue;
    const float expected = static_cast<float>(std::clamp(x, -kLargest, kLargest));
    ASSERT_EQ(BitsOf(expected), BitsOf(to_float32(x))) << std::hex << bits;
  }
}

TEST(ConvertTest, SixtyFourBitIntegersRoundAsTheHardwareDoesInTheDefaultEnvironment) {
  bufkit_test::splitmix64 random(18);
  for (int i = 0; i < 300000; ++i) {
    const std::uint64_t u = random.next() >> (random.next() % 64);
    const auto v = static_cast<std::int64_t>(i % 2 == 0 ? u : 0 - u);
    ASSERT_EQ(bit_cast<std::uint64_t>(static_cast<double>(u)),
              bit_cast<std::uint64_t>(from_uint64(u)))
        << u;
    ASSERT_EQ(bit_cast<std::uint64_t>(static_cast<double>(v)),
              bit_cast<std::uint64_t>(from_int64(v)))
        << v;
  }
  for (const std::uint32_t u : {0u, 1u, 0x7fffffffu, 0x80000000u, 0xffffffffu}) {
    EXPECT_EQ(bit_cast<std::uint64_t>(static_cast<double>(u)),
              bit_cast<std::uint64_t>(from_uint32(u)));
  }
}

// Every subnormal and a sample of every other kind of float, NaNs by their bits.
TEST(ConvertTest, FromFloat32WidensAsTheHardwareDoesInTheDefaultEnvironment) {
  bufkit_test::splitmix64 random(18);
  for (std::uint32_t magnitude = 0; magnitude < 0x00800000; ++magnitude) {
    for (const std::uint32_t bits : {magnitude, magnitude | 0x80000000u}) {
      const auto expected = static_cast<double>(bit_cast<float>(bits));
      ASSERT_EQ(bit_cast<std::uint64_t>(expected),
                bit_cast<std::uint64_t>(from_float32(bits)))
          << std::hex << bits;
    }
  }
  for (int i = 0; i < 300000; ++i) {
    const auto bits = static_cast<std::uint32_t>(random.next());
    const auto expected = static_cast<double>(bit_cast<float>(bits));
    ASSERT_EQ(bit_cast<std::uint64_t>(expected),
              bit_cast<std::uint64_t>(from_float32(bits)))
        << std::hex << bits;
  }
}

// Every rounding kernel that runs here, forced in place of the one picked at load, against
// the hardware's conversion in this test's default environment, which rounds to nearest
// even: around every rounding boundary of every width from 2^53 to 2^64 (each tie, and one
// either side of it), both signs, and random values of every width.
TEST(ConvertTest, EveryRoundingKernelGivesTheNearestDoubleAroundEveryBoundary) {
  std::vector<std::uint64_t> values = {0, 1, (std::uint64_t{1} << 53) - 1, std::uint64_t{1} << 53,
                                       ~std::uint64_t{0}, std::uint64_t{1} << 63};
  for (unsigned width = 54; width <= 64; ++width) {
    const std::uint64_t step = std::uint64_t{1} << (width - 53);  // a unit in the last place
    const std::uint64_t top = width == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << width) - 1;
    for (const std::uint64_t base : {std::uint64_t{1} << (width - 1),
                                     (std::uint64_t{1} << (width - 1)) + step,
                                     (std::uint64_t{1} << (width - 1)) + 2 * step,
                                     top - top % step - step, top - top % step}) {
      for (const std::uint64_t offset : {step / 2 - 1, step / 2, step / 2 + 1, std::uint64_t{0},
                                         step - 1}) {
        values.push_back(base + offset);
      }
    }
  }
  bufkit_test::splitmix64 random(29);
  for (int i = 0; i < 100000; ++i) values.push_back(random.next() >> (random.next() % 64));
  for (const rounding_kernel& kernel : rounding_kernel_table()) {
    SCOPED_TRACE(kernel.name);
    if (!kernel.runs_here()) {
      std::printf("skipped: rounding kernel %s needs %s\n", kernel.name, kernel.needs);
      continue;
    }
    for (const std::uint64_t u : values) {
      const auto v = static_cast<std::int64_t>(u);
      ASSERT_EQ(bit_cast<std::uint64_t>(static_cast<double>(u)),
                bit_cast<std::uint64_t>(kernel.from_uint64(u)))
          << u;
      ASSERT_EQ(bit_cast<std::uint64_t>(static_cast<double>(v)),
                bit_cast<std::uint64_t>(kernel.from_int64(v)))
          << v;
      ASSERT_EQ(bit_cast<std::uint64_t>(static_cast<double>(-(v >> 1))),
                bit_cast<std::uint64_t>(kernel.from_int64(-(v >> 1))))
          << -(v >> 1);
    }
  }
}

}  // namespace
}  // namespace bufkit
