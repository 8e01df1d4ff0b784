// Doubles to decimal text and back, exactly: through <charconv> where the standard library
// has its floating-point forms, else (emscripten's libc++ lacks them) through the C
// library's printf and strtod, which need the "C" numeric locale, the one the console
// never changes.
#ifndef BUFKIT_TOOLS_CONSOLE_DECIMAL_H
#define BUFKIT_TOOLS_CONSOLE_DECIMAL_H

#include <cstddef>
#include <string>
#include <string_view>

namespace bufkit_console {

// The shortest decimal text that reads back as the finite `x`, laid out as std::to_chars
// lays it out: fixed or scientific (e+XX, at least two exponent digits), whichever is
// shorter, fixed on a tie.
std::string shortest_decimal(double x);

// A decimal number read from the start of a text: digits, an optional point and digits (at
// least one digit in all), then an optional exponent, e or E with an optional sign and
// digits. No sign, space, hex form, inf or nan.
struct decimal_reading {
  enum class outcome { read, no_number, out_of_range } result;
  double value;        // when read: the nearest double
  std::size_t length;  // when read: the characters taken
};
decimal_reading read_decimal(std::string_view text);

// The same through printf and strtod, what a standard library without floating-point
// <charconv> gets. Exact where the C library rounds correctly (glibc, musl), not where it
// does not (Wine's msvcrt).
std::string shortest_decimal_through_printf(double x);
decimal_reading read_decimal_through_strtod(std::string_view text);

}  // namespace bufkit_console

#endif
