// The prompt's line input, one of three implementations chosen by the build: libedit on
// Linux (history kept in a file), the console's own editor on Windows (history for the
// session), plain lines elsewhere. The first two edit the line in place, recall earlier
// lines with Up and Down, complete names with Tab and take Ctrl-C as a key that cancels
// the line; none writes a raw control byte back to the terminal.
#ifndef BUFKIT_TOOLS_CONSOLE_LINE_INPUT_H
#define BUFKIT_TOOLS_CONSOLE_LINE_INPUT_H

#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace bufkit_console {

enum class line_status { line, cancelled, end };

class line_input {
 public:
  // `history_file` keeps the lines entered across sessions (empty: none). `complete`
  // gives the names the word before the cursor may complete to, from the line up to the
  // cursor. `interrupted` is the flag that Ctrl-C raises
  // while no line is being edited.
  line_input(std::string history_file,
             std::function<std::vector<std::string>(const std::string&)> complete,
             const volatile std::sig_atomic_t& interrupted);
  ~line_input();
  line_input(const line_input&) = delete;
  line_input& operator=(const line_input&) = delete;

  // Shows the prompt and reads one line (without its newline). Ctrl-C cancels the line
  // (`line` then holds what had been typed); end of input or Ctrl-D gives `end`.
  line_status read(const char* prompt, std::string& line);

  // Adds a line to the history (and to the history file).
  void remember(const std::string& line);

 private:
  struct state;
  std::unique_ptr<state> state_;
};

}  // namespace bufkit_console

#endif
