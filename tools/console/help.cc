/*
 * Builds the console's help as strings; nothing here prints or keeps state between calls. A single
 * name is looked up among the fixed topics, then the exports, the helpers and last the statement
 * words, while the --help text joins usage, grammar and export list. What is told of an export
 * starts from its entry in the export list, and the number rules, the table of surprises below and
 * the text lifetimes each add a paragraph when they have one for it. A host's own words are passed
 * down to whatever shows statements or keys, so they replace the console's wording there.
 */
#include "console/help.h"

#include <cstdio>
#include <iterator>
#include <span>
#include <sstream>
#include <string_view>
#include <vector>

#include "console/format.h"
#include "console/names.h"
#include "console/number_rules.h"

namespace bufkit_console {

namespace {

// "buffer_read_data(id n, len n) -> t"
std::string signature_line(const export_entry& entry) {
  std::string line = std::string(entry.name) + "(";
  for (std::size_t i = 0; i < entry.parameters.size(); ++i) {
    if (i > 0) line += ", ";
    // The name and the kind come from two parallel lists, so argument_names must have an entry for
    // each parameter.
    line += entry.argument_names[i] + " " + entry.parameters[i];
  }
  return line + ") -> " + entry.result;
}

// "  label: text", broken between words into lines of at most 80 columns; with no label,
// the text alone.
std::string wrapped(const std::string& label, const std::string& text) {
  constexpr std::size_t kWidth = 80;
  // Each word brings its own leading space, so a single space here gives the unlabelled text the
  // same two-column indent that a label gets. line_so_far holds the current row only, to measure
  // it.
  std::string out = label.empty() ? " " : "  " + label + ":", line_so_far = out;
  // Reading word by word folds runs of blanks and newlines into one space, so line breaks in the
  // text do not survive.
  std::istringstream words(text);
  for (std::string word; words >> word;) {
    // The 1 is the space before the word: a row of 75 columns still takes a word of 4 (80 in all),
    // but one of 5 starts a new row. A word too long for a whole row is not split and runs past
    // the limit.
    if (line_so_far.size() + 1 + word.size() > kWidth) {
      // Three spaces plus the word's own make a four-column indent, two deeper than the label.
      out += "\n   ";
      line_so_far = "   ";
    }
    out += " " + word;
    line_so_far += " " + word;
  }
  return out + "\n";
}

// What a typed write stores or a typed read returns, with examples.
std::string number_help(const export_entry& entry, const number_rule& rule) {
  // A name without this prefix is taken for a read, so call this only for an export that has a
  // number rule.
  const bool writes = std::string_view(entry.name).starts_with("buffer_write_");
  std::string examples;
  for (const number_example& example : writes ? rule.writes : rule.reads) {
    if (!examples.empty()) examples += "; ";
    // The two directions mirror each other: a write's example goes from the number to its bytes, a
    // read's from the bytes to the number.
    examples += writes ? format_number(example.value) + " stores " + example.bytes
                       : std::string(example.bytes) + " reads as " + format_number(example.value);
  }
  return wrapped(writes ? "stores" : "reads", writes ? rule.written : rule.read) +
         wrapped("for example", examples);
}

// The rules of exports that surprise a newcomer, in the console's words; the reference,
// docs/api.md, gives them in full.
struct export_rule {
  // Must equal the export's name exactly; under a misspelt name the rule is never shown.
  const char* name;
  const char* rule;
};
constexpr export_rule kExportRules[] = {
    {"buffer_exists", "the one export that answers 0, never -1, for an id not in use."},
    {"buffer_tostring",
     "the content up to its first zero byte, whatever the position: a buffer that starts "
     "with a zero byte shows as \"\". buffer_read_hex(id, n) shows every byte."},
    {"buffer_setpos",
     "buffer_setpos(id, 1e9) moves to the end and answers 1. pos is truncated toward "
     "zero, and NaN or a negative pos is 0. The error code is left as it is."},
    {"buffer_setlength",
     "a position beyond the new length is pulled back to it. Lengthening adds zero bytes."},
    {"buffer_read_data",
     "the console shows the text up to its first zero byte, as a host that reads a "
     "NUL-terminated text sees it. buffer_read_hex shows every byte."},
    {"buffer_write_hex",
     "two characters make a byte, the first its high half. 0-9, a-f and A-F are digits, "
     "either case. Any other character counts as 0 and is not reported: \"4g\" stores 40. "
     "An odd last character is dropped: \"abc\" stores ab."},
    {"buffer_write_buffer", "a buffer written into itself writes nothing."},
    {"buffer_readfromfile",
     "only a file that tells its size loads: a pipe, a character device such as /dev/null "
     "and a file under /proc answer 0. md5_readfile streams them."},
    {"buffer_writetofile",
     "a file is replaced through a temporary file beside it, or rewritten in place behind "
     "a backup copy where a new file would not be the same file (more than one link, "
     "another user's file, a folder that takes no new file). A device or a pipe takes the "
     "bytes as they come: /dev/null answers 1, /dev/full 0."},
    {"md5_readbuffer", "feeds the whole content, whatever the position and the error code."},
    {"md5_end",
     "a second md5_end, or a feed after one, gives no MD5 of any message: only md5_begin "
     "starts afresh."},
    {"md5_result",
     "the digest only after md5_end. Before it, the chaining value of the whole 64-byte "
     "blocks fed so far (0123456789abcdeffedcba9876543210 right after md5_begin), and 32 "
     "zeros before any md5_begin. md5_of(\"text\") is the console's own digest in one call."},
};

// Gives null for an export without surprises, and export_help then leaves the paragraph out. The
// string_view makes == compare characters, not pointers.
const char* rule_of(const char* name) {
  for (const export_rule& rule : kExportRules) {
    if (std::string_view(name) == rule.name) return rule.rule;
  }
  return nullptr;
}

std::string export_help(const export_entry& entry) {
  std::string arguments;
  for (std::size_t i = 0; i < entry.parameters.size(); ++i) {
    if (i > 0) arguments += ", ";
    arguments += entry.argument_names[i] + " (" + kind_name(entry.parameters[i]) + ")";
  }
  std::string text = signature_line(entry) + "\n";
  text += wrapped("", entry.summary);
  // Without "none", an export that takes no arguments would show a bare label.
  text += wrapped("arguments", arguments.empty() ? "none" : arguments);
  text += wrapped("result", kind_name(entry.result));
  // Finds a rule for the typed reads and writes; other exports get null and no paragraph here.
  if (const number_rule* rule = find_number_rule(entry.name)) text += number_help(entry, *rule);
  if (const char* rule = rule_of(entry.name)) text += wrapped("rules", rule);
  text += wrapped("failures", entry.failures);
  if (const text_lifetime* lifetime = find_lifetime(entry.lifetime)) {
    text += wrapped("returned text", std::string("points into ") + lifetime->points_into +
                                         ", valid until " + lifetime->valid_until);
    // The lifetime table also describes the text returned on failure, under this key. Its
    // valid_until is worded to follow "valid" directly, whereas the one above follows "valid
    // until"; keep that difference when editing the table.
    if (const text_lifetime* failed = find_lifetime("empty_text")) {
      text += wrapped("on failure", std::string("returns ") + failed->points_into + ", valid " +
                                        failed->valid_until);
    }
  }
  return text;
}

// A statement word's help: the host's, where it has its own, else the console's.
const console_word* statement_help(const std::string& name, const host_help& host) {
  // The host's words are searched first, so a host entry with the same name hides the console's.
  // When neither has the name the result may be null, which callers here do not test: they pass
  // names already known to be statement words.
  for (const console_word& word : host.statements) {
    if (name == word.name) return &word;
  }
  return find_statement(name);
}

// The statements, one a line with what each does.
std::string statement_lines(const host_help& host) {
  // Calls and assignments have no statement word, so they are written out here. Their summaries
  // start after 26 columns to line up with the format below: 2 spaces, 23 for the usage, 1 space.
  std::string text =
      "  export(arg, ...)        call an export and show its result after ->\n"
      "  name = expression       keep a value in a variable\n";
  for (const console_word& own : statement_words()) {
    if (own.name == std::string_view("quit")) continue;  // listed with exit
    // The loop walks the console's own words, so a host can reword a statement but not add a line.
    const console_word& word = *statement_help(own.name, host);
    // snprintf cuts at 127 characters, and the newline would be lost first. After the 26 columns
    // of indent and usage, that leaves 100 for the summary.
    char line[128];
    std::snprintf(line, sizeof line, "  %-23s %s\n",
                  word.name == std::string_view("exit") ? "exit, quit" : word.usage, word.summary);
    text += line;
  }
  return text;
}

// The wider usage column, 36, makes room for helper signatures; the 127-character limit of
// statement_lines holds here too.
std::string helper_lines() {
  std::string text;
  for (const console_word& helper : helpers()) {
    char line[128];
    std::snprintf(line, sizeof line, "  %-36s %s\n", helper.usage, helper.summary);
    text += line;
  }
  return text;
}

// The keys at the terminal console's prompt.
constexpr const char* kPromptKeys =
    "At the prompt: Up and Down recall earlier lines, Tab completes names, Ctrl-C\n"
    "cancels the line or stops a running script before its next statement. A call\n"
    "into the library cannot be stopped: the console waits for it to return, and a\n"
    "second Ctrl-C meanwhile ends the console, and every buffer with it.\n";

// This text is broken into rows by hand, not by wrapped, so each piece must end in its own
// newline. That includes host.keys, since the next sentence follows it directly.
std::string grammar_text(const host_help& host) {
  return "Statements, one per line:\n" + statement_lines(host) +
         "  # comment\n"
         "A statement is read and checked whole before anything is called.\n"
         "Values: numbers (258, -2.5, 1e12, nan, inf, -inf), texts in double quotes with\n"
         "\\n \\t \\\\ \\\" and \\xHH escapes, variables, and calls.\n"
         "Not there: no ';' between statements (put each on its own line; -e and scripts\n"
         "take several lines), no arithmetic or comparison (1 + 1 is an error), no loops.\n"
         "A returned text is copied at once, as a host copies what it keeps; a note tells\n"
         "when the pointer that a variable's copy came from goes stale.\n"
         "Helpers, called like exports; they change no library state:\n" +
         helper_lines() + (host.keys != nullptr ? host.keys : kPromptKeys) +
         "help NAME shows what an export does, its surprises, its failures and how long a\n"
         "text it returns stays valid.\n";
}

// The families of exports in the overview, as the export list groups them: each runs from
// its first export to the next family's first.
struct export_family {
  const char* label;
  // Compared with the export names to find where the family before it ends; the first family
  // simply starts at the head of the list.
  const char* first;
};
// Must stay in the order of the export list. If a `first` is not found after the family before it,
// that family takes all the remaining exports and the later ones come out empty.
constexpr export_family kFamilies[] = {
    {"slots", "buffer_create"},
    {"state", "buffer_tostring"},
    {"numbers", "buffer_read_int8"},
    {"texts", "buffer_write_string"},
    {"copies, files", "buffer_write_buffer"},
    {"md5", "md5_begin"},
};

// "  label          word word", broken between words into lines of at most 80 columns,
// each continued under the first word.
std::string listed(const char* label, const std::vector<std::string>& words) {
  constexpr std::size_t kWidth = 80, kIndent = 17;
  std::string out = "  " + std::string(label);
  // Pads the label to the column where the words start. A longer label would be cut, so it may
  // have at most 14 characters to keep a space after it.
  out.resize(kIndent, ' ');
  std::size_t column = kIndent;
  bool first = true;
  for (const std::string& word : words) {
    // `first` is true at the start of a row, so a word too long for a row is put there as it is
    // rather than after an empty row. At column 70 a word of 9 still fits (70 + 1 + 9 = 80); one
    // of 10 moves down.
    if (!first && column + 1 + word.size() > kWidth) {
      out += "\n" + std::string(kIndent, ' ');
      column = kIndent;
      first = true;
    }
    if (!first) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
    first = false;
  }
  return out + "\n";
}

// The names of one family, the typed reads and writes told once for all their types.
std::vector<std::string> family_words(std::span<const export_entry> family) {
  std::vector<std::string> words;
  bool typed_told = false;
  for (const export_entry& entry : family) {
    if (find_number_rule(entry.name) == nullptr) {
      words.emplace_back(entry.name);
    } else if (!typed_told) {
      // Added as separate words so that listed can break the row between them. They stand where
      // the first typed export was, and the later typed ones are skipped.
      words.insert(words.end(), {"buffer_read_TYPE", "and", "buffer_write_TYPE,", "TYPE:"});
      for (const number_rule& rule : number_rules()) words.emplace_back(rule.type);
      typed_told = true;
    }
  }
  return words;
}

// The statements two to a row, for the overview.
std::string statement_rows(const host_help& host) {
  struct shown_statement {
    const char* usage;
    const char* summary;
  };
  std::vector<shown_statement> shown = {{"export(arg, ...)", "call an export"},
                                        {"name = expression", "keep a value"}};
  for (const console_word& word : statement_words()) {
    if (word.name == std::string_view("quit")) continue;  // listed with exit
    const console_word& shown_word = *statement_help(word.name, host);
    shown.push_back({shown_word.name == std::string_view("exit") ? "exit, quit" : shown_word.usage,
                     shown_word.summary});
  }
  // export, print, help on the left; assignment, run, exit on the right.
  std::string text;
  // Entries 0 and 1 form the first row, 2 and 3 the next. With an odd count the last row's right
  // half is filled with empty strings.
  for (std::size_t row = 0; row < shown.size(); row += 2) {
    char line[128];
    // The padded columns take 62 characters (2 + 21 + 2 + 16 + 2 + 17 + 2), which leaves the
    // right-hand summary 18 on an 80-column screen.
    std::snprintf(line, sizeof line, "  %-21s  %-16s  %-17s  %s", shown[row].usage,
                  shown[row].summary, row + 1 < shown.size() ? shown[row + 1].usage : "",
                  row + 1 < shown.size() ? shown[row + 1].summary : "");
    // Removes the padding that an empty right half leaves at the end of the row.
    std::string_view trimmed(line);
    while (trimmed.ends_with(' ')) trimmed.remove_suffix(1);
    text += std::string(trimmed) + "\n";
  }
  return text;
}

// help alone: everything by name, on one screen of 24 rows with room for the line typed
// and the next prompt.
std::string overview(const host_help& host) {
  std::string text = "Statements, one per line:\n" + statement_rows(host) +
                     "Helpers of the console itself (a host has no such call), called like "
                     "exports:\n" +
                     helper_lines() + "Exports, by family:\n";
  const std::span<const export_entry> all = exports();
  std::size_t start = 0;
  for (std::size_t f = 0; f < std::size(kFamilies); ++f) {
    std::size_t end = start;
    // Stops at the next family's first export; the last family has no next one and runs to the end
    // of the list. The test for the last family comes first, so kFamilies[f + 1] is not read past
    // the table.
    while (end < all.size() && (f + 1 == std::size(kFamilies) ||
                                all[end].name != std::string_view(kFamilies[f + 1].first)))
      ++end;
    text += listed(kFamilies[f].label, family_words(all.subspan(start, end - start)));
    start = end;
  }
  std::string topics;
  for (const console_word& topic : help_topics()) {
    // Later topics go on rows of their own, indented six columns to stand under the first, after
    // "More: ".
    topics += std::string(topics.empty() ? "More: " : ",\n      ") + topic.usage + " (" +
              topic.summary + ")";
  }
  return text + topics + ".\n";
}

std::string exports_text() {
  std::string text = "Exports (n number, t text):\n";
  for (const export_entry& entry : exports()) text += "  " + signature_line(entry) + "\n";
  return text;
}

}  // namespace

// The order decides which help a shared name gets: a topic hides an export, an export a helper, a
// helper a statement word. The last lookup is dereferenced without a test, so the name must have
// been accepted beforehand. A new topic needs a branch here as well as its entry in help_topics,
// which only lists it in the overview.
std::string help_topic(const std::string& name, const host_help& host) {
  if (name.empty()) return overview(host);
  if (name == "grammar") return grammar_text(host);
  if (name == "exports") return exports_text();
  if (const export_entry* entry = find_export(name)) return export_help(*entry);
  if (const console_word* helper = find_helper(name)) {
    return std::string(helper->usage) +
           "\nThe console's own helper, not a library export: a host has no such call.\n" +
           helper->detail + "\n";
  }
  const console_word* word = statement_help(name, host);
  return std::string(word->usage) + "\n" + word->detail + "\n";
}

// The empty host_help selects the console's own statement words and the prompt's keys.
std::string help_text() {
  return "usage: bufkit-console [--lib PATH] [SCRIPT | -e 'STATEMENTS']\n"
         "       bufkit-console [--lib PATH] --version\n"
         "       bufkit-console --help\n"
         "\n"
         "Loads the bufkit library (by default the one beside this program) and runs\n"
         "statements that call its exports as a host script does. With no script and a\n"
         "terminal on standard input, it prompts for statements; -e takes lines too, and\n"
         "may be given several times (an error in the second is told as -e#2:LINE:COLUMN).\n"
         "A script stops at its first error with exit status 1. --version names the\n"
         "console's version and the library it loads, with the version the library's file\n"
         "tells (its name on Linux, its version resource on Windows).\n"
         "\n" +
         grammar_text({}) + "\n" + exports_text();
}

}  // namespace bufkit_console
