// The playground's host of the console language: one session over the library linked into
// the same wasm module, run in the page's worker (worker.mjs), fed whole scripts, its output
// handed to the worker piece by piece as the script runs. Everything the console shows, its
// errors included, comes from the console's own files.
#include <emscripten/emscripten.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/export_table.h"
#include "console/format.h"
#include "console/help.h"
#include "console/names.h"

namespace {

bufkit_console::export_table linked_exports() {
  bufkit_console::export_table table;
#define BUFKIT_X(name, ...) table.name = &::name;
#include "bufkit_exports.inc"
#undef BUFKIT_X
  return table;
}

// Hands `length` bytes at `text` to the worker, which copies them at once. The address
// comes to JS as a signed 32-bit value; read unsigned, it reaches all 4 GiB.
EM_JS(void, show_on_page, (const char* text, std::size_t length), {
  const start = text >>> 0;
  Module.show(HEAPU8.subarray(start, start + length));
});

// The output as the page may show it, as the console's texts are shown: valid UTF-8 as it
// is, every byte of an invalid sequence and every control byte but newline and tab as
// \xHH, so that print of bytes that are not UTF-8 shows them, not replacement characters.
std::string shown_on_page(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = bytes[i];
    const std::size_t length = bufkit_console::utf8_sequence(bytes + i, text.size() - i);
    if (length == 0 || (c < 0x20 && c != '\n' && c != '\t') || c == 0x7f) {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02x", c);
      shown += escape;
      ++i;
    } else {
      shown.append(text.substr(i, length));
      i += length;
    }
  }
  return shown;
}

void show(std::string_view text) {
  const std::string shown = shown_on_page(text);
  show_on_page(shown.data(), shown.size());
}

// The page's own ways, for help: its keys and buttons, and the files beside it that run
// takes (the page puts them into the module's memory).
constexpr bufkit_console::console_word kPageStatements[] = {
    {"run", "run \"script.bk\"", "run a script beside the page: run \"tour.bk\"",
     "Runs the statements of a script file here, with these variables and buffers: the\n"
     "files beside the page (tour.bk, the tour) and those the session saved. It stops at\n"
     "its first error; the Stop button stops it too."},
    {"exit", "exit", "end the session (the next run starts a new one)",
     "Ends the session, as quit does: its buffers and variables are gone, and the next run\n"
     "starts a new one."},
};
constexpr const char* kPageKeys =
    "In the page: Ctrl+Enter runs the statements of the box, Ctrl+Up and Ctrl+Down recall\n"
    "earlier scripts, and the Stop button, shown while a script runs, ends it at once,\n"
    "even inside a call into the library: the session ends with it, and the next run\n"
    "starts a new one.\n";

bufkit_console::session page_session() {
  bufkit_console::session made(linked_exports(), show);
  made.set_host_help({kPageStatements, kPageKeys});
  return made;
}

bufkit_console::session session = page_session();

}  // namespace

// Runs the `length` bytes of statements at `script` (one a line), showing as they run
// their results, printed values, help and hexdumps, then the first error as the console
// reports it on standard error ("input:LINE:COLUMN: error: ..."). The script lies in the
// module's heap, where the worker copied it: nothing of it goes on the stack.
extern "C" EMSCRIPTEN_KEEPALIVE void playground_run(const char* script, std::size_t length) {
  bufkit_console::problem failure;
  if (!session.run_script(std::string(script, length), failure)) {
    show((failure.source.empty() ? std::string("input") : failure.source) + ":" +
         std::to_string(failure.line) + ":" + std::to_string(failure.column) +
         ": error: " + failure.message + "\n");
  }
}

// True once the script has run exit or quit: the session then takes no more statements.
extern "C" EMSCRIPTEN_KEEPALIVE int playground_finished() { return session.finished() ? 1 : 0; }
