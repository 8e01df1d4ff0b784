#include "console/console.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

namespace bufkit_console {

std::string format_number(double x) {
  if (std::isnan(x)) return "nan";
  if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, x).ptr;  // shortest round trip
  return std::string(text, end);
}

std::string format_text(const std::string& text) {
  std::string shown = "\"";
  for (const char character : text) {
    const auto c = static_cast<unsigned char>(character);
    switch (c) {
      case '\n':
        shown += "\\n";
        break;
      case '\t':
        shown += "\\t";
        break;
      case '\\':
        shown += "\\\\";
        break;
      case '"':
        shown += "\\\"";
        break;
      default:
        if (c < 0x20 || c >= 0x7f) {
          char escape[5];
          std::snprintf(escape, sizeof escape, "\\x%02x", c);
          shown += escape;
        } else {
          shown += static_cast<char>(c);
        }
    }
  }
  return shown + "\"";
}

std::string format_value(const value& v) {
  return std::holds_alternative<double>(v) ? format_number(std::get<double>(v))
                                           : format_text(std::get<std::string>(v));
}

namespace {

// Each export's argument kinds and a caller through a pointer of its exact type, all
// derived from the one export list.
struct export_entry {
  const char* name;
  std::string parameters;  // one letter per argument: n number, t text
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

const std::vector<export_entry>& exports() {
  static const std::vector<export_entry> table = {
#define BUFKIT_X(name, result, params, ...)                                \
  {#name, signature<decltype(bufkit_loader::library::name)>::parameters(), \
   &signature<decltype(bufkit_loader::library::name)>::call<&bufkit_loader::library::name>},
#include "bufkit_exports.inc"
#undef BUFKIT_X
  };
  return table;
}

const export_entry* find_export(const std::string& name) {
  for (const export_entry& entry : exports()) {
    if (name == entry.name) return &entry;
  }
  return nullptr;
}

struct failed {
  std::size_t column;
  std::string message;
};

const char* kind_name(char letter) { return letter == 'n' ? "a number" : "a text"; }

}  // namespace

// A recursive-descent reader of one line, evaluating as it reads: a call runs as soon as
// its arguments are known, just as a host script would run it.
struct parser {
  session& s;
  const std::string& line;
  std::size_t at = 0;

