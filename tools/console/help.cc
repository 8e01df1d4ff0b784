#include "console/help.h"

#include <cstdio>
#include <sstream>
#include <string_view>

#include "console/names.h"

namespace bufkit_console {

namespace {

// "buffer_read_data(id n, len n) -> t"
std::string signature_line(const export_entry& entry) {
  std::string line = std::string(entry.name) + "(";
  for (std::size_t i = 0; i < entry.parameters.size(); ++i) {
    if (i > 0) line += ", ";
    line += entry.argument_names[i] + " " + entry.parameters[i];
  }
  return line + ") -> " + entry.result;
}

// "  label: text", broken between words into lines of at most 80 columns.
std::string wrapped(const std::string& label, const std::string& text) {
  constexpr std::size_t kWidth = 80;
  std::string out = "  " + label + ":", line_so_far = out;
  std::istringstream words(text);
  for (std::string word; words >> word;) {
    if (line_so_far.size() + 1 + word.size() > kWidth) {
      out += "\n   ";
      line_so_far = "   ";
    }
    out += " " + word;
    line_so_far += " " + word;
  }
  return out + "\n";
}

std::string export_help(const export_entry& entry) {
  std::string arguments;
  for (std::size_t i = 0; i < entry.parameters.size(); ++i) {
    if (i > 0) arguments += ", ";
    arguments += entry.argument_names[i] + " (" + kind_name(entry.parameters[i]) + ")";
  }
  std::string text = signature_line(entry) + "\n";
  text += wrapped("arguments", arguments.empty() ? "none" : arguments);
  text += wrapped("result", kind_name(entry.result));
  text += wrapped("failures", entry.failures);
  if (const text_lifetime* lifetime = find_lifetime(entry.lifetime)) {
    text += wrapped("returned text", std::string("points into ") + lifetime->points_into +
                                         ", valid until " + lifetime->valid_until);
    if (const text_lifetime* failed = find_lifetime("empty_text")) {
      text += wrapped("on failure", std::string("returns ") + failed->points_into + ", valid " +
                                        failed->valid_until);
    }
  }
  return text;
}

std::string grammar_text() {
  std::string text =
      "Statements, one per line:\n"
      "  export(arg, ...)        call an export and show its result after ->\n"
      "  name = expression       keep a value in a variable\n";
  for (const console_word& word : statement_words()) {
    if (word.name == std::string_view("quit")) continue;  // listed with exit
    char line[128];
    std::snprintf(line, sizeof line, "  %-23s %s\n",
                  word.name == std::string_view("exit") ? "exit, quit" : word.usage, word.summary);
    text += line;
  }
  text +=
      "  # comment\n"
      "A statement is read and checked whole before anything is called.\n"
      "Values: numbers (258, -2.5, 1e12, nan, inf, -inf), texts in double quotes with\n"
      "\\n \\t \\\\ \\\" and \\xHH escapes, variables, and calls.\n"
      "Helpers, called like exports; they change no library state:\n";
  for (const console_word& helper : helpers()) {
    char line[128];
    std::snprintf(line, sizeof line, "  %-36s %s\n", helper.usage, helper.summary);
    text += line;
  }
  text +=
      "At the prompt: Up and Down recall earlier lines, Tab completes names, Ctrl-C\n"
      "cancels the line or stops a running script (pressed again while one call still\n"
      "runs, it ends the console).\n"
      "help NAME shows an export's failures and how long a text it returns stays valid.\n";
  return text;
}

std::string exports_text() {
  std::string text = "Exports (n number, t text):\n";
  for (const export_entry& entry : exports()) text += "  " + signature_line(entry) + "\n";
  return text;
}

}  // namespace

std::string help_topic(const std::string& name) {
  if (name.empty()) return grammar_text() + exports_text();
  if (const export_entry* entry = find_export(name)) return export_help(*entry);
  const console_word* word = find_helper(name);
  if (word == nullptr) word = find_statement(name);
  return std::string(word->usage) + "\n" + word->detail + "\n";
}

std::string help_text() {
  return "usage: bufkit-console [--lib PATH] [SCRIPT | -e 'STATEMENTS']\n"
         "       bufkit-console --help | --version\n"
         "\n"
         "Loads the bufkit library (by default the one beside this program) and runs\n"
         "statements that call its exports as a host script does. With no script and a\n"
         "terminal on standard input, it prompts for statements; -e takes lines too, and\n"
         "may be given several times. A script stops at its first error with exit status 1.\n"
         "\n" +
         grammar_text() + "\n" + exports_text();
}

}  // namespace bufkit_console
