// The bufkit console's call language: one statement per line, calls of the library's
// exports with numbers and texts, variables, print, and helpers that only inspect.
#ifndef BUFKIT_TOOLS_CONSOLE_CONSOLE_H
#define BUFKIT_TOOLS_CONSOLE_CONSOLE_H

#include <map>
#include <ostream>
#include <string>
#include <variant>

#include "loader/bufkit_loader.h"

namespace bufkit_console {

// A value as the host sees it: a double, or a text (copied from the library at once, as a
// host copies what it keeps).
using value = std::variant<double, std::string>;

// Shows a number exactly: integers without a fraction, others in the shortest form that
// reads back to the same double, and nan, inf, -inf.
std::string format_number(double x);
// Shows a text in double quotes, with \n \t \\ \" and \xHH for other non-printable bytes.
std::string format_text(const std::string& text);
std::string format_value(const value& v);

// What went wrong in a statement, and where (1-based line and column).
struct problem {
  int line = 0;
  int column = 0;
  std::string message;
};

class session {
 public:
  session(const bufkit_loader::library& lib, std::ostream& out) : lib_(lib), out_(out) {}

  // Runs one line. Returns false, with `failure` filled, at the first error; what the line
  // did before the error stays done.
  bool run_line(const std::string& line, int line_number, problem& failure);

  // Runs every line of a script; stops at the first error.
  bool run_script(const std::string& script, problem& failure);

 private:
  const bufkit_loader::library& lib_;
  std::ostream& out_;
  std::map<std::string, value> variables_;
  friend struct parser;
};

// The grammar and the exports, for --help.
std::string help_text();

}  // namespace bufkit_console

#endif
