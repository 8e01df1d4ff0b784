// The console's statements as read from one line, and the reader that reads them. Reading
// calls nothing: a line is read whole, then checked, before anything runs.
#ifndef BUFKIT_TOOLS_CONSOLE_READER_H
#define BUFKIT_TOOLS_CONSOLE_READER_H

#include <cstddef>
#include <string>
#include <vector>

namespace bufkit_console {

// What went wrong in a statement while it was read, checked or run, at a 0-based column.
struct failed {
  std::size_t column;
  std::string message;
};

struct expression {
  enum class form { number, text, variable, call } shape = form::number;
  double number = 0;
  std::string text;  // a text literal, or the name of a variable or callee
  std::vector<expression> arguments;
  std::size_t column = 0;
};

struct statement {
  enum class form { empty, show, assign, print, help, run, exit } shape = form::empty;
  std::string name;  // the variable assigned, or the help topic
  std::vector<expression> values;
  std::string source;  // the statement as typed, shown before "->"
};

// Reads one line into a statement; throws `failed` when the line is malformed.
statement read_statement(const std::string& line);

}  // namespace bufkit_console

#endif
