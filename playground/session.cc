// The playground's host of the console language: one session over the library linked into
// the same wasm module, fed whole scripts by the page, its output handed back as text.
// Everything the console shows, its errors included, comes from the console's own files.
#include <emscripten/emscripten.h>

#include <string>
#include <string_view>

#include "console/console.h"
#include "console/export_table.h"

namespace {

bufkit_console::export_table linked_exports() {
  bufkit_console::export_table table;
#define BUFKIT_X(name, ...) table.name = &::name;
#include "bufkit_exports.inc"
#undef BUFKIT_X
  return table;
}

std::string shown;  // what the running script shows, handed to the page at its end
bufkit_console::session session(linked_exports(), [](std::string_view text) { shown += text; });

}  // namespace

// Runs the statements of `script` (one a line) and returns what they showed: results,
// printed values, help and hexdumps, then the first error as the console reports it on
// standard error ("input:LINE:COLUMN: error: ..."). The text is valid until the next call.
extern "C" EMSCRIPTEN_KEEPALIVE const char* playground_run(const char* script) {
  shown.clear();
  bufkit_console::problem failure;
  if (!session.run_script(script, failure)) {
    shown += (failure.source.empty() ? std::string("input") : failure.source) + ":" +
             std::to_string(failure.line) + ":" + std::to_string(failure.column) +
             ": error: " + failure.message + "\n";
  }
  return shown.c_str();
}

// True once the script has run exit or quit: the page then accepts no more statements.
extern "C" EMSCRIPTEN_KEEPALIVE int playground_finished() { return session.finished() ? 1 : 0; }
