// The names the console knows: the library's exports, from the one export list, with their
// argument names and kinds and a caller for each, and the console's own helpers and
// statement words.
#ifndef BUFKIT_TOOLS_CONSOLE_NAMES_H
#define BUFKIT_TOOLS_CONSOLE_NAMES_H

#include <span>
#include <string>
#include <vector>

#include "console/export_table.h"
#include "console/format.h"

namespace bufkit_console {

// Each export as the one export list gives it: its argument names and kinds, its result
// kind, its failures, the kind of text it returns, what it does in one sentence, and a
// caller through a pointer of its exact type.
struct export_entry {
  const char* name;
  std::string parameters;  // one letter per argument: n number, t text
  std::vector<std::string> argument_names;
  char result;  // n or t
  const char* failures;
  const char* lifetime;  // a tag of the list: none, or the kind of text returned
  const char* summary;
  value (*call)(const export_table&, const std::vector<value>&);
};

// Every export, in the order of the list.
std::span<const export_entry> exports();
const export_entry* find_export(const std::string& name);

// Where a kind of returned text points and how long it stays valid, from the list.
struct text_lifetime {
  const char* tag;
  const char* points_into;
  const char* valid_until;
};
const text_lifetime* find_lifetime(const std::string& tag);

// The console's own names: helpers, called like exports, and statement words.
struct console_word {
  const char* name;
  const char* usage;
  const char* summary;  // for the list of statements
  const char* detail;
};
std::span<const console_word> helpers();
// The topics of help beside the names: help grammar, help exports.
std::span<const console_word> help_topics();
const console_word* find_help_topic(const std::string& name);
std::span<const console_word> statement_words();
const console_word* find_helper(const std::string& name);
const console_word* find_statement(const std::string& name);

// Statement words and the number words nan and inf: no variable may take these names.
bool is_reserved(const std::string& word);

// "a number" or "a text", for the kind letter n or t.
const char* kind_name(char letter);

}  // namespace bufkit_console

#endif
