// Checks a statement before anything is called: every name is known, and every call has as
// many arguments as it takes, each of the kind it takes.
#ifndef BUFKIT_TOOLS_CONSOLE_CHECKER_H
#define BUFKIT_TOOLS_CONSOLE_CHECKER_H

#include <map>
#include <string>

#include "console/format.h"
#include "console/reader.h"

namespace bufkit_console {

// Checks `st` against the exports, the helpers and the variables as they are now; throws
// `failed` at the first fault.
void check_statement(const statement& st, const std::map<std::string, value>& variables);

}  // namespace bufkit_console

#endif
