// The console's help: the grammar, the list of exports, and each name in full, all made
// from the one export list and the console's own words.
#ifndef BUFKIT_TOOLS_CONSOLE_HELP_H
#define BUFKIT_TOOLS_CONSOLE_HELP_H

#include <string>

namespace bufkit_console {

// What `help NAME` shows; `help` alone (an empty name) lists everything. The name is one
// the checker has accepted: an export, a helper or a statement word.
std::string help_topic(const std::string& name);

// The usage, the grammar and every export with its argument names and kinds, for --help.
std::string help_text();

}  // namespace bufkit_console

#endif
