/*
 * Turns the list in bufkit_exports.inc into run-time tables, so that an export can be found by
 * name and called with a vector of values. The list is expanded twice: into entries that pair each
 * export's description with a generated function, and into the text lifetimes those entries name
 * by tag. The generated function unpacks the values, calls through the export_table it is given
 * and packs the result. Fixed tables hold the words that are not exports. Lookups return pointers
 * into static storage, or null for an unknown name.
 */
#include "console/names.h"

#include <algorithm>
#include <cctype>
#include <type_traits>
#include <utility>

namespace bufkit_console {

namespace {

template <typename T>
constexpr char kind_letter() {
  return std::is_same_v<T, double> ? 'n' : 't';
}

// For a text the result points into the string held by v, so v must stay alive and unchanged until
// the export returns. A value of the other kind makes std::get throw std::bad_variant_access.
template <typename T>
T argument(const value& v) {
  if constexpr (std::is_same_v<T, double>) {
    return std::get<double>(v);
  } else {
    return std::get<std::string>(v).c_str();
  }
}

template <typename Result>
value result_of(Result r) {
  if constexpr (std::is_same_v<Result, double>) {
    return r;
  } else {
    // The copy frees the value from the lifetime of the library's own text.
    return std::string(r != nullptr ? r : "");  // a null would be a fault of the library
  }
}

// Left undefined, so an export whose type does not fit the specialization below fails to compile.
template <typename Pointer>
struct signature;
template <typename Result, typename... Args>
struct signature<Result(BUFKIT_CALL*)(Args...)> {
  // One letter per parameter, in order: (double, const char*) gives "nt", and no parameters give
  // an empty string.
  static std::string parameters() { return std::string{kind_letter<Args>()...}; }
  static constexpr char result() { return kind_letter<Result>(); }
  // The member is a template argument, so every export gets a function of its own while all of
  // them share one type and fit the same table field. args must hold at least as many values as
  // the export has parameters, since args[i] is not checked.
  template <Result (BUFKIT_CALL* export_table::*member)(Args...)>
  static value call(const export_table& table, const std::vector<value>& args) {
    return call_with<member>(table, args, std::index_sequence_for<Args...>{});
  }
  template <Result (BUFKIT_CALL* export_table::*member)(Args...), std::size_t... i>
  static value call_with(const export_table& table, const std::vector<value>& args,
                         std::index_sequence<i...>) {
    return result_of<Result>((table.*member)(argument<Args>(args[i])...));
  }
};

// "(double id, const char* text)" -> {"id", "text"}; "(void)" -> {}.
std::vector<std::string> argument_names(const std::string& declaration) {
  std::vector<std::string> names;
  // Starts past the opening parenthesis.
  std::size_t at = 1;
  while (at < declaration.size()) {
    std::size_t end = declaration.find_first_of(",)", at);
    if (end == std::string::npos) end = declaration.size();
    std::size_t last = end;
    while (last > at && declaration[last - 1] == ' ') --last;
    // The name is the last word before the comma or parenthesis. In "(double id, const char*
    // text)" the first comma is at 10, the walk back stops at 8 and yields "id", and the next
    // round starts at 11. Every parameter needs a name: "(double)" would yield "double".
    std::size_t first = last;
    while (first > at && (std::isalnum(static_cast<unsigned char>(declaration[first - 1])) ||
                          declaration[first - 1] == '_'))
      --first;
    const std::string name = declaration.substr(first, last - first);
    if (name != "void" && !name.empty()) names.push_back(name);
    at = end + 1;
  }
  return names;
}

// Built on the first call and kept until the program ends, in the order of the .inc file.
const std::vector<export_entry>& export_list() {
  static const std::vector<export_entry> table = {
#define BUFKIT_X(name, result_type, params, failures, lifetime, summary, ...) \
  {#name,                                                                     \
   signature<decltype(export_table::name)>::parameters(),                     \
   argument_names(#params),                                                   \
   signature<decltype(export_table::name)>::result(),                         \
   failures,                                                                  \
   #lifetime,                                                                 \
   summary,                                                                   \
   &signature<decltype(export_table::name)>::call<&export_table::name>},
#include "bufkit_exports.inc"
#undef BUFKIT_X
  };
  return table;
}

// BUFKIT_X expands to nothing here, so only the lifetime lines of the list leave entries. Tags are
// stringized as in export_list, which lets find_lifetime match them by text.
constexpr text_lifetime kTextLifetimes[] = {
#define BUFKIT_X(...)
#define BUFKIT_TEXT_LIFETIME(tag, points_into, valid_until, ...) {#tag, points_into, valid_until},
#include "bufkit_exports.inc"
#undef BUFKIT_TEXT_LIFETIME
#undef BUFKIT_X
};

}  // namespace

// An entry's position matters: the interrupt handler in main.cc finds the running export's name
// here by index.
std::span<const export_entry> exports() { return export_list(); }

const text_lifetime* find_lifetime(const std::string& tag) {
  for (const text_lifetime& lifetime : kTextLifetimes) {
    if (tag == lifetime.tag) return &lifetime;
  }
  return nullptr;
}

const export_entry* find_export(const std::string& name) {
  for (const export_entry& entry : export_list()) {
    if (name == entry.name) return &entry;
  }
  return nullptr;
}

namespace {

constexpr console_word kHelpers[] = {
    {"hexdump", "hexdump(id), hexdump(id, pos, len)", "show a buffer's bytes",
     "Shows the bytes of buffer id from pos on (len -1: to the end), with its position,\n"
     "length and error code; the byte at the position is marked with '>'. hexdump(id)\n"
     "shows at most the first 256 bytes; hexdump(id, 0, -1) shows all of them. Reads the\n"
     "content through buffer_tostring and changes nothing. Result: the number of bytes\n"
     "shown. Fails when id names no buffer in use."},
    {"md5_of", "md5_of(id), md5_of(\"text\")", "the MD5 of a buffer or a text",
     "The MD5 digest of a buffer's whole content or of a text, as 32 hex digits. Computed\n"
     "by the console itself, so a digest the library has in progress (md5_begin ...) is\n"
     "left as it was; a host calls md5_begin, a feed, md5_end and md5_result instead.\n"
     "Fails when id names no buffer in use."},
};

constexpr console_word kStatements[] = {
    {"print", "print expression, ...", "write values",
     "Writes the values separated by spaces: numbers as the console shows them, texts as\n"
     "their raw bytes."},
    {"run", "run \"script.bk\"", "run a script here",
     "Runs the statements of a script file here, with these variables and buffers. It\n"
     "stops at its first error; Ctrl-C stops it too."},
    {"help", "help, help NAME", "all, or one name",
     "Lists the statements, helpers and exports by name on one screen; help grammar shows\n"
     "the values and the keys at the prompt, help exports every export's arguments, and\n"
     "help NAME one export, helper or statement in full."},
    {"exit", "exit", "leave (or Ctrl-D)",
     "Leaves the console (so do quit, Ctrl-D, and Ctrl-C twice on an empty line)."},
    {"quit", "quit", "leave", "Leaves the console, as exit does."},
};

// The pointer refers to the array behind the span, so it outlives the span passed by value, but
// the array itself must be static.
const console_word* find_word(std::span<const console_word> words, const std::string& name) {
  const auto found = std::find_if(words.begin(), words.end(),
                                  [&](const console_word& w) { return name == w.name; });
  return found == words.end() ? nullptr : &*found;
}

constexpr console_word kHelpTopics[] = {
    {"grammar", "help grammar", "values, texts, what is not there, the keys", ""},
    {"exports", "help exports", "every export's arguments", ""},
};

}  // namespace

std::span<const console_word> helpers() { return kHelpers; }
std::span<const console_word> statement_words() { return kStatements; }
std::span<const console_word> help_topics() { return kHelpTopics; }
const console_word* find_helper(const std::string& name) { return find_word(kHelpers, name); }
const console_word* find_help_topic(const std::string& name) {
  return find_word(kHelpTopics, name);
}
const console_word* find_statement(const std::string& name) { return find_word(kStatements, name); }

// Names of helpers, exports and help topics are not reserved: "print" and "nan" are, "hexdump" is
// not.
bool is_reserved(const std::string& word) {
  return find_statement(word) != nullptr || word == "nan" || word == "inf";
}

// Reads the letters that kind_letter gives; any letter but 'n' counts as a text.
const char* kind_name(char letter) { return letter == 'n' ? "a number" : "a text"; }

}  // namespace bufkit_console
