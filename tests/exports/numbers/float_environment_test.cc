// The typed reads and writes give the default environment's bits in every floating-point
// environment a host may set (the rounding modes, flush-to-zero, denormals-are-zero, x87
// precision, default NaN), and each call leaves the host's control bits and pending
// exception flags as it found them. No export traps in a host that has unmasked invalid,
// divide-by-zero and overflow, whatever numbers it passes or the buffer holds.
#include "support/float_environment.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "support/host.h"
#include "support/typed_exports.h"

namespace bufkit_test {
namespace {


constexpr double Double(std::uint64_t bits) { return std::bit_cast<double>(bits); }

std::string Hex64(std::uint64_t bits) {
  char text[20];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(bits));
  return text;
}


// Nearest floats as IEEE 754 gives them, as from
//   python3 -c "import struct; print(struct.pack('<f', 1e-40).hex(' '))"
// NaNs as x86 and ARM hardware narrow them: quieted, the top 22 payload bits kept.
const WriteCase kWriteCases[] = {
    {W(float32), 0.1, "cd cc cc 3d"},  // rounded up: toward zero would store cc cc cc 3d
    {W(float32), -0.1, "cd cc cc bd"},
    {W(float32), 1.0 / 3.0, "ab aa aa 3e"},
    {W(float32), 1.0 + 0x1p-24, "00 00 80 3f"},      // a tie, to even: down
    {W(float32), 1.0 + 3 * 0x1p-24, "02 00 80 3f"},  // a tie, to even: up
    {W(float32), 16777217.0, "00 00 80 4b"},
    {W(float32), -16777219.0, "02 00 80 cb"},
    {W(float32), 1e-40, "c2 16 01 00"},  // subnormal: flush-to-zero would store 0
    {W(float32), -1e-40, "c2 16 01 80"},
    {W(float32), 0x1p-149, "01 00 00 00"},                    // the smallest subnormal float
    {W(float32), 0x1p-150, "00 00 00 00"},                    // half of it: a tie, to even: zero
    {W(float32), Double(0x3690000000000001), "01 00 00 00"},  // just above the tie
    {W(float32), 0x1.8p-149, "02 00 00 00"},                  // a tie between 1 and 2: to even, up
    {W(float32), 0x1.4p-148, "02 00 00 00"},           // a tie between 2 and 3: to even, down
    {W(float32), 0x1p-126 - 0x1p-150, "00 00 80 00"},  // a tie: up to the smallest normal
    {W(float32), 0x1p-126 - 0x1p-149, "ff ff 7f 00"},  // the largest subnormal float
    {W(float32), 5e-324, "00 00 00 00"},  // subnormal doubles become zeros of their sign
    {W(float32), -5e-324, "00 00 00 80"},
    {W(float32), 1e-310, "00 00 00 00"},
    {W(float32), -0.0, "00 00 00 80"},
    {W(float32), 3.4028234663852886e38, "ff ff 7f 7f"},  // the largest float
    {W(float32), 3.4028235677973366e38, "ff ff 7f 7f"},  // a tie toward 2^128: clamped
    {W(float32), -1e300, "ff ff 7f ff"},
    {W(float32), Double(0x7ff0000000000000), "ff ff 7f 7f"},
    {W(float32), Double(0x7ff8000000000000), "00 00 c0 7f"},
    {W(float32), Double(0x7ff4000000000000), "00 00 e0 7f"},  // signalling, quieted
    {W(float32), Double(0xfff00000deadbeef), "06 00 c0 ff"},  // the low payload bits drop
    {W(float32), Double(0x7ff80000e0000000), "07 00 c0 7f"},  // a default NaN would drop it
    // The integer conversions truncate, whatever the rounding mode; a subnormal is 0.
    {W(int32), 2.9, "02 00 00 00"},
    {W(int32), -2.9, "fe ff ff ff"},
    {W(int32), -0.5, "00 00 00 00"},
    {W(int32), -5e-324, "00 00 00 00"},
    {W(uint32), 4294967294.5, "fe ff ff ff"},
    {W(uint32), 2147483648.5, "00 00 00 80"},
    {W(uint8), 255.9, "ff"},
    {W(int16), -32768.9, "00 80"},
    {W(int64), -2147483647.5, "01 00 00 80 ff ff ff ff"},
    {W(uint64), 4294967294.99, "fe ff ff ff 00 00 00 00"},
    {W(float64), 1e-310, "2b e6 70 8b 68 12 00 00"},  // a subnormal double stays whole
};
#undef W


// Nearest doubles as IEEE 754 gives them, as from
//   python3 -c "import struct; print(struct.pack('<d', float(0xaaaaaaaaaaaaaaaa)).hex())"
// (printed there little-endian); NaNs as x86 and ARM hardware widen them.
const ReadBitsCase kReadCases[] = {
    {R(int64), "01 00 00 00 00 00 20 00", 0x4340000000000000},  // 2^53 + 1, a tie: 2^53
    {R(int64), "03 00 00 00 00 00 20 00", 0x4340000000000002},  // 2^53 + 3, a tie: 2^53 + 4
    {R(int64), "ff ff ff ff ff ff ff 7f", 0x43e0000000000000},  // 2^63 - 1: 2^63
    {R(int64), "00 00 00 00 00 00 00 80", 0xc3e0000000000000},  // -2^63
    {R(int64), "01 00 00 00 00 00 00 80", 0xc3e0000000000000},
    {R(int64), "ff ff ff ff ff ff df ff", 0xc340000000000000},  // -(2^53 + 1)
    {R(int64), "aa aa aa aa aa aa aa aa", 0xc3d5555555555555},
    {R(int64), "00 06 00 00 00 00 00 40", 0x43d0000000000002},  // 2^62 + 3 * 2^9, a tie: up
    {R(int64), "ff ff ff ff ff ff 1f 00", 0x433fffffffffffff},  // 2^53 - 1, exact
    {R(int64), "ff ff ff ff ff ff ff ff", 0xbff0000000000000},  // -1
    {R(int64), "02 00 00 00 00 00 40 00", 0x4350000000000000},  // 2^54 + 2, a tie: down to even
    {R(int64), "06 00 00 00 00 00 40 00", 0x4350000000000002},  // 2^54 + 6, a tie: up to even
    {R(int64), "00 fe ff ff ff ff ff bf", 0xc3d0000000000000},  // -(2^62 + 2^9), a tie: to even
    {R(int64), "ff fd ff ff ff ff ff bf", 0xc3d0000000000001},  // just past the tie
    {R(int64), "15 4d a9 c4 4e f5 13 18", 0x43b813f54ec4a94d},  // a nanosecond timestamp
    {R(uint64), "aa aa aa aa aa aa aa aa", 0x43e5555555555555},
    {R(uint64), "ff f7 ff ff ff ff ff ff", 0x43efffffffffffff},  // 2^64 - 2049: down
    {R(uint64), "ff ff ff ff ff ff ff ff", 0x43f0000000000000},  // 2^64 - 1: 2^64
    {R(uint64), "00 04 00 00 00 00 00 80", 0x43e0000000000000},  // 2^63 + 2^10, a tie: down
    {R(uint64), "00 0c 00 00 00 00 00 80", 0x43e0000000000002},  // 2^63 + 3 * 2^10: up
    {R(uint64), "01 04 00 00 00 00 00 80", 0x43e0000000000001},  // just above the tie
    {R(uint64), "01 00 00 00 00 00 20 00", 0x4340000000000000},
    {R(uint64), "00 00 00 00 00 00 20 00", 0x4340000000000000},  // 2^53, exact
    {R(uint64), "ff fb ff ff ff ff ff ff", 0x43efffffffffffff},  // 2^64 - 1025: down
    {R(uint64), "00 fc ff ff ff ff ff ff", 0x43f0000000000000},  // 2^64 - 1024, a tie: 2^64
    {R(uint64), "ff 07 00 00 00 00 00 80", 0x43e0000000000001},  // just below a unit: up
    {R(uint64), "81 00 00 00 00 00 00 10", 0x43b0000000000001},  // past the tie at 2^60: up
    {R(uint64), "15 cd df e9 50 6c e6 7c", 0x43df399b143a77f3},  // a 64-bit id
    {R(float32), "01 00 00 00", 0x36a0000000000000},             // 2^-149: flushing would give 0
    {R(float32), "01 00 00 80", 0xb6a0000000000000},
    {R(float32), "ff ff 7f 00", 0x380fffffc0000000},  // the largest subnormal float
    {R(float32), "00 00 80 00", 0x3810000000000000},  // the smallest normal float
    {R(float32), "00 00 00 80", 0x8000000000000000},
    {R(float32), "00 00 80 7f", 0x7ff0000000000000},
    {R(float32), "01 00 80 7f", 0x7ff8000020000000},  // signalling, quieted
    {R(float32), "ff ff ff ff", 0xffffffffe0000000},  // a default NaN would drop the payload
    {R(float32), "cd cc cc 3d", 0x3fb99999a0000000},
    // Zero is +0 from every read: on 32-bit x86 a compiler makes an unsigned conversion
    // as a sum, which is -0 when rounding downward.
    {R(int8), "00", 0},
    {R(uint8), "00", 0},
    {R(int16), "00 00", 0},
    {R(uint16), "00 00", 0},
    {R(int32), "00 00 00 00", 0},
    {R(uint32), "00 00 00 00", 0},
    {R(uint32), "00 00 00 80", 0x41e0000000000000},
    {R(uint32), "ff ff ff ff", 0x41efffffffe00000},
    {R(int64), "00 00 00 00 00 00 00 00", 0},
    {R(int64), "00 00 00 00 ff ff ff ff", 0xc1f0000000000000},  // -2^32
    {R(uint64), "00 00 00 00 00 00 00 00", 0},
    {R(uint64), "00 00 00 00 01 00 00 00", 0x41f0000000000000},  // 2^32
    {R(float32), "00 00 00 00", 0},
    {R(float64), "00 00 00 00 00 00 00 00", 0},
};
#undef R

}  // namespace

