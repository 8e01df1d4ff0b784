// bufkit-console: loads the library by path and runs call statements against it.
#include <algorithm>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "bufkit_version.h"
#include "console/console.h"
#include "console/help.h"
#include "console/library_file.h"
#include "console/line_input.h"
#include "console/loaded_exports.h"
#include "console/names.h"

#if defined(_WIN32)
#include <io.h>
#define isatty _isatty
#else
#include <unistd.h>
#endif

namespace {

#if defined(_WIN32)
constexpr const char* kLibraryName = "bufkit.dll";
#elif defined(__APPLE__)
constexpr const char* kLibraryName = "libbufkit.dylib";
#else
constexpr const char* kLibraryName = "libbufkit.so";
#endif

// The library beside this program (as built), or in the lib folder next to its own (as
// installed on Linux and macOS).
std::string default_library(const char* argv0) {
  std::error_code ignored;
#if defined(__linux__)
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ignored);
  if (self.empty()) self = argv0;
#else
  std::filesystem::path self = argv0;
#endif
  const std::filesystem::path beside = self.parent_path() / kLibraryName;
  const std::filesystem::path installed = self.parent_path().parent_path() / "lib" / kLibraryName;
  return (std::filesystem::exists(beside, ignored) || !std::filesystem::exists(installed, ignored)
              ? beside
              : installed)
      .string();
}

void report(const std::string& source, const bufkit_console::problem& p) {
  std::cerr << (p.source.empty() ? source : p.source) << ":" << p.line << ":" << p.column
            << ": error: " << p.message << "\n";
}

int usage_error(const std::string& message) {
  std::cerr << "bufkit-console: " << message << "\nTry 'bufkit-console --help'.\n";
  return 2;
}

#if defined(_WIN32)
constexpr const char* kEndOfInput = "Ctrl-Z";
#else
constexpr const char* kEndOfInput = "Ctrl-D";
#endif

// Raised by Ctrl-C while a statement runs at the prompt; a running script stops at its
// next statement, and the console, with every buffer, lives on. A call into the library
// cannot be stopped: the first Ctrl-C during one says so, and the console waits for it to
// return. A second Ctrl-C before the prompt is back (a single call that does not end, such
// as a digest of a pipe that nobody writes) ends the console as Ctrl-C ends any program.
volatile std::sig_atomic_t interrupted = 0;
volatile std::sig_atomic_t reading = 0;  // the prompt waits for a line
volatile std::sig_atomic_t calling = 0;  // 1 + the index of the export running, or 0
volatile std::sig_atomic_t told = 0;     // the handler wrote its line past the ^C

// Writes, from the signal handler, which call cannot be stopped and what Ctrl-C now does.
// Only calls that are safe in a handler: the text is put together in a static array.
void tell_call_runs_on(std::size_t index) {
  static char line[256];
  std::size_t length = 0;
  for (const char* part :
       {"\nbufkit-console: ", bufkit_console::exports()[index].name,
        " cannot be interrupted: the console waits for it to return. Ctrl-C again ends the "
        "console, and every buffer with it.\n"}) {
    const std::size_t size = std::min(std::strlen(part), sizeof line - length);
    std::memcpy(line + length, part, size);
    length += size;
  }
#if defined(_WIN32)
  _write(2, line + 1, static_cast<unsigned>(length - 1));  // no ^C shown to step past
#else
  (void)!write(2, line, length);
#endif
  told = 1;
}

extern "C" void on_interrupt(int signal_number) {
  if (interrupted != 0 && reading == 0) {
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
    return;
  }
  interrupted = 1;
  if (reading == 0 && calling != 0) tell_call_runs_on(static_cast<std::size_t>(calling - 1));
#if defined(_WIN32)
  std::signal(SIGINT, on_interrupt);  // the C runtime resets the handler on each signal
#endif
}

void catch_interrupts() {
#if defined(_WIN32)
  std::signal(SIGINT, on_interrupt);
#else
  struct sigaction action {};
  action.sa_handler = on_interrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a plain read at the prompt ends, and the line with it
  sigaction(SIGINT, &action, nullptr);
#endif
}

std::string history_file() {
#if defined(_WIN32)
  return {};
#else
  const char* home = std::getenv("HOME");
  return home != nullptr && *home != '\0' ? std::string(home) + "/.bufkit_history" : std::string();
#endif
}

