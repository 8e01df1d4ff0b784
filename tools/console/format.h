// How the console shows values: numbers exactly, texts quoted and safe for a terminal.
#ifndef BUFKIT_TOOLS_CONSOLE_FORMAT_H
#define BUFKIT_TOOLS_CONSOLE_FORMAT_H

#include <cstddef>
#include <string>
#include <variant>

namespace bufkit_console {

// A value as the host sees it: a double, or a text (copied from the library at once, as a
// host copies what it keeps).
using value = std::variant<double, std::string>;

// Shows a number exactly: integers without a fraction, others in the shortest form that
// reads back to the same double, and nan, inf, -inf.
std::string format_number(double x);
// Shows a text in double quotes. Valid UTF-8 stays as it is; \n \t \\ \" are escaped, and
// so is, as \xHH, every control byte (C1 controls included) and every byte of an invalid
// sequence, so that showing a text never sends the terminal a control sequence.
std::string format_text(const std::string& text);
std::string format_value(const value& v);

// Text as a terminal may safely show it, as format_text shows it but without the quotes
// and with backslashes and double quotes left as they are: for names and paths in messages.
std::string shown_safely(const std::string& text);

// The length of the valid UTF-8 sequence that starts at `p` (at most `n` bytes), or 0 when
// none does: overlong forms, surrogates and code points above U+10FFFF are invalid.
std::size_t utf8_sequence(const unsigned char* p, std::size_t n);

}  // namespace bufkit_console

#endif
