// Runs a statement that has been read and checked: calls the exports through the session's
// export table, keeps variables, and writes what it shows to the session's output.
#ifndef BUFKIT_TOOLS_CONSOLE_EVALUATOR_H
#define BUFKIT_TOOLS_CONSOLE_EVALUATOR_H

#include "console/console.h"
#include "console/reader.h"

namespace bufkit_console {

// A problem raised inside a script that a run statement started.
struct nested_failure {
  problem inner;
};

// Runs `st` in `s`, inside `depth` run statements. Throws `failed` when a helper fails,
// `nested_failure` when a script that it runs fails.
void run_statement(session& s, const statement& st, int depth);

}  // namespace bufkit_console

#endif
