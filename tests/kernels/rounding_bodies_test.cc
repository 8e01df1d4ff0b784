// The bodies of the exports that round, each called in place of the one the dynamic linker
// binds at load, against the default environment's answer in every floating-point
// environment a host may set: the 64-bit reads around every rounding boundary from 2^53 to
// 2^64, the float32 write over every kind of double. A body whose instructions this
// processor lacks is a printed skip; so is a build whose exports have one body.
#include "exports/rounding_bodies.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "bufkit.h"
#include "kernels/rounding_kernels.h"
#include "platform/bit_cast.h"
#include "support/float_environment.h"
#include "support/splitmix64.h"

namespace bufkit_test {

#if BUFKIT_ROUNDING_BODIES
void PrintTo(const FloatEnvironment& environment, std::ostream* out) { *out << environment.name; }
#endif

namespace {

#if BUFKIT_ROUNDING_BODIES

struct Bodies {
  double (*read_int64)(double) noexcept;
  double (*read_uint64)(double) noexcept;
  double (*write_float32)(double, double) noexcept;
};
// In the order of the kernel table.
const Bodies kBodies[] = {
    {buffer_read_int64_portable, buffer_read_uint64_portable, buffer_write_float32_portable},
    {buffer_read_int64_avx512, buffer_read_uint64_avx512, buffer_write_float32_avx512},
};

// Each width from 2^53 to 2^64: its first values and its last, and around them each tie,
// and one either side of it, and random values of every width; both signs for the int64
// read.
std::vector<std::uint64_t> SixtyFourBitValues() {
  std::vector<std::uint64_t> values = {0,
                                       1,
                                       (std::uint64_t{1} << 53) - 1,
                                       std::uint64_t{1} << 53,
                                       ~std::uint64_t{0},
                                       std::uint64_t{1} << 63};
  for (unsigned width = 54; width <= 64; ++width) {
    const std::uint64_t step = std::uint64_t{1} << (width - 53);  // a unit in the last place
    const std::uint64_t low = std::uint64_t{1} << (width - 1);
    const std::uint64_t top = width == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << width) - 1;
    for (const std::uint64_t base :
         {low, low + step, low + 2 * step, top - top % step - step, top - top % step}) {
      for (const std::uint64_t offset :
           {std::uint64_t{0}, step / 2 - 1, step / 2, step / 2 + 1, step - 1}) {
        values.push_back(base + offset);
        values.push_back(0 - (base + offset));
      }
    }
  }
  splitmix64 random(53);
  for (int i = 0; i < 4000; ++i) values.push_back(random.next() >> (random.next() % 64));
  return values;
}

// Every kind of double a float32 write meets: NaNs of both kinds and signs, infinities, the
// largest float and the ties and values past it, the smallest normal float and the ties
// below it, subnormal floats and doubles, zeros.
std::vector<std::uint64_t> Float32WriteKinds() {
  return {0x7ff8000000000000, 0xfff8000000000000, 0x7ff4000000000000, 0x7ff0000000000001,
          0xfff00000deadbeef, 0x7ff80000e0000000, 0x7ff0000000000000, 0xfff0000000000000,
          0x47efffffe0000000, 0x47efffffefffffff, 0x47effffff0000000, 0x47effffff0000001,
          0x47f0000000000000, 0xc7f0000000000000, 0x7fefffffffffffff, 0x3810000000000000,
          0x380fffffffffffff, 0x380ffffff0000000, 0x380fffffe0000000, 0x3690000000000000,
          0x3690000000000001, 0x36a0000000000000, 0xb6a0000000000000, 0x000fffffffffffff,
          0x0000000000000001, 0x8000000000000001, 0x0000000000000000, 0x8000000000000000,
          0x3ff0000010000000, 0x3ff0000030000000, 0x3fb999999999999a};
}

// Those, and random doubles, most near the floats' range, many of them ties or close.
std::vector<std::uint64_t> Float32WriteValues() {
  std::vector<std::uint64_t> values = Float32WriteKinds();
  splitmix64 random(32);
  for (int i = 0; i < 20000; ++i) {
    std::uint64_t bits = random.next();
    if (i % 3 != 0) bits = (bits & 0x800fffffffffffff) | (std::uint64_t{860 + bits % 300} << 52);
    if (i % 7 == 0) bits &= ~std::uint64_t{0x1fffffff} | 0x10000000;
    values.push_back(bits);
  }
  return values;
}

// A buffer holding the values' 8 bytes each, little-endian, as the host wrote them.
double BufferOf(const std::vector<std::uint64_t>& values) {
  const double id = buffer_create();
  for (const std::uint64_t v : values) buffer_write_float64(id, bufkit::bit_cast<double>(v));
  return id;
}

class RoundingBodiesTest : public testing::TestWithParam<FloatEnvironment> {
 protected:
  void SetUp() override {
    const bufkit::rounding_kernel& avx512 =
        bufkit::rounding_kernel_table()[bufkit::kAvx512RoundingKernel];
    if (!avx512.runs_here()) {
      GTEST_SKIP() << "skipped: the " << avx512.name << " bodies need " << avx512.needs;
    }
  }
};

TEST_P(RoundingBodiesTest, SixtyFourBitReadsGiveTheNearestDoubleInEveryBody) {
  const std::vector<std::uint64_t> values = SixtyFourBitValues();
  const double id = BufferOf(values);
  for (const Bodies& bodies : kBodies) {
    std::vector<double> as_int64, as_uint64;
    FloatState before, after;
    {
      ScopedFloatEnvironment environment(GetParam());
      before = CurrentFloatState();
      buffer_setpos(id, 0);
      for (std::size_t i = 0; i < values.size(); ++i) as_int64.push_back(bodies.read_int64(id));
      buffer_setpos(id, 0);
      for (std::size_t i = 0; i < values.size(); ++i) as_uint64.push_back(bodies.read_uint64(id));
      after = CurrentFloatState();
    }
    EXPECT_TRUE(KeepsHostState(before, after)) << Describe(before) << " became " << Describe(after);
    for (std::size_t i = 0; i < values.size(); ++i) {
      const std::uint64_t u = values[i];
      const auto v = static_cast<std::int64_t>(u);
      // This test's own conversions, in the default environment: round to nearest, even.
      ASSERT_EQ(bufkit::bit_cast<std::uint64_t>(static_cast<double>(v)),
                bufkit::bit_cast<std::uint64_t>(as_int64[i]))
          << "int64 " << v << " in body " << (&bodies - kBodies);
      ASSERT_EQ(bufkit::bit_cast<std::uint64_t>(static_cast<double>(u)),
                bufkit::bit_cast<std::uint64_t>(as_uint64[i]))
          << "uint64 " << u << " in body " << (&bodies - kBodies);
    }
  }
  buffer_destroy(id);
}

// The floats each body stores for the values, in this environment.
std::vector<double> StoredFloats(const Bodies& bodies, const std::vector<std::uint64_t>& values,
                                 const FloatEnvironment& environment) {
  const double id = buffer_create();
  FloatState before, after;
  {
    ScopedFloatEnvironment scoped(environment);
    before = CurrentFloatState();
    for (const std::uint64_t v : values) bodies.write_float32(id, bufkit::bit_cast<double>(v));
    after = CurrentFloatState();
  }
  EXPECT_TRUE(KeepsHostState(before, after)) << Describe(before) << " became " << Describe(after);
  std::vector<double> stored;
  buffer_setpos(id, 0);
  for (std::size_t i = 0; i < values.size(); ++i) stored.push_back(buffer_read_uint32(id));
  buffer_destroy(id);
  return stored;
}

TEST_P(RoundingBodiesTest, Float32WritesStoreTheDefaultEnvironmentsFloatInEveryBody) {
  const std::vector<std::uint64_t> values = Float32WriteValues();
  // The portable body's floats in the default environment, which the conversion tests pin
  // to the hardware's.
  const std::vector<double> expected = StoredFloats(kBodies[0], values, FloatEnvironments()[0]);
  for (const Bodies& bodies : kBodies) {
    const std::vector<double> stored = StoredFloats(bodies, values, GetParam());
    for (std::size_t i = 0; i < values.size(); ++i) {
      ASSERT_EQ(expected[i], stored[i])
          << std::hex << "the double " << values[i] << " in body " << (&bodies - kBodies);
    }
  }
}

std::string NameOf(const testing::TestParamInfo<FloatEnvironment>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Environments, RoundingBodiesTest, testing::ValuesIn(FloatEnvironments()),
                         NameOf);

// With invalid, divide-by-zero and overflow unmasked, no body traps over the values that
// raise them in a compare or a conversion.
TEST(RoundingBodiesTrapsTest, NoBodyTrapsWhateverItIsGivenOrReads) {
  const std::string why_not = WhyFloatTrapsDoNotFire();
  if (!why_not.empty()) GTEST_SKIP() << why_not;
  const bufkit::rounding_kernel& avx512 =
      bufkit::rounding_kernel_table()[bufkit::kAvx512RoundingKernel];
  std::vector<std::uint64_t> values = Float32WriteKinds();
  const std::vector<std::uint64_t> boundaries = SixtyFourBitValues();
  values.insert(values.end(), boundaries.begin(), boundaries.begin() + 200);
  for (std::size_t k = 0; k < std::size(kBodies); ++k) {
    if (k == bufkit::kAvx512RoundingKernel && !avx512.runs_here()) {
      std::printf("skipped: the %s bodies need %s\n", avx512.name, avx512.needs);
      continue;
    }
    struct Call {
      const Bodies* bodies;
      double id;
      double value;
    };
    for (const std::uint64_t v : values) {
      const Call call{&kBodies[k], BufferOf({v}), bufkit::bit_cast<double>(v)};
      EXPECT_FALSE(TrapsWhileUnmasked(
          [](const void* p) {
            const auto& c = *static_cast<const Call*>(p);
            buffer_setpos(c.id, 0);
            c.bodies->read_int64(c.id);
            buffer_setpos(c.id, 0);
            c.bodies->read_uint64(c.id);
            c.bodies->write_float32(c.id, c.value);
          },
          &call))
          << std::hex << v << " in body " << k;
      buffer_destroy(call.id);
    }
  }
}

#else

TEST(RoundingBodiesTest, EachExportHasOneBodyHere) {
  GTEST_SKIP() << "skipped: the exports that round have one body each in this build (the "
                  "dynamic linker binds a body per kernel on x86-64 ELF only)";
}

#endif

}  // namespace
}  // namespace bufkit_test
