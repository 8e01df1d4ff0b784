#include "console/console.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <utility>

#include "records/md5_context.h"

namespace bufkit_console {

namespace {

// The length of the valid UTF-8 sequence that starts at `p` (at most `n` bytes), or 0 when
// none does: overlong forms, surrogates and code points above U+10FFFF are invalid.
std::size_t utf8_sequence(const unsigned char* p, std::size_t n) {
  if (p[0] < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xbf;  // the range of the second byte
  if (p[0] >= 0xc2 && p[0] <= 0xdf) {
    length = 2;
  } else if (p[0] >= 0xe0 && p[0] <= 0xef) {
    length = 3;
    if (p[0] == 0xe0) low = 0xa0;
    if (p[0] == 0xed) high = 0x9f;
  } else if (p[0] >= 0xf0 && p[0] <= 0xf4) {
    length = 4;
    if (p[0] == 0xf0) low = 0x90;
    if (p[0] == 0xf4) high = 0x8f;
  } else {
    return 0;
  }
  if (n < length || p[1] < low || p[1] > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if ((p[i] & 0xc0) != 0x80) return 0;
  }
  return length;
}

void append_escape(std::string& shown, unsigned char c) {
  char escape[5];
  std::snprintf(escape, sizeof escape, "\\x%02x", c);
  shown += escape;
}

// Text as a terminal may safely show it: valid UTF-8 as it is, every control byte and
// every byte of an invalid sequence as \xHH (\n and \t as themselves, escaped). With
// `quoting`, backslashes and double quotes are escaped too, so the result reads back as a
// text literal.
std::string escaped(const std::string& text, bool quoting) {
  std::string shown;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = bytes[i];
    const std::size_t length = utf8_sequence(bytes + i, text.size() - i);
    if (c == '\n') {
      shown += "\\n";
    } else if (c == '\t') {
      shown += "\\t";
    } else if (quoting && (c == '\\' || c == '"')) {
      shown += '\\';
      shown += static_cast<char>(c);
    } else if (length == 0 || c < 0x20 || c == 0x7f || (c == 0xc2 && bytes[i + 1] < 0xa0)) {
      // The last test finds the C1 controls U+0080..U+009F, encoded C2 80..C2 9F.
      const std::size_t count = length == 0 ? 1 : length;
      for (std::size_t k = 0; k < count; ++k) append_escape(shown, bytes[i + k]);
      i += count;
      continue;
    } else {
      shown.append(text, i, length);
      i += length;
      continue;
    }
    ++i;
  }
  return shown;
}

}  // namespace

std::string format_number(double x) {
  if (std::isnan(x)) return "nan";
  if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, x).ptr;  // shortest round trip
  return std::string(text, end);
}

std::string format_text(const std::string& text) {
  std::string shown = "\"";
  shown += escaped(text, true);
  shown += '"';
  return shown;
}

std::string format_value(const value& v) {
  return std::holds_alternative<double>(v) ? format_number(std::get<double>(v))
                                           : format_text(std::get<std::string>(v));
}

namespace {

// Each export as the one export list gives it: its argument names and kinds, its result
// kind, its failures, the kind of text it returns, and a caller through a pointer of its
// exact type.
struct export_entry {
  const char* name;
  std::string parameters;  // one letter per argument: n number, t text
  std::vector<std::string> argument_names;
  char result;  // n or t
  const char* failures;
  const char* lifetime;  // a tag of the list: none, or the kind of text returned
  value (*call)(const bufkit_loader::library&, const std::vector<value>&);
};

template <typename T>
constexpr char kind_letter() {
  return std::is_same_v<T, double> ? 'n' : 't';
}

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
    return std::string(r != nullptr ? r : "");  // a null would be a fault of the library
  }
}

template <typename Pointer>
struct signature;
template <typename Result, typename... Args>
struct signature<Result(BUFKIT_CALL*)(Args...)> {
  static std::string parameters() { return std::string{kind_letter<Args>()...}; }
  static constexpr char result() { return kind_letter<Result>(); }
  template <Result (BUFKIT_CALL* bufkit_loader::library::*member)(Args...)>
  static value call(const bufkit_loader::library& lib, const std::vector<value>& args) {
    return call_with<member>(lib, args, std::index_sequence_for<Args...>{});
  }
  template <Result (BUFKIT_CALL* bufkit_loader::library::*member)(Args...), std::size_t... i>
  static value call_with(const bufkit_loader::library& lib, const std::vector<value>& args,
                         std::index_sequence<i...>) {
    return result_of<Result>((lib.*member)(argument<Args>(args[i])...));
  }
};

