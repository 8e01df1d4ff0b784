// How each typed write turns the host's double into bytes, and each typed read turns bytes
// back into a double, as help NAME states it, with examples that a test runs against the
// library, so that what the help says is what the library does.
#ifndef BUFKIT_TOOLS_CONSOLE_NUMBER_RULES_H
#define BUFKIT_TOOLS_CONSOLE_NUMBER_RULES_H

#include <span>
#include <string>

namespace bufkit_console {

// A value and its little-endian bytes as buffer_read_hex shows them: written, the value
// stores the bytes; read, the bytes give the value.
struct number_example {
  double value;
  const char* bytes;
};

struct number_rule {
  const char* type;     // the end of the export names: int8 for buffer_write_int8
  const char* written;  // how a write converts the value
  const char* read;     // how a read converts the bytes
  std::span<const number_example> writes;
  std::span<const number_example> reads;
};

// The rule for buffer_write_TYPE or buffer_read_TYPE; null for any other name.
const number_rule* find_number_rule(const std::string& export_name);

// Every rule, int8 to float64.
std::span<const number_rule> number_rules();

}  // namespace bufkit_console

#endif
