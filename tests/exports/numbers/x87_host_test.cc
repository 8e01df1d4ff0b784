// A host built for x87 math (-mfpmath=387), as gcc -m32 and mingw-w64 i686 build C and C++
// by default and MSVC does with /arch:IA32. A double result comes back in an x87 register,
// and such a host computes with it there, at the register's 64-bit precision: a result that
// is not a true double, such as an integer loaded whole into the register, shows in the
// arithmetic. Each read is checked in every floating-point environment of the target,
// x87 24-bit precision included.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <ostream>
#include <string>

#include "support/float_environment.h"
#include "support/host.h"
#include "support/typed_exports.h"

namespace bufkit_test {

void PrintTo(const FloatEnvironment& environment, std::ostream* out) { *out << environment.name; }

namespace {

// From python3 -c "import struct; print(struct.pack('>d', float(2**53 + 1)).hex())".
const ReadBitsCase kReadCases[] = {
    {R(int64), "01 00 00 00 00 00 20 00", 0x4340000000000000},  // 2^53 + 1 is 2^53
    {R(int64), "03 00 00 00 00 00 20 00", 0x4340000000000002},  // 2^53 + 3 is 2^53 + 4
    {R(int64), "ff ff ff ff ff ff ff 7f", 0x43e0000000000000},  // 2^63 - 1 is 2^63
    {R(int64), "01 00 00 00 00 00 00 80", 0xc3e0000000000000},  // -2^63 + 1 is -2^63
    {R(int64), "ff ff ff ff ff ff df ff", 0xc340000000000000},  // -(2^53 + 1) is -2^53
    {R(int64), "ff ff ff ff ff ff 1f 00", 0x433fffffffffffff},  // 2^53 - 1, exact
    {R(uint64), "aa aa aa aa aa aa aa aa", 0x43e5555555555555},
    {R(uint64), "ff f7 ff ff ff ff ff ff", 0x43efffffffffffff},  // 2^64 - 2049
    {R(uint64), "ff ff ff ff ff ff ff ff", 0x43f0000000000000},  // 2^64 - 1 is 2^64
    {R(uint64), "01 04 00 00 00 00 00 80", 0x43e0000000000001},
    {R(uint64), "01 00 00 00 00 00 20 00", 0x4340000000000000},
    {R(float32), "01 00 00 00", 0x36a0000000000000},  // 2^-149
};
#undef R

class X87HostTest : public testing::TestWithParam<FloatEnvironment> {};

TEST_P(X87HostTest, SixtyFourBitReadsReturnTrueDoubles) {
  for (const ReadBitsCase& c : kReadCases) {
    SCOPED_TRACE(std::string(c.name) + " of " + c.stored);
    ScopedBuffer id;
    Append(id, Bytes(c.stored));
    host.buffer_setpos(id, 0);
    // Taken from memory, so that the compiler cannot fold it into the subtraction.
    const volatile double nearest = std::bit_cast<double>(c.value);
    FloatState before, after;
    double difference, value;
    {
      ScopedFloatEnvironment environment(GetParam());
      before = CurrentFloatState();
      // Subtracted in the x87 register the result came back in, at its precision.
      difference = (host.*c.read)(id)-nearest;
      after = CurrentFloatState();
      host.buffer_setpos(id, 0);
      value = (host.*c.read)(id);  // stored as a double: the rounding by the host's store
    }
    EXPECT_TRUE(KeepsHostState(before, after)) << Describe(before) << " became " << Describe(after);
    EXPECT_EQ(0.0, difference);
    EXPECT_EQ(c.value, std::bit_cast<std::uint64_t>(value));
  }
}

INSTANTIATE_TEST_SUITE_P(Hosts, X87HostTest, testing::ValuesIn(FloatEnvironments()),
                         [](const testing::TestParamInfo<FloatEnvironment>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace bufkit_test
