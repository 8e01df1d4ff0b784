// The bufkit console's call language: one statement per line, calls of the library's
// exports with numbers and texts, variables, print, help, and helpers that change no
// library state.
#ifndef BUFKIT_TOOLS_CONSOLE_CONSOLE_H
#define BUFKIT_TOOLS_CONSOLE_CONSOLE_H

#include <csignal>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "loader/bufkit_loader.h"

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

// What went wrong in a statement, and where (1-based line and column). `source` names the
// script when the statement ran inside another one (the run statement), else it is empty.
struct problem {
  int line = 0;
  int column = 0;
  std::string message;
  std::string source;
};

class session {
 public:
  session(const bufkit_loader::library& lib, std::ostream& out) : lib_(lib), out_(out) {}

  // Runs one statement. The whole statement is read and checked (names, argument counts
  // and kinds) before anything is called, so a malformed statement calls nothing. Returns
  // false, with `failure` filled, when it is malformed or a helper fails.
  bool run_line(const std::string& line, int line_number, problem& failure);

  // Runs every line of a script; stops at the first error, after exit or quit, and, when
  // an interrupt flag is set, before the first statement after the flag is raised.
  bool run_script(const std::string& script, problem& failure);

  // A flag that a signal handler raises to stop a running script (null: never stopped).
  void set_interrupt_flag(const volatile std::sig_atomic_t* flag) { interrupt_ = flag; }

  // True once exit or quit has run.
  bool finished() const { return finished_; }

  // The names a word starting with `prefix` may complete to: exports, helpers, statement
  // words and variables, sorted; callable names end in '('.
  std::vector<std::string> completions(const std::string& prefix) const;

 private:
  // The same, inside `depth` run statements.
  bool run_line(const std::string& line, int line_number, problem& failure, int depth);
  bool run_script(const std::string& script, problem& failure, int depth);

  const bufkit_loader::library& lib_;
  std::ostream& out_;
  std::map<std::string, value> variables_;
  const volatile std::sig_atomic_t* interrupt_ = nullptr;
  bool finished_ = false;
  friend struct evaluator;
  friend struct checker;
};

// The usage, the grammar and every export with its argument names and kinds, for --help.
std::string help_text();

}  // namespace bufkit_console

#endif