void prompt_loop(bufkit_console::session& session) {
  std::setlocale(LC_CTYPE, "");  // the terminal's character set, for line editing
  catch_interrupts();
  session.set_interrupt_flag(&interrupted);
  session.set_call_flag(&calling);
  bufkit_console::line_input input(
      history_file(), [&](const std::string& prefix) { return session.completions(prefix); },
      interrupted);
  std::cout << "bufkit console " BUFKIT_VERSION ": type statements; help lists them, exit or "
            << kEndOfInput << " leaves\n";
  bufkit_console::problem failure;
  bool asked_to_confirm = false;  // the last key was Ctrl-C on an empty line
  int line_number = 0;
  while (!session.finished()) {
    interrupted = 0;
    std::string line;
    reading = 1;
    const bufkit_console::line_status status = input.read("bufkit> ", line);
    reading = 0;
    if (status == bufkit_console::line_status::end) {
      std::cout << "\n";
      break;
    }
    if (status == bufkit_console::line_status::cancelled) {
      if (line.find_first_not_of(" \t") == std::string::npos) {
        if (asked_to_confirm) break;
        std::cout << "(Ctrl-C again or " << kEndOfInput << " leaves)\n";
        asked_to_confirm = true;
      } else {
        asked_to_confirm = false;
      }
      continue;
    }
    asked_to_confirm = false;
    // A Ctrl-C raised while the line was read belongs to the typing, not to the statement.
    interrupted = 0;
    told = 0;
    if (line.find_first_not_of(" \t\r") != std::string::npos) input.remember(line);
    const bool ran = session.run_line(line, ++line_number, failure);
#if !defined(_WIN32)
    if (interrupted != 0 && told == 0) std::cout << "\n";  // past the ^C the terminal showed
#endif
    std::cout.flush();
    if (!ran) report("input", failure);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string library_path = default_library(argv[0]);
  std::vector<std::string> statements;
  std::string script_path;
  bool show_version = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << bufkit_console::help_text();
      return 0;
    } else if (arg == "--version") {
      show_version = true;
    } else if (arg == "--lib" || arg == "-e") {
      if (i + 1 >= argc) return usage_error(arg + " needs a value");
      (arg == "--lib" ? library_path : statements.emplace_back()) = argv[++i];
    } else if (!arg.empty() && arg[0] == '-' && arg != "-") {
      return usage_error("unknown option " + arg);
    } else if (script_path.empty()) {
      script_path = arg;
    } else {
      return usage_error("only one script at a time");
    }
  }
  if (!script_path.empty() && !statements.empty())
    return usage_error("give a script or -e, not both");

  if (show_version) std::cout << "bufkit-console " BUFKIT_VERSION "\n";
  bufkit_loader::library lib;
  const std::string problem = bufkit_loader::load(library_path.c_str(), lib);
  if (!problem.empty()) {
    std::cerr << "bufkit-console: " << problem << "\n";
    return 2;
  }
  if (show_version) {
    const bufkit_console::library_file file = bufkit_console::describe_library_file(library_path);
    std::cout << "library: " << file.path << ", bufkit "
              << (file.version.empty() ? "of a version its file does not tell"
                                       : file.version + " (from its " + file.found_in + ")")
              << "\n";
    bufkit_loader::close_library(lib);
    return 0;
  }
  bufkit_console::session session(bufkit_console::exports_of(lib),
                                  [](std::string_view shown) { std::cout << shown; });
  bufkit_console::problem failure;
  int status = 0;

  if (!statements.empty()) {
    for (std::size_t i = 0; i < statements.size(); ++i) {
      if (!session.run_script(statements[i], failure)) {
        report("-e#" + std::to_string(i + 1), failure);
        status = 1;
        break;
      }
      if (session.finished()) break;
    }
  } else if (!script_path.empty() && script_path != "-") {
    std::string text;
    if (const std::string reason = bufkit_console::read_script_file(script_path, text);
        !reason.empty()) {
      std::cerr << "bufkit-console: cannot open " << script_path << ": " << reason << "\n";
      status = 2;
    } else if (!session.run_script(text, failure)) {
      report(script_path, failure);
      status = 1;
    }
  } else if (script_path.empty() && isatty(0)) {
    prompt_loop(session);
  } else {
    std::ostringstream text;
    text << std::cin.rdbuf();
    if (!session.run_script(text.str(), failure)) {
      report("stdin", failure);
      status = 1;
    }
  }
  std::cout.flush();
  bufkit_loader::close_library(lib);
  return status;
}