  [[noreturn]] void fail(std::size_t column, std::string message) {
    throw failed{column, std::move(message)};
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

  void statement() {
    if (at_end()) return;
    const std::size_t start = at;
    const std::string word = read_name();
    if (word == "print") {
      std::string shown;
      if (!at_end()) {
        do {
          if (!shown.empty()) shown += ' ';
          shown += format_value(expression());
        } while (take(','));
      }
      s.out_ << shown << "\n";
    } else if (!word.empty() && take('=')) {
      if (find_export(word) != nullptr) {
        fail(start, "cannot assign to '" + word + "', the name of an export");
      }
      value v = expression();
      s.out_ << word << " = " << format_value(v) << "\n";
      s.variables_[word] = std::move(v);
    } else {
      at = start;
      const std::string text = line.substr(start, line.find('#', start) - start);
      const value v = expression();
      std::string shown = text;
      while (!shown.empty() && (shown.back() == ' ' || shown.back() == '\t')) shown.pop_back();
      s.out_ << shown << " -> " << format_value(v) << "\n";
    }
    if (!at_end()) fail(at, "unexpected '" + line.substr(at, 1) + "' after the statement");
  }

  value expression() {
    skip_space();
    if (at >= line.size()) fail(at, "expected a value");
    const char c = line[at];
    if (c == '"') return text_literal();
    if (c == '-' || c == '+' || c == '.' || (c >= '0' && c <= '9')) return number_literal();
    if (!name_char(c, true)) fail(at, std::string("unexpected '") + c + "'");
    const std::size_t start = at;
    const std::string name = read_name();
    if (take('(')) return call(name, start);
    if (name == "nan") return std::nan("");
    if (name == "inf") return HUGE_VAL;
    const auto found = s.variables_.find(name);
    if (found == s.variables_.end()) fail(start, "undefined variable '" + name + "'");
    return found->second;
  }

  value number_literal() {
    const std::size_t start = at;
    bool negative = false;
    if (line[at] == '-' || line[at] == '+') negative = line[at++] == '-';
    if (line.compare(at, 3, "inf") == 0 &&
        !name_char(at + 3 < line.size() ? line[at + 3] : ' ', false)) {
      at += 3;
      return negative ? -HUGE_VAL : HUGE_VAL;
    }
    if (line.compare(at, 3, "nan") == 0 &&
        !name_char(at + 3 < line.size() ? line[at + 3] : ' ', false)) {
      at += 3;
      return std::nan("");
    }
    double x = 0;
    const auto [end, error] = std::from_chars(line.data() + at, line.data() + line.size(), x);
    if (error == std::errc::invalid_argument) fail(start, "expected a number");
    if (error == std::errc::result_out_of_range) fail(start, "number out of range");
    at = static_cast<std::size_t>(end - line.data());
    if (at < line.size() && name_char(line[at], false)) fail(start, "malformed number");
    return negative ? -x : x;
  }

  value text_literal() {
    const std::size_t start = at++;
    std::string text;
    while (true) {
      if (at >= line.size()) fail(start, "unterminated text");
      const char c = line[at++];
      if (c == '"') return text;
      if (c != '\\') {
        text += c;
        continue;
      }
      if (at >= line.size()) fail(start, "unterminated text");
      const char e = line[at++];
      switch (e) {
        case 'n':
          text += '\n';
          break;
        case 't':
          text += '\t';
          break;
        case '\\':
          text += '\\';
          break;
        case '"':
          text += '"';
          break;
        case 'x': {
          unsigned byte = 0;
          const auto [end, error] = std::from_chars(
              line.data() + at, line.data() + std::min(at + 2, line.size()), byte, 16);
          if (error != std::errc() || end != line.data() + at + 2) {
            fail(at - 2, "\\x needs two hex digits");
          }
          if (byte == 0) fail(at - 2, "a text cannot hold a zero byte");
          text += static_cast<char>(byte);
          at += 2;
          break;
        }
        default:
          fail(at - 2, std::string("unknown escape \\") + e);
      }
    }
  }

  value call(const std::string& name, std::size_t start) {
    std::vector<value> args;
    std::vector<std::size_t> columns;
    if (!take(')')) {
      do {
        skip_space();
        columns.push_back(at);
        args.push_back(expression());
      } while (take(','));
      if (!take(')')) fail(at, "expected ',' or ')'");
    }
    if (name == "hexdump") return hexdump(args, columns, start);
    if (name == "md5_of") return md5_of(args, start);
    const export_entry* entry = find_export(name);
    if (entry == nullptr) fail(start, "unknown export '" + name + "'");
    if (args.size() != entry->parameters.size()) {
      fail(start, name + " takes " + std::to_string(entry->parameters.size()) +
                      " argument(s), given " + std::to_string(args.size()));
    }
    for (std::size_t i = 0; i < args.size(); ++i) {
      const bool is_number = std::holds_alternative<double>(args[i]);
      if (is_number != (entry->parameters[i] == 'n')) {
        fail(columns[i], "argument " + std::to_string(i + 1) + " of " + name + " must be " +
                             kind_name(entry->parameters[i]));
      }
    }
    return entry->call(s.lib_, args);
  }

  // hexdump(id): the content with position, length and error code, read without changing
  // anything: the text from buffer_tostring spans the whole content.
  value hexdump(const std::vector<value>& args, const std::vector<std::size_t>& columns,
                std::size_t start) {
    if (args.size() != 1)
      fail(start, "hexdump takes 1 argument, given " + std::to_string(args.size()));
    if (!std::holds_alternative<double>(args[0]))
      fail(columns[0], "argument 1 of hexdump must be a number");
    const double id = std::get<double>(args[0]);
    if (s.lib_.buffer_exists(id) != 1) fail(columns[0], "no buffer " + format_number(id));
    const auto length = static_cast<std::size_t>(s.lib_.buffer_getlength(id));
    const auto* bytes = reinterpret_cast<const unsigned char*>(s.lib_.buffer_tostring(id));
    s.out_ << "buffer " << format_number(id) << ": position "
           << format_number(s.lib_.buffer_getpos(id)) << ", length " << length << ", error "
           << format_number(s.lib_.buffer_geterror(id)) << "\n";
    for (std::size_t row = 0; row < length; row += 16) {
      char line_text[96];
      int used = std::snprintf(line_text, sizeof line_text, "  %08zx ", row);
      std::string shown;
      for (std::size_t i = row; i < row + 16; ++i) {
        if (i < length) {
          used += std::snprintf(line_text + used, sizeof line_text - static_cast<std::size_t>(used),
                                " %02x", bytes[i]);
          shown += bytes[i] >= 0x20 && bytes[i] < 0x7f ? static_cast<char>(bytes[i]) : '.';
        } else {
          used += std::snprintf(line_text + used, sizeof line_text - static_cast<std::size_t>(used),
                                "   ");
        }
      }
      s.out_ << line_text << "  |" << shown << "|\n";
    }
    return static_cast<double>(length);
  }

  // md5_of(id) or md5_of("text"): a whole digest in one step, through the MD5 exports.
  value md5_of(const std::vector<value>& args, std::size_t start) {
    if (args.size() != 1)
      fail(start, "md5_of takes 1 argument, given " + std::to_string(args.size()));
    s.lib_.md5_begin();
    if (std::holds_alternative<double>(args[0])) {
      if (s.lib_.md5_readbuffer(std::get<double>(args[0])) != 1) {
        fail(start, "no buffer " + format_number(std::get<double>(args[0])));
      }
    } else {
      s.lib_.md5_readstring(std::get<std::string>(args[0]).c_str());
    }
    s.lib_.md5_end();
    return std::string(s.lib_.md5_result());
  }
};

bool session::run_line(const std::string& line, int line_number, problem& failure) {
  try {
    parser{*this, line}.statement();
    return true;
  } catch (const failed& f) {
    failure = {line_number, static_cast<int>(f.column) + 1, f.message};
    return false;
  }
}

bool session::run_script(const std::string& script, problem& failure) {
  std::size_t start = 0;
  int line_number = 1;
  while (start <= script.size()) {
    std::size_t end = script.find('\n', start);
    if (end == std::string::npos) end = script.size();
    if (!run_line(script.substr(start, end - start), line_number, failure)) return false;
    start = end + 1;
    ++line_number;
  }
  return true;
}

std::string help_text() {
  std::string text =
      "usage: bufkit-console [--lib PATH] [SCRIPT | -e 'STATEMENTS']\n"
      "\n"
      "Loads the bufkit library (by default the one beside this program) and runs\n"
      "statements that call its exports as a host script does. With no script and a\n"
      "terminal on standard input, it prompts for statements.\n"
      "\n"
      "Statements, one per line (-e takes lines too, and may be given several times):\n"
      "  export(arg, ...)        call an export and show its result\n"
      "  name = expression       keep a value in a variable\n"
      "  print expression, ...   show values\n"
      "  # comment\n"
      "Values: numbers (258, -2.5, 1e12, nan, inf, -inf), texts in double quotes with\n"
      "\\n \\t \\\\ \\\" and \\xHH escapes, variables, and calls.\n"
      "Helpers that only inspect: hexdump(id) shows a buffer's bytes, position, length\n"
      "and error code; md5_of(id) and md5_of(\"text\") give a digest in one step.\n"
      "A script stops at its first error with exit status 1.\n"
      "\n"
      "Exports (n number, t text):\n";
  for (const export_entry& entry : exports()) {
    std::string arguments;
    for (char kind : entry.parameters) {
      if (!arguments.empty()) arguments += ", ";
      arguments += kind;
    }
    text += "  " + std::string(entry.name) + "(" + arguments + ")\n";
  }
  return text;
}

}  // namespace bufkit_console