void PrintTo(const FloatEnvironment& environment, std::ostream* out) { *out << environment.name; }

namespace {

class FloatEnvironmentTest : public testing::TestWithParam<FloatEnvironment> {};

TEST_P(FloatEnvironmentTest, WritesStoreTheDefaultEnvironmentsBytesAndKeepTheHostsState) {
  for (const WriteCase& c : kWriteCases) {
    SCOPED_TRACE(std::string(c.name) + " of the double " +
                 Hex64(std::bit_cast<std::uint64_t>(c.value)));
    ScopedBuffer id;
    FloatState before, after;
    {
      ScopedFloatEnvironment environment(GetParam());
      before = CurrentFloatState();
      (host.*c.write)(id, c.value);
      after = CurrentFloatState();
    }
    EXPECT_TRUE(KeepsHostState(before, after)) << Describe(before) << " became " << Describe(after);
    EXPECT_EQ(c.stored, Hex(Contents(id)));
  }
}

TEST_P(FloatEnvironmentTest, ReadsReturnTheDefaultEnvironmentsDoublesAndKeepTheHostsState) {
  for (const ReadBitsCase& c : kReadCases) {
    SCOPED_TRACE(std::string(c.name) + " of " + c.stored);
    ScopedBuffer id;
    Append(id, Bytes(c.stored));
    host.buffer_setpos(id, 0);
    FloatState before, after;
    double value;
    {
      ScopedFloatEnvironment environment(GetParam());
      before = CurrentFloatState();
      value = (host.*c.read)(id);
      after = CurrentFloatState();
    }
    EXPECT_TRUE(KeepsHostState(before, after)) << Describe(before) << " became " << Describe(after);
    EXPECT_EQ(Hex64(c.value), Hex64(std::bit_cast<std::uint64_t>(value)));
  }
}

// The measured answers are +0 for zero too, and so is buffer_create's answer when every
// slot is in use.
TEST_P(FloatEnvironmentTest, AnswersOfZeroArePositiveZeros) {
  ScopedBuffer id;
  while (host.buffer_create() > 0) {
  }
  FloatState before, after;
  double answers[4];
  {
    ScopedFloatEnvironment environment(GetParam());
    before = CurrentFloatState();
    answers[0] = host.buffer_getpos(id);
    answers[1] = host.buffer_getlength(id);
    answers[2] = host.buffer_geterror(id);
    answers[3] = host.buffer_create();
    after = CurrentFloatState();
  }
  for (double slot = 1; slot <= 100; ++slot) {
    if (slot != id) host.buffer_destroy(slot);  // every other slot is this test's
  }
  EXPECT_TRUE(KeepsHostState(before, after)) << Describe(before) << " became " << Describe(after);
  for (const double answer : answers)
    EXPECT_EQ(Hex64(0), Hex64(std::bit_cast<std::uint64_t>(answer)));
}

// The numbers that make a compare or a conversion raise invalid or overflow, or a division
// raise divide-by-zero: NaNs of every kind (quiet and signalling, either sign, payloads low
// and high), infinities, the largest doubles, the bounds of the integer conversions and
// just past them, subnormals and zeros; and a few ordinary ids, counts and positions.
const std::uint64_t kHostileBits[] = {
    0x7ff8000000000000, 0xfff8000000000000, 0x7ff8000000000001, 0x7fffffffffffffff,
    0xffffffffffffffff, 0x7ff0000000000001, 0xfff0000000000001, 0x7ff4000000000000,
    0x7ff7ffffffffffff, 0x7ff00000deadbeef, 0x7ff0000000000000, 0xfff0000000000000,
    0x7fefffffffffffff, 0xffefffffffffffff, 0x41e0000000000000,  // 2^31
    0xc1e0000000000002,                                          // just below -2^31
    0x41f0000000000000, 0x43e0000000000000, 0xc3e0000000000000,  // 2^32, +-2^63
    0x43f0000000000000, 0x47efffffe0000000, 0x47efffffe0000001,  // 2^64, F, past F
    0x47f0000000000000, 0x0000000000000001, 0x8000000000000001,  // 2^128, +-5e-324
    0x000fffffffffffff, 0x0010000000000000, 0x3690000000000000,  // subnormal, 2^-1022, 2^-150
    0x0000000000000000, 0x8000000000000000, 0x3fe0000000000000,  // +-0, 0.5
    0x3ff0000000000000, 0x4059000000000000, 0x4059400000000000,  // 1, 100, 101
    0xbff0000000000000,                                          // -1
};

// The bytes a read meets: each hostile double's, and each float's that widens apart
// (signalling and quiet NaNs, infinity, a subnormal, the largest float) in the first four.
std::vector<std::string> HostileContents() {
  std::vector<std::string> contents;
  for (const std::uint64_t bits : kHostileBits) {
    std::string bytes(8, '\0');
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>(bits >> (8 * i));
    contents.push_back(bytes);
  }
  for (const char* floats : {"01 00 80 7f", "ff ff bf ff", "00 00 c0 7f", "00 00 80 ff",
                             "01 00 00 00", "ff ff 7f 7f"}) {
    contents.push_back(Bytes(floats) + std::string(4, '\0'));
  }
  return contents;
}

// One export as a host calls it: its name, its parameters' names, and a call that takes
// its numbers and texts by position.
struct Arguments {
  double numbers[4];
  const char* texts[4];
};
struct AnyExport {
  std::string name;
  std::vector<std::string> parameters;  // the names, "id", "pos", "text"...
  std::vector<bool> is_number;
  void (*call)(const Arguments&);
};

// The names in a parameter list as the export list writes it: "(double id, double pos)".
std::vector<std::string> ParameterNames(std::string list) {
  std::vector<std::string> names;
  std::string name;
  for (const char c : list) {
    if (c == ',' || c == ')') {
      if (!name.empty() && name != "void") names.push_back(name);
      name.clear();
    } else if (c == ' ' || c == '(') {
      name.clear();
    } else {
      name += c;
    }
  }
  return names;
}

template <typename T>
T Argument(const Arguments& arguments, std::size_t i) {
  if constexpr (std::is_same_v<T, double>) {
    return arguments.numbers[i];
  } else {
    return arguments.texts[i];
  }
}

// The result is kept where the host would keep it: on 32-bit x86 that takes it out of the
// x87 register, which is where a signalling NaN would trap.
volatile double number_result;
const char* volatile text_result;

template <auto Member, typename Result, typename... Parameters, std::size_t... I>
void CallWith(const Arguments& arguments, std::index_sequence<I...>) {
  const Result result = (host.*Member)(Argument<Parameters>(arguments, I)...);
  if constexpr (std::is_same_v<Result, double>) {
    number_result = result;
  } else {
    text_result = result;
  }
}

template <typename Result, typename... Parameters>
struct Signature {
  template <auto Member>
  static void Call(const Arguments& arguments) {
    CallWith<Member, Result, Parameters...>(arguments, std::index_sequence_for<Parameters...>{});
  }
  static std::vector<bool> Numbers() { return {std::is_same_v<Parameters, double>...}; }
};

template <typename Result, typename... Parameters>
Signature<Result, Parameters...> SignatureOf(Result (BUFKIT_CALL*)(Parameters...));

std::vector<AnyExport> EveryExport() {
  std::vector<AnyExport> exports;
#define BUFKIT_X(name, result, parameters, ...)                                             \
  {                                                                                         \
    using signature = decltype(SignatureOf(bufkit_loader::library{}.name));                 \
    exports.push_back({#name, ParameterNames(#parameters), signature::Numbers(),            \
                       &signature::Call<&bufkit_loader::library::name>});                   \
  }
#include "bufkit_exports.inc"
#undef BUFKIT_X
  return exports;
}

bool NamesABuffer(const std::string& parameter) {
  return parameter == "id" || parameter == "destination" || parameter == "source";
}

std::string Describe(const AnyExport& e, const Arguments& arguments) {
  std::string text = e.name + "(";
  for (std::size_t i = 0; i < e.parameters.size(); ++i) {
    if (i > 0) text += ", ";
    text += e.parameters[i] + " ";
    text += e.is_number[i] ? Hex64(std::bit_cast<std::uint64_t>(arguments.numbers[i]))
                           : std::string("\"") + arguments.texts[i] + "\"";
  }
  return text + ")";
}

struct TrapCase {
  const AnyExport* e;
  Arguments arguments;
};

TEST(FloatTrapsTest, NoExportTrapsWhateverItIsGivenOrReads) {
  const std::string why_not = WhyFloatTrapsDoNotFire();
  if (!why_not.empty()) GTEST_SKIP() << why_not;
  ScratchDir dir;
  const std::string file = dir.path("bytes");
  WriteFile(file, Bytes("01 00 80 7f 00 00 f0 7f"));
  const std::string written = dir.path("written");
  const std::vector<std::string> contents = HostileContents();
  std::vector<std::string> traps;
  std::size_t calls = 0;
  // Each call meets a fresh buffer holding one of the hostile contents at position 0, named
  // by the parameters in `named` (bits by position).
  auto run = [&](const AnyExport& e, Arguments arguments, unsigned named,
                 const std::string& content) {
    const double id = host.buffer_create();
    Append(id, content);
    host.buffer_setpos(id, 0);
    for (std::size_t i = 0; i < e.parameters.size(); ++i) {
      if ((named >> i) & 1) arguments.numbers[i] = id;
    }
    const TrapCase c{&e, arguments};
    ++calls;
    if (TrapsWhileUnmasked(
            [](const void* p) {
              const auto& t = *static_cast<const TrapCase*>(p);
              t.e->call(t.arguments);
            },
            &c)) {
      traps.push_back(Describe(e, arguments) + " over " + Hex(content));
    }
    if (host.buffer_exists(id) != 0) host.buffer_destroy(id);
  };
  for (const AnyExport& e : EveryExport()) {
    // The baseline: each id names the buffer, each other number is 0, each text is hex of
    // a float NaN, and a path is a file.
    Arguments baseline{};
    unsigned ids = 0;
    bool reads_only_a_buffer = true;
    for (std::size_t i = 0; i < e.parameters.size(); ++i) {
      const std::string& parameter = e.parameters[i];
      if (e.is_number[i]) {
        if (NamesABuffer(parameter)) ids |= 1u << i;
        reads_only_a_buffer = reads_only_a_buffer && NamesABuffer(parameter);
      } else {
        baseline.texts[i] = parameter == "path" ? (e.name == "buffer_writetofile" ? written.c_str()
                                                                                  : file.c_str())
                                                : "0100807f";
        reads_only_a_buffer = false;
      }
    }
    // Reads meet every hostile content; every number parameter, in turn, every hostile
    // number over the first content.
    if (reads_only_a_buffer && !e.parameters.empty()) {
      for (const std::string& content : contents) run(e, baseline, ids, content);
    }
    run(e, baseline, ids, contents.front());
    for (std::size_t i = 0; i < e.parameters.size(); ++i) {
      if (!e.is_number[i]) continue;
      for (const std::uint64_t bits : kHostileBits) {
        Arguments arguments = baseline;
        arguments.numbers[i] = std::bit_cast<double>(bits);
        run(e, arguments, ids & ~(1u << i), contents.front());
      }
    }
  }
  host.md5_end();
  EXPECT_GT(calls, 2000u);
  std::string first_traps;
  for (std::size_t i = 0; i < traps.size() && i < 8; ++i) first_traps += "\n  " + traps[i];
  EXPECT_TRUE(traps.empty()) << traps.size() << " of " << calls << " calls trapped:" << first_traps;
}

INSTANTIATE_TEST_SUITE_P(Hosts, FloatEnvironmentTest, testing::ValuesIn(FloatEnvironments()),
                         [](const testing::TestParamInfo<FloatEnvironment>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace bufkit_test
