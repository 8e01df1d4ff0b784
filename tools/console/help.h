// The console's help: the grammar, the list of exports, and each name in full, all made
// from the one export list and the console's own words.
#ifndef BUFKIT_TOOLS_CONSOLE_HELP_H
#define BUFKIT_TOOLS_CONSOLE_HELP_H

#include <span>
#include <string>

#include "console/names.h"

namespace bufkit_console {

// What help tells of the session's host where it differs from the terminal console's
// prompt: statement words whose help names the host's own keys (exit, run), found before
// the console's own, and the paragraph on the keys in help grammar (null: the prompt's).
struct host_help {
  std::span<const console_word> statements;
  const char* keys = nullptr;
};

// What `help NAME` shows; `help` alone (an empty name) lists everything. The name is one
// the checker has accepted: an export, a helper or a statement word.
std::string help_topic(const std::string& name, const host_help& host = {});

// The usage, the grammar and every export with its argument names and kinds, for --help.
std::string help_text();

}  // namespace bufkit_console

#endif