// "(double id, const char* text)" -> {"id", "text"}; "(void)" -> {}.
std::vector<std::string> argument_names(const std::string& declaration) {
  std::vector<std::string> names;
  std::size_t at = 1;
  while (at < declaration.size()) {
    std::size_t end = declaration.find_first_of(",)", at);
    if (end == std::string::npos) end = declaration.size();
    std::size_t last = end;
    while (last > at && declaration[last - 1] == ' ') --last;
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

const std::vector<export_entry>& exports() {
  static const std::vector<export_entry> table = {
#define BUFKIT_X(name, result_type, params, failures, lifetime, ...) \
  {#name,                                                            \
   signature<decltype(bufkit_loader::library::name)>::parameters(),  \
   argument_names(#params),                                          \
   signature<decltype(bufkit_loader::library::name)>::result(),      \
   failures,                                                         \
   #lifetime,                                                        \
   &signature<decltype(bufkit_loader::library::name)>::call<&bufkit_loader::library::name>},
#include "bufkit_exports.inc"
#undef BUFKIT_X
  };
  return table;
}

struct text_lifetime {
  const char* tag;
  const char* points_into;
  const char* valid_until;
};

constexpr text_lifetime kTextLifetimes[] = {
#define BUFKIT_X(...)
#define BUFKIT_TEXT_LIFETIME(tag, points_into, valid_until, ...) {#tag, points_into, valid_until},
#include "bufkit_exports.inc"
#undef BUFKIT_TEXT_LIFETIME
#undef BUFKIT_X
};

const text_lifetime* find_lifetime(const std::string& tag) {
  for (const text_lifetime& lifetime : kTextLifetimes) {
    if (tag == lifetime.tag) return &lifetime;
  }
  return nullptr;
}

const export_entry* find_export(const std::string& name) {
  for (const export_entry& entry : exports()) {
    if (name == entry.name) return &entry;
  }
  return nullptr;
}

// The console's own names: helpers, called like exports, and statement words.
struct console_word {
  const char* name;
  const char* usage;
  const char* summary;  // for the list of statements
  const char* detail;
};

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
     "left as it was. Fails when id names no buffer in use."},
};

constexpr console_word kStatements[] = {
    {"print", "print expression, ...", "write values, texts as their raw bytes",
     "Writes the values separated by spaces: numbers as the console shows them, texts as\n"
     "their raw bytes."},
    {"run", "run \"script.bk\"", "run a script's statements here",
     "Runs the statements of a script file here, with these variables and buffers. It\n"
     "stops at its first error; Ctrl-C stops it too."},
    {"help", "help, help NAME", "list everything, or show one name in full",
     "Lists the statements, helpers and exports, or shows one of them in full."},
    {"exit", "exit", "leave (so do Ctrl-D, and Ctrl-C twice)",
     "Leaves the console (so do quit, Ctrl-D, and Ctrl-C twice on an empty line)."},
    {"quit", "quit", "leave", "Leaves the console, as exit does."},
};

const console_word* find_word(const console_word* begin, const console_word* end,
                              const std::string& name) {
  const console_word* found =
      std::find_if(begin, end, [&](const console_word& word) { return name == word.name; });
  return found == end ? nullptr : found;
}
const console_word* find_helper(const std::string& name) {
  return find_word(std::begin(kHelpers), std::end(kHelpers), name);
}
const console_word* find_statement(const std::string& name) {
  return find_word(std::begin(kStatements), std::end(kStatements), name);
}

const char* kind_name(char letter) { return letter == 'n' ? "a number" : "a text"; }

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
  for (const console_word& word : kStatements) {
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
  for (const console_word& helper : kHelpers) {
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

struct failed {
  std::size_t column;
  std::string message;
};

// A problem raised inside a script that a run statement started.
struct nested_failure {
  problem inner;
};

// One statement, read whole before anything runs.
struct expression {
  enum class form { number, text, variable, call } shape = form::number;
  double number = 0;
  std::string text;  // a text literal, or the name of a variable or callee
  std::vector<expression> arguments;
  std::size_t column = 0;
};

struct statement {
  enum class form { empty, show, assign, print, help, run, exit } shape = form::empty;
  std::string name;  // the variable assigned, or the help topic
  std::vector<expression> values;
  std::string source;  // the statement as typed, shown before "->"
};

bool is_reserved(const std::string& word) {
  return find_statement(word) != nullptr || word == "nan" || word == "inf";
}

// A recursive-descent reader of one line into a statement; it calls nothing.
struct reader {
  const std::string& line;
  std::size_t at = 0;

  [[noreturn]] void fail(std::size_t column, std::string message) {
    throw failed{column, std::move(message)};
  }
  // The character at `column`, shown safely inside a message.
  std::string shown_char(std::size_t column) {
    const std::size_t length = std::max<std::size_t>(
        1, utf8_sequence(reinterpret_cast<const unsigned char*>(line.data()) + column,
                         line.size() - column));
    return escaped(line.substr(column, length), false);
  }

  void skip_space() {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t' || line[at] == '\r')) ++at;
  }
  bool at_end() {
    skip_space();
    return at >= line.size() || line[at] == '#';
  }
  bool take(char c) {
    skip_space();
    if (at < line.size() && line[at] == c) {
      ++at;
      return true;
    }
    return false;
  }
  static bool name_char(char c, bool first) {
    return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           (!first && c >= '0' && c <= '9');
  }
  std::string read_name() {
    const std::size_t start = at;
    while (at < line.size() && name_char(line[at], at == start)) ++at;
    return line.substr(start, at - start);
  }

  statement read_statement() {
    statement s;
    if (at_end()) return s;
    const std::size_t start = at;
    const std::string word = read_name();
    if (word == "print") {
      s.shape = statement::form::print;
      if (!at_end()) {
        do {
          s.values.push_back(read_expression());
        } while (take(','));
      }
    } else if (word == "help") {
      s.shape = statement::form::help;
      skip_space();
      s.name = read_name();
    } else if (word == "run") {
      s.shape = statement::form::run;
      s.values.push_back(read_expression());
    } else if (word == "exit" || word == "quit") {
      s.shape = statement::form::exit;
    } else if (!word.empty() && take('=')) {
      if (find_export(word) != nullptr) {
        fail(start, "cannot assign to '" + word + "', the name of an export");
      }
      if (find_helper(word) != nullptr || is_reserved(word)) {
        fail(start, "cannot assign to '" + word + "', a name of the console");
      }
      s.shape = statement::form::assign;
      s.name = word;
      s.values.push_back(read_expression());
    } else {
      at = start;
      s.shape = statement::form::show;
      s.values.push_back(read_expression());
      std::size_t end = at;
      while (end > start && (line[end - 1] == ' ' || line[end - 1] == '\t')) --end;
      s.source = escaped(line.substr(start, end - start), false);
    }
    if (!at_end()) fail(at, "unexpected '" + shown_char(at) + "' after the statement");
    return s;
  }

  expression read_expression() {
    skip_space();
    if (at >= line.size()) fail(at, "expected a value");
    const char c = line[at];
    if (c == '"') return text_literal();
    if (c == '-' || c == '+' || c == '.' || (c >= '0' && c <= '9')) return number_literal();
    if (!name_char(c, true)) fail(at, "unexpected '" + shown_char(at) + "'");
    expression e;
    e.column = at;
    e.text = read_name();
    if (take('(')) {
      e.shape = expression::form::call;
      if (!take(')')) {
        do {
          e.arguments.push_back(read_expression());
        } while (take(','));
        if (!take(')')) fail(at, "expected ',' or ')'");
      }
    } else if (e.text == "nan" || e.text == "inf") {
      e.shape = expression::form::number;
      e.number = e.text == "nan" ? std::nan("") : HUGE_VAL;
    } else {
      e.shape = expression::form::variable;
    }
    return e;
  }

  expression number_literal() {
    expression e;
    e.shape = expression::form::number;
    e.column = at;
    bool negative = false;
    if (line[at] == '-' || line[at] == '+') negative = line[at++] == '-';
    for (const char* word : {"inf", "nan"}) {
      if (line.compare(at, 3, word) == 0 &&
          !name_char(at + 3 < line.size() ? line[at + 3] : ' ', false)) {
        at += 3;
        const double x = word[0] == 'i' ? HUGE_VAL : std::nan("");
        e.number = negative ? -x : x;
        return e;
      }
    }
    double x = 0;
    const auto [end, error] = std::from_chars(line.data() + at, line.data() + line.size(), x);
    if (error == std::errc::invalid_argument) fail(e.column, "expected a number");
    if (error == std::errc::result_out_of_range) fail(e.column, "number out of range");
    at = static_cast<std::size_t>(end - line.data());
    if (at < line.size() && name_char(line[at], false)) fail(e.column, "malformed number");
    e.number = negative ? -x : x;
    return e;
  }

  expression text_literal() {
    expression e;
    e.shape = expression::form::text;
    e.column = at++;
    while (true) {
      if (at >= line.size()) fail(e.column, "unterminated text");
      const char c = line[at++];
      if (c == '"') return e;
      if (c != '\\') {
        e.text += c;
        continue;
      }
      if (at >= line.size()) fail(e.column, "unterminated text");
      const char escape = line[at++];
      switch (escape) {
        case 'n':
          e.text += '\n';
          break;
        case 't':
          e.text += '\t';
          break;
        case '\\':
          e.text += '\\';
          break;
        case '"':
          e.text += '"';
          break;
        case 'x': {
          unsigned byte = 0;
          const auto [end, error] = std::from_chars(
              line.data() + at, line.data() + std::min(at + 2, line.size()), byte, 16);
          if (error != std::errc() || end != line.data() + at + 2) {
            fail(at - 2, "\\x needs two hex digits");
          }
          if (byte == 0) fail(at - 2, "a text cannot hold a zero byte");
          e.text += static_cast<char>(byte);
          at += 2;
          break;
        }
        default:
          fail(at - 2, "unknown escape \\" + shown_char(at - 1));
      }
    }
  }
};

}  // namespace

// Checks a statement against the exports, the helpers and the variables as they are now,
// before anything is called: every name is known, and every call has as many arguments
// as it takes, each of the kind it takes.
struct checker {
  const session& s;

  [[noreturn]] static void fail(std::size_t column, std::string message) {
    throw failed{column, std::move(message)};
  }

  // The kind of value the expression gives: 'n' or 't'.
  char kind_of(const expression& e) const {
    switch (e.shape) {
      case expression::form::number:
        return 'n';
      case expression::form::text:
        return 't';
      case expression::form::variable: {
        const auto found = s.variables_.find(e.text);
        if (found == s.variables_.end()) fail(e.column, "undefined variable '" + e.text + "'");
        return std::holds_alternative<double>(found->second) ? 'n' : 't';
      }
      case expression::form::call:
        break;
    }
    std::string kinds;
    for (const expression& a : e.arguments) kinds += kind_of(a);
    if (e.text == "hexdump") {
      if (kinds.size() != 1 && kinds.size() != 3)
        fail(e.column, "hexdump takes 1 or 3 arguments, given " + std::to_string(kinds.size()));
      expect_numbers(e, kinds);
      return 'n';
    }
    if (e.text == "md5_of") {
      if (kinds.size() != 1)
        fail(e.column, "md5_of takes 1 argument, given " + std::to_string(kinds.size()));
      return 't';
    }
    const export_entry* entry = find_export(e.text);
    if (entry == nullptr) fail(e.column, "unknown export '" + e.text + "'");
    if (kinds.size() != entry->parameters.size()) {
      fail(e.column, e.text + " takes " + std::to_string(entry->parameters.size()) +
                         " argument(s), given " + std::to_string(kinds.size()));
    }
    for (std::size_t i = 0; i < kinds.size(); ++i) {
      if (kinds[i] != entry->parameters[i]) {
        fail(e.arguments[i].column, "argument " + std::to_string(i + 1) + " of " + e.text +
                                        " must be " + kind_name(entry->parameters[i]));
      }
    }
    return entry->result;
  }

  static void expect_numbers(const expression& e, const std::string& kinds) {
    for (std::size_t i = 0; i < kinds.size(); ++i) {
      if (kinds[i] != 'n') {
        fail(e.arguments[i].column,
             "argument " + std::to_string(i + 1) + " of " + e.text + " must be a number");
      }
    }
  }

  void check(const statement& st) const {
    for (const expression& e : st.values) {
      const char kind = kind_of(e);
      if (st.shape == statement::form::run && kind != 't')
        fail(e.column, "run takes the script's path as a text");
    }
    if (st.shape == statement::form::help && !st.name.empty() && find_export(st.name) == nullptr &&
        find_helper(st.name) == nullptr && find_statement(st.name) == nullptr) {
      fail(0, "no export, helper or statement is named '" + st.name + "'");
    }
  }
};

// Runs a checked statement.
struct evaluator {
  session& s;
  int depth;  // of run statements around this one

  [[noreturn]] static void fail(std::size_t column, std::string message) {
    throw failed{column, std::move(message)};
  }

  value evaluate(const expression& e) {
    switch (e.shape) {
      case expression::form::number:
        return e.number;
      case expression::form::text:
        return e.text;
      case expression::form::variable:
        return s.variables_.at(e.text);
      case expression::form::call:
        break;
    }
    std::vector<value> args;
    for (const expression& a : e.arguments) args.push_back(evaluate(a));
    if (e.text == "hexdump") return hexdump(e, args);
    if (e.text == "md5_of") return md5_of(e, args[0]);
    return find_export(e.text)->call(s.lib_, args);
  }

  // The whole content of buffer `id`: buffer_tostring points at its first byte, and the
  // content, zero bytes included, runs on for its length.
  std::string_view content(const expression& at, double id) {
    if (s.lib_.buffer_exists(id) != 1) fail(at.column, "no buffer " + format_number(id));
    const auto length = static_cast<std::size_t>(s.lib_.buffer_getlength(id));
    return {s.lib_.buffer_tostring(id), length};
  }

  value hexdump(const expression& e, const std::vector<value>& args) {
    constexpr std::size_t kRow = 16, kShownUnasked = 16 * kRow;
    const double id = std::get<double>(args[0]);
    const std::string_view bytes = content(e.arguments[0], id);
    const double position = s.lib_.buffer_getpos(id);
    std::size_t from = 0, count = std::min(bytes.size(), kShownUnasked);
    if (args.size() == 3) {
      const double pos = std::get<double>(args[1]), len = std::get<double>(args[2]);
      from = pos >= static_cast<double>(bytes.size()) ? bytes.size()
             : pos > 0                                ? static_cast<std::size_t>(pos)
                                                      : 0;
      const std::size_t rest = bytes.size() - from;
      count = len < 0 || len >= static_cast<double>(rest) ? rest
              : len > 0                                   ? static_cast<std::size_t>(len)
                                                          : 0;
    }
    const auto at = static_cast<std::size_t>(position);
    s.out_ << "buffer " << format_number(id) << ": position " << format_number(position)
           << (at == bytes.size() ? " (at the end)" : "") << ", length " << bytes.size()
           << ", error " << format_number(s.lib_.buffer_geterror(id)) << "\n";
    for (std::size_t row = from; row < from + count; row += kRow) {
      char offset[24];
      std::snprintf(offset, sizeof offset, "  %08zx ", row);
      std::string shown = offset, characters;
      for (std::size_t i = row; i < row + kRow; ++i) {
        shown += i == at ? '>' : ' ';  // marks the byte at the position, or the end
        if (i < from + count) {
          char hex[3];
          const auto c = static_cast<unsigned char>(bytes[i]);
          std::snprintf(hex, sizeof hex, "%02x", c);
          shown += hex;
          characters += c >= 0x20 && c < 0x7f ? static_cast<char>(c) : '.';
        } else {
          shown += "  ";
        }
      }
      s.out_ << shown << "  |" << characters << "|\n";
    }
    const std::size_t after = bytes.size() - from - count;
    if (args.size() == 1 && after > 0) {
      s.out_ << "  ... " << after << " more bytes: hexdump(" << format_number(id) << ", " << count
             << ", -1) shows them\n";
    }
    return static_cast<double>(count);
  }

  value md5_of(const expression& e, const value& of) {
    const std::string_view bytes = std::holds_alternative<double>(of)
                                       ? content(e.arguments[0], std::get<double>(of))
                                       : std::string_view(std::get<std::string>(of));
    bufkit::md5_context context{};
    bufkit::md5_reset(context);
    bufkit::md5_update(context, bytes.data(), bytes.size());
    bufkit::md5_finish(context);
    std::uint8_t digest[16];
    bufkit::md5_digest(context, digest);
    std::string text;
    for (const std::uint8_t byte : digest) {
      char hex[3];
      std::snprintf(hex, sizeof hex, "%02x", byte);
      text += hex;
    }
    return text;
  }

  void run_file(const expression& e, const std::string& path) {
    if (depth >= 16) fail(e.column, "run statements nest more than 16 deep");
    std::ifstream in(path, std::ios::binary);
    if (!in) fail(e.column, "cannot open " + escaped(path, false));
    std::ostringstream text;
    text << in.rdbuf();
    problem inner;
    if (!s.run_script(text.str(), inner, depth + 1)) {
      if (inner.source.empty()) inner.source = escaped(path, false);
      throw nested_failure{inner};
    }
  }

  void run(const statement& st) {
    switch (st.shape) {
      case statement::form::empty:
        return;
      case statement::form::show: {
        const value v = evaluate(st.values[0]);
        s.out_ << st.source << " -> " << format_value(v) << "\n";
        return;
      }
      case statement::form::assign: {
        value v = evaluate(st.values[0]);
        s.out_ << st.name << " = " << format_value(v) << "\n";
        s.variables_[st.name] = std::move(v);
        return;
      }
      case statement::form::print: {
        std::string shown;
        for (std::size_t i = 0; i < st.values.size(); ++i) {
          const value v = evaluate(st.values[i]);
          if (i > 0) shown += ' ';
          shown += std::holds_alternative<double>(v) ? format_number(std::get<double>(v))
                                                     : std::get<std::string>(v);
        }
        s.out_ << shown << "\n";
        return;
      }
      case statement::form::help:
        s.out_ << help_topic(st.name);
        return;
      case statement::form::run:
        run_file(st.values[0], std::get<std::string>(evaluate(st.values[0])));
        return;
      case statement::form::exit:
        s.finished_ = true;
        return;
    }
  }

  static std::string help_topic(const std::string& name) {
    if (name.empty()) return grammar_text() + exports_text();
    if (const export_entry* entry = find_export(name)) return export_help(*entry);
    const console_word* word = find_helper(name);
    if (word == nullptr) word = find_statement(name);
    return std::string(word->usage) + "\n" + word->detail + "\n";
  }
};

bool session::run_line(const std::string& line, int line_number, problem& failure) {
  return run_line(line, line_number, failure, 0);
}

bool session::run_line(const std::string& line, int line_number, problem& failure, int depth) {
  try {
    const statement st = reader{line}.read_statement();
    checker{*this}.check(st);
    evaluator{*this, depth}.run(st);
    return true;
  } catch (const failed& f) {
    failure = {line_number, static_cast<int>(f.column) + 1, f.message, {}};
    return false;
  } catch (const nested_failure& f) {
    failure = f.inner;
    return false;
  }
}

bool session::run_script(const std::string& script, problem& failure) {
  return run_script(script, failure, 0);
}

bool session::run_script(const std::string& script, problem& failure, int depth) {
  std::size_t start = 0;
  int line_number = 1;
  while (start <= script.size() && !finished_) {
    if (interrupt_ != nullptr && *interrupt_ != 0) {
      failure = {line_number, 1, "interrupted", {}};
      return false;
    }
    std::size_t end = script.find('\n', start);
    if (end == std::string::npos) end = script.size();
    if (!run_line(script.substr(start, end - start), line_number, failure, depth)) return false;
    start = end + 1;
    ++line_number;
  }
  return true;
}

std::vector<std::string> session::completions(const std::string& prefix) const {
  std::vector<std::string> found;
  const auto offer = [&](const std::string& name, bool callable) {
    if (name.compare(0, prefix.size(), prefix) == 0) found.push_back(name + (callable ? "(" : ""));
  };
  for (const export_entry& entry : exports()) offer(entry.name, true);
  for (const console_word& helper : kHelpers) offer(helper.name, true);
  for (const console_word& word : kStatements) offer(word.name, false);
  for (const auto& [name, v] : variables_) offer(name, false);
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  return found;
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
