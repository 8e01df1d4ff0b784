// Numbers read and shown by the console exactly as <charconv> reads and shows them, on
// every build, the wasm build's strtod and snprintf stand-ins included.
#include "console/decimal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>

namespace bufkit_console {
namespace {

std::string Shortest(double x) {
  char text[32];
  const auto end = write_shortest(text, text + sizeof text, x).ptr;
  return std::string(text, end);
}

// Expected texts from std::to_chars(first, last, x) of g++ 12's libstdc++.
struct ShownCase {
  double x;
  const char* shown;
};
// clang-format off
constexpr ShownCase kShownCases[] = {
    {0.0, "0"}, {-0.0, "-0"}, {100, "100"}, {1e6, "1e+06"}, {123456, "123456"},
    {1234567, "1234567"}, {1e20, "1e+20"}, {1e22, "1e+22"}, {0.001, "0.001"},
    {1e-5, "1e-05"}, {1.5e-7, "1.5e-07"}, {0.1, "0.1"}, {1.0 / 3, "0.3333333333333333"},
    {5e-324, "5e-324"}, {1.7976931348623157e308, "1.7976931348623157e+308"},
    {9007199254740993.0, "9007199254740992"}, {4294967295.5, "4294967295.5"},
    {-2.5, "-2.5"},
    {12345678901234567890.0, "12345678901234567168"},  // a whole number shows every digit
};
// clang-format on

TEST(DecimalTest, ShowsTheShortestFormThatReadsBack) {
  for (const ShownCase& c : kShownCases) EXPECT_EQ(c.shown, Shortest(c.x));
}

TEST(DecimalTest, RandomDoublesReadBackAsThemselves) {
  std::mt19937_64 random(7);
  for (int i = 0; i < 100000; ++i) {
    const std::uint64_t bits = random();
    double x;
    std::memcpy(&x, &bits, sizeof x);
    if (x != x || x - x != 0) continue;  // NaN and infinities are the console's own words
    const std::string shown = Shortest(x < 0 ? -x : x);
    double back = -1;
    const auto [end, error] = read_decimal(shown.data(), shown.data() + shown.size(), back);
    ASSERT_EQ(std::errc(), error) << shown;
    ASSERT_EQ(shown.data() + shown.size(), end) << shown;
    ASSERT_EQ(x < 0 ? -x : x, back) << shown;
  }
}

struct ReadCase {
  const char* text;
  std::errc error;
  std::size_t length;  // characters taken
  double x;            // the value read, when there is no error
};
// clang-format off
const ReadCase kReadCases[] = {
    {"1.5e3x", std::errc(), 5, 1500},  {"00012", std::errc(), 5, 12},
    {".5", std::errc(), 2, 0.5},       {"1.", std::errc(), 2, 1},
    {"1e", std::errc(), 1, 1},         {"1e+", std::errc(), 1, 1},
    {"0x10", std::errc(), 1, 0},       {"1e-310", std::errc(), 6, 1e-310},
    {"1e400", std::errc::result_out_of_range, 5, 0},
    {"1e-400", std::errc::result_out_of_range, 6, 0},
    {".", std::errc::invalid_argument, 0, 0},
    {"e5", std::errc::invalid_argument, 0, 0},
};
// clang-format on

TEST(DecimalTest, ReadsTheGeneralFormatAsFromChars) {
  for (const ReadCase& c : kReadCases) {
    SCOPED_TRACE(c.text);
    double x = 0;
    const auto [end, error] = read_decimal(c.text, c.text + std::strlen(c.text), x);
    EXPECT_EQ(c.error, error);
    if (c.error == std::errc()) {
      EXPECT_EQ(c.length, static_cast<std::size_t>(end - c.text));
      EXPECT_EQ(c.x, x);
    }
  }
}

}  // namespace
}  // namespace bufkit_console
