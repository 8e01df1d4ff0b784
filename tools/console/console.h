// The bufkit console's call language: one statement per line, calls of the library's
// exports with numbers and texts, variables, print, help, and helpers that change no
// library state. A session knows the library only through the export table it is given and
// shows everything through the output it is given: it needs no terminal and loads nothing.
#ifndef BUFKIT_TOOLS_CONSOLE_CONSOLE_H
#define BUFKIT_TOOLS_CONSOLE_CONSOLE_H

#include <csignal>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/borrows.h"
#include "console/export_table.h"
#include "console/format.h"
#include "console/help.h"

namespace bufkit_console {

// Where a session writes what it shows: results, printed values, help and hexdumps, each
// piece whole lines.
using output_sink = std::function<void(std::string_view)>;

// What went wrong in a statement, and where (1-based line and column). `source` names the
// script when the statement ran inside another one (the run statement), else it is empty.
struct problem {
  int line = 0;
  int column = 0;
  std::string message;
  std::string source;
};

// Reads a whole script file into `text`. Returns "" when it did, else the system's reason
// ("No such file or directory").
std::string read_script_file(const std::string& path, std::string& text);

class session {
 public:
  session(const export_table& exports, output_sink out) : exports_(exports), out_(std::move(out)) {}

  // Runs one statement. The whole statement is read and checked (names, argument counts
  // and kinds) before anything is called, so a malformed statement calls nothing. Returns
  // false, with `failure` filled, when it is malformed or a helper fails.
  bool run_line(const std::string& line, int line_number, problem& failure);

  // Runs every line of a script; stops at the first error, after exit or quit, and, when
  // an interrupt flag is set, before the first statement after the flag is raised.
  bool run_script(const std::string& script, problem& failure);

  // A flag that a signal handler raises to stop a running script (null: never stopped).
  void set_interrupt_flag(const volatile std::sig_atomic_t* flag) { interrupt_ = flag; }

  // A flag that holds, while an export runs, 1 + its index in the export list, else 0: a
  // signal handler reads it to say which call it cannot stop (null: not kept).
  void set_call_flag(volatile std::sig_atomic_t* calling) { calling_ = calling; }

  // What help tells of the host's own keys, in place of the terminal console's prompt.
  void set_host_help(const host_help& host) { host_help_ = host; }

  // True once exit or quit has run.
  bool finished() const { return finished_; }

  // The names that the word at the end of `typed` (the line up to the cursor) may
  // complete to, sorted: exports, helpers, statement words and variables, callable names
  // ending in '('; after "help ", the names bare and the help topics.
  std::vector<std::string> completions(const std::string& typed) const;

 private:
  // The same, inside `depth` run statements.
  bool run_line(const std::string& line, int line_number, problem& failure, int depth);
  bool run_script(const std::string& script, problem& failure, int depth);

  export_table exports_;
  output_sink out_;
  std::map<std::string, value> variables_;
  borrows borrows_;
  const volatile std::sig_atomic_t* interrupt_ = nullptr;
  volatile std::sig_atomic_t* calling_ = nullptr;
  host_help host_help_;
  bool finished_ = false;
  friend struct evaluator;
};

}  // namespace bufkit_console

#endif
