// Decimal numbers read and written as <charconv> reads and writes them: std::from_chars's
// general format (digits with an optional point and exponent; no sign, no spaces, no
// hexadecimal) and std::to_chars's shortest form that reads back as the same double. Where
// the standard library lacks these overloads for doubles (emscripten's libc++ 13), strtod
// and snprintf serve, in the "C" locale such builds always run in.
#ifndef BUFKIT_TOOLS_CONSOLE_DECIMAL_H
#define BUFKIT_TOOLS_CONSOLE_DECIMAL_H

#include <charconv>
#include <system_error>

#if !defined(__cpp_lib_to_chars)
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#endif

namespace bufkit_console {

inline std::from_chars_result read_decimal(const char* first, const char* last, double& x) {
#if defined(__cpp_lib_to_chars)
  return std::from_chars(first, last, x);
#else
  const auto digits = [&](const char* p) {
    while (p != last && *p >= '0' && *p <= '9') ++p;
    return p;
  };
  const char* end = digits(first);
  bool any_digit = end != first;
  if (end != last && *end == '.') {
    const char* fraction = digits(end + 1);
    any_digit = any_digit || fraction != end + 1;
    end = fraction;
  }
  if (!any_digit) return {first, std::errc::invalid_argument};
  if (end != last && (*end == 'e' || *end == 'E')) {
    const char* exponent = end + 1;
    if (exponent != last && (*exponent == '+' || *exponent == '-')) ++exponent;
    if (digits(exponent) != exponent) end = digits(exponent);  // an exponent needs digits
  }
  const std::string text(first, end);
  errno = 0;
  const double value = std::strtod(text.c_str(), nullptr);
  // As from_chars: an overflow, or an underflow to zero, is out of range.
  if (errno == ERANGE && (std::isinf(value) || value == 0)) {
    return {end, std::errc::result_out_of_range};
  }
  x = value;
  return {end, std::errc()};
#endif
}

// A finite x in the fewest characters that read back as x: fixed or scientific notation,
// whichever is shorter, fixed when they tie. `last - first` must be at least 32.
inline std::to_chars_result write_shortest(char* first, char* last, double x) {
#if defined(__cpp_lib_to_chars)
  return std::to_chars(first, last, x);
#else
  char scientific[32];
  for (int precision = 0; precision < 17; ++precision) {  // 17 digits always read back
    std::snprintf(scientific, sizeof scientific, "%.*e", precision, x);
    if (std::strtod(scientific, nullptr) == x) break;
  }
  // scientific is [-]d[.ddd]e(+|-)XX: its digits and exponent give the fixed form.
  const char* mark = std::strchr(scientific, 'e');
  const int exponent = std::atoi(mark + 1);
  const bool negative = scientific[0] == '-';
  std::string digits;
  for (const char* p = scientific + (negative ? 1 : 0); p != mark; ++p) {
    if (*p != '.') digits += *p;
  }
  std::string fixed = negative ? "-" : "";
  const auto count = static_cast<int>(digits.size());
  if (exponent < 0) {
    fixed += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  } else if (count <= exponent + 1) {
    // A whole number shows every digit of its exact value, as to_chars shows it (the
    // same count as the shortest digits padded with zeros).
    char whole[320];
    std::snprintf(whole, sizeof whole, "%.0f", std::fabs(x));
    fixed += whole;
  } else {
    fixed += digits.substr(0, static_cast<std::size_t>(exponent + 1)) + "." +
             digits.substr(static_cast<std::size_t>(exponent + 1));
  }
  const std::string shortest =
      fixed.size() <= std::strlen(scientific) ? fixed : std::string(scientific);
  if (shortest.size() > static_cast<std::size_t>(last - first)) {
    return {last, std::errc::value_too_large};
  }
  std::memcpy(first, shortest.data(), shortest.size());
  return {first + shortest.size(), std::errc()};
#endif
}

}  // namespace bufkit_console

#endif
