#include "console/format.h"

#include <cmath>
#include <cstdio>

#include "console/decimal.h"

namespace bufkit_console {

std::size_t utf8_sequence(const unsigned char* p, std::size_t n) {
  if (p[0] < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xbf;  // the range of the second byte
  if (p[0] >= 0xc2 && p[0] <= 0xdf) {
    length = 2;
  } else if (p[0] >= 0xe0 && p[0] <= 0xef) {
    length = 3;
    if (p[0] == 0xe0) low = 0xa0;
    if (p[0] == 0xed) high = 0x9f;
  } else if (p[0] >= 0xf0 && p[0] <= 0xf4) {
    length = 4;
    if (p[0] == 0xf0) low = 0x90;
    if (p[0] == 0xf4) high = 0x8f;
  } else {
    return 0;
  }
  if (n < length || p[1] < low || p[1] > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if ((p[i] & 0xc0) != 0x80) return 0;
  }
  return length;
}

namespace {

void append_escape(std::string& shown, unsigned char c) {
  char escape[5];
  std::snprintf(escape, sizeof escape, "\\x%02x", c);
  shown += escape;
}

// Text as a terminal may safely show it: valid UTF-8 as it is, every control byte and
// every byte of an invalid sequence as \xHH (\n and \t as themselves, escaped). With
// `quoting`, backslashes and double quotes are escaped too, so the result reads back as a
// text literal.
std::string escaped(const std::string& text, bool quoting) {
  std::string shown;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = bytes[i];
    const std::size_t length = utf8_sequence(bytes + i, text.size() - i);
    if (c == '\n') {
      shown += "\\n";
    } else if (c == '\t') {
      shown += "\\t";
    } else if (quoting && (c == '\\' || c == '"')) {
      shown += '\\';
      shown += static_cast<char>(c);
    } else if (length == 0 || c < 0x20 || c == 0x7f || (c == 0xc2 && bytes[i + 1] < 0xa0)) {
      // The last test finds the C1 controls U+0080..U+009F, encoded C2 80..C2 9F.
      const std::size_t count = length == 0 ? 1 : length;
      for (std::size_t k = 0; k < count; ++k) append_escape(shown, bytes[i + k]);
      i += count;
      continue;
    } else {
      shown.append(text, i, length);
      i += length;
      continue;
    }
    ++i;
  }
  return shown;
}

}  // namespace

std::string shown_safely(const std::string& text) { return escaped(text, false); }

std::string format_number(double x) {
  if (std::isnan(x)) return "nan";
  if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
  return shortest_decimal(x);
}

std::string format_text(const std::string& text) {
  std::string shown = "\"";
  shown += escaped(text, true);
  shown += '"';
  return shown;
}

std::string format_value(const value& v) {
  return std::holds_alternative<double>(v) ? format_number(std::get<double>(v))
                                           : format_text(std::get<std::string>(v));
}

}  // namespace bufkit_console
