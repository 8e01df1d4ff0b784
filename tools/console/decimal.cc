#include "console/decimal.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <version>

namespace bufkit_console {

namespace {

// A decimal d.ddd x 10^exponent, as its significant digits.
struct decimal_digits {
  std::string digits;
  int exponent;
};

// `magnitude` correctly rounded to precision + 1 significant digits.
decimal_digits rounded(double magnitude, int precision) {
  char text[40];
  std::snprintf(text, sizeof text, "%.*e", precision, magnitude);
  decimal_digits d;
  const char* at = text;
  for (; *at != 'e'; ++at) {
    if (*at >= '0' && *at <= '9') d.digits += *at;  // whatever the point is
  }
  d.exponent = std::atoi(at + 1);
  return d;
}

// The double nearest the decimal, read as digits and a power of ten (no point to read).
double value_of(const decimal_digits& d) {
  const int power = d.exponent - static_cast<int>(d.digits.size()) + 1;
  return std::strtod((d.digits + "e" + std::to_string(power)).c_str(), nullptr);
}

// The decimal one unit in its last digit above `d`.
decimal_digits next_up(decimal_digits d) {
  std::size_t at = d.digits.size();
  while (at > 0 && d.digits[at - 1] == '9') d.digits[--at] = '0';
  if (at > 0) {
    ++d.digits[at - 1];
  } else {  // 99 became 00: it is 10, one digit longer, as 1.0 x 10^(exponent + 1)
    d.digits.insert(d.digits.begin(), '1');
    d.digits.pop_back();
    ++d.exponent;
  }
  return d;
}

// The fewest significant digits that read back as `magnitude`, the nearest of them where
// two do. The correctly rounded decimal is the nearest; where it falls just below a power of
// two, whose rounding interval is narrower below than above, the decimal one unit above it
// may read back where it does not. 17 significant digits always read back.
decimal_digits shortest_digits(double magnitude) {
  for (int precision = 0;; ++precision) {
    const decimal_digits nearest = rounded(magnitude, precision);
    const double back = value_of(nearest);
    if (back == magnitude || precision == 16) return nearest;
    if (back < magnitude) {
      const decimal_digits above = next_up(nearest);
      if (value_of(above) == magnitude) return above;
    }
  }
}

}  // namespace

std::string shortest_decimal_through_printf(double x) {
  const double magnitude = std::fabs(x);
  decimal_digits shortest = shortest_digits(magnitude);
  std::string& digits = shortest.digits;
  const int exponent = shortest.exponent;
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  const auto count = static_cast<int>(digits.size());

  std::string scientific = digits.substr(0, 1);
  if (count > 1) scientific.append(".").append(digits, 1);
  char exponent_text[16];
  std::snprintf(exponent_text, sizeof exponent_text, "e%c%02d", exponent < 0 ? '-' : '+',
                std::abs(exponent));
  scientific += exponent_text;

  std::string fixed;
  if (exponent < 0) {
    fixed = "0.";
    fixed.append(static_cast<std::size_t>(-exponent - 1), '0');
    fixed += digits;
  } else if (count <= exponent + 1) {
    // An integer: printf's exact digits, as std::to_chars shows them (the same length as
    // the shortest digits padded with zeros).
    char integer[320];
    std::snprintf(integer, sizeof integer, "%.0f", magnitude);
    fixed = integer;
  } else {
    const auto point = static_cast<std::size_t>(exponent + 1);
    fixed.append(digits, 0, point).append(".").append(digits, point);
  }
  std::string shown = std::signbit(x) ? "-" : "";
  shown += fixed.size() <= scientific.size() ? fixed : scientific;
  return shown;
}

namespace {

// The characters of the decimal number that `text` starts with; 0 when none does.
std::size_t decimal_length(std::string_view text) {
  std::size_t end = 0;
  const auto digits = [&] {
    const std::size_t start = end;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    return end - start;
  };
  std::size_t mantissa = digits();
  if (end < text.size() && text[end] == '.') {
    ++end;
    mantissa += digits();
  }
  if (mantissa == 0) return 0;
  if (end < text.size() && (text[end] == 'e' || text[end] == 'E')) {
    const std::size_t mark = end++;
    if (end < text.size() && (text[end] == '+' || text[end] == '-')) ++end;
    if (digits() == 0) end = mark;  // a bare e belongs to what follows
  }
  return end;
}

}  // namespace

decimal_reading read_decimal_through_strtod(std::string_view text) {
  const std::size_t length = decimal_length(text);
  if (length == 0) return {decimal_reading::outcome::no_number, 0, 0};
  // strtod reads a zero-terminated copy of exactly the characters checked above.
  const std::string number(text.substr(0, length));
  errno = 0;
  const double value = std::strtod(number.c_str(), nullptr);
  // Too large, or so small that nothing but zero is left; a subnormal result is kept, as
  // from_chars keeps it.
  if (errno == ERANGE && (std::isinf(value) || value == 0)) {
    return {decimal_reading::outcome::out_of_range, 0, 0};
  }
  return {decimal_reading::outcome::read, value, length};
}

#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L

std::string shortest_decimal(double x) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, x).ptr;  // shortest round trip
  return std::string(text, end);
}

decimal_reading read_decimal(std::string_view text) {
  const std::size_t length = decimal_length(text);
  if (length == 0) return {decimal_reading::outcome::no_number, 0, 0};
  double value = 0;
  if (std::from_chars(text.data(), text.data() + length, value).ec != std::errc())
    return {decimal_reading::outcome::out_of_range, 0, 0};
  return {decimal_reading::outcome::read, value, length};
}

#else

std::string shortest_decimal(double x) { return shortest_decimal_through_printf(x); }
decimal_reading read_decimal(std::string_view text) { return read_decimal_through_strtod(text); }

#endif

}  // namespace bufkit_console
