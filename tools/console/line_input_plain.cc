// Plain lines from standard input, for builds with neither libedit nor a Windows console.
#include <cstdio>
#include <iostream>

#include "console/line_input.h"

namespace bufkit_console {

struct line_input::state {
  const volatile std::sig_atomic_t& interrupted;
};

line_input::line_input(std::string, std::function<std::vector<std::string>(const std::string&)>,
                       const volatile std::sig_atomic_t& interrupted)
    : state_(new state{interrupted}) {}

line_input::~line_input() = default;

line_status line_input::read(const char* prompt, std::string& line) {
  std::cout << prompt << std::flush;
  if (std::getline(std::cin, line)) return line_status::line;
  if (state_->interrupted == 0) return line_status::end;
  // Ctrl-C ended the read: the terminal dropped the partial line, and input goes on.
  std::cin.clear();
  std::clearerr(stdin);
  std::cout << "\n";
  line.clear();
  return line_status::cancelled;
}

void line_input::remember(const std::string&) {}

}  // namespace bufkit_console
