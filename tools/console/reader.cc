/*
 * Turns one console line into a statement by recursive descent, with a single cursor that moves
 * through the line. The first word picks the statement's form, and the expressions, nested call
 * arguments included, are then read from the cursor. Names are looked up only to refuse an
 * assignment to them, so an unknown variable or callee passes through here. The first error throws
 * `failed` with its column, and no partial statement is returned.
 */
#include "console/reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>
#include <utility>

#include "console/decimal.h"
#include "console/format.h"
#include "console/names.h"

namespace bufkit_console {

namespace {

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
    return shown_safely(line.substr(column, length));
  }

  // What the console lacks, for a character that a user may expect to work after a value.
  std::string why(std::size_t column) {
    const char c = line[column];
    if (c == ';') return ": ';' separates nothing, put each statement on its own line";
    if (std::string_view("+-*/%<>=!&|^").find(c) != std::string_view::npos)
      return ": the console has no arithmetic or comparison";
    return "";
  }

  void skip_space() {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t' || line[at] == '\r')) ++at;
  }
  // Skips spaces even when it answers false, so a fail(at) right after it points at the first
  // unread character.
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
      if (at_end()) fail(at, "run takes the script's path: run \"script.bk\"");
      s.values.push_back(read_expression());
    } else if (word == "exit" || word == "quit") {
      s.shape = statement::form::exit;
    } else if (!word.empty() && take('=')) {
      // Statement words were tested first, so `print = 1` never gets here. For `x == 1` the first
      // '=' is already taken and the expression fails on the second.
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
      // Back to the start, since the word and the spaces after it may already be consumed:
      // `size(1)` must be read again as one expression.
      at = start;
      s.shape = statement::form::show;
      s.values.push_back(read_expression());
      // After a bare name the look for '(' has also skipped the spaces behind it: for `x  # note`
      // the cursor stands at 3 and end goes back to 1.
      std::size_t end = at;
      while (end > start && (line[end - 1] == ' ' || line[end - 1] == '\t')) --end;
      s.source = shown_safely(line.substr(start, end - start));
    }
    // Holds for every form: `help a b` fails at b, and `x + 2` fails at the '+' with the hint
    // about arithmetic.
    if (!at_end()) fail(at, "unexpected '" + shown_char(at) + "' after the statement" + why(at));
    return s;
  }

  expression read_expression() {
    skip_space();
    // A '#' is not the end here: `x = # note` fails on an unexpected character, while `x =` fails
    // for want of a value.
    if (at >= line.size()) fail(at, "expected a value");
    const char c = line[at];
    if (c == '"') return text_literal();
    if (c == '-' || c == '+' || c == '.' || (c >= '0' && c <= '9')) return number_literal();
    if (!name_char(c, true)) fail(at, "unexpected '" + shown_char(at) + "'");
    expression e;
    e.column = at;
    e.text = read_name();
    // The parenthesis is looked for before nan and inf, so `nan(1)` is read as a call; spaces may
    // stand before it.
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
    // Only a signed inf or nan can match here, as the unsigned words are read as names. The
    // character after the word is checked so that `-info` is not taken for -inf.
    for (const char* word : {"inf", "nan"}) {
      if (line.compare(at, 3, word) == 0 &&
          !name_char(at + 3 < line.size() ? line[at + 3] : ' ', false)) {
        at += 3;
        const double x = word[0] == 'i' ? HUGE_VAL : std::nan("");
        e.number = negative ? -x : x;
        return e;
      }
    }
    const decimal_reading number = read_decimal(std::string_view(line).substr(at));
    if (number.result == decimal_reading::outcome::no_number) fail(e.column, "expected a number");
    if (number.result == decimal_reading::outcome::out_of_range)
      fail(e.column, "number out of range");
    at += number.length;
    if (at < line.size() && name_char(line[at], false)) fail(e.column, "malformed number");
    // The sign is applied last, so `-0` gives negative zero.
    e.number = negative ? -number.value : number.value;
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
        // Bytes are copied as they stand, so a '#' or ';' inside the quotes is text.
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
          // The range is cut at the line's end, and both digits must be consumed: `\x4g` stops
          // after the 4 and fails.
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
          // The cursor is past the backslash and the character after it, so at - 2 is the
          // backslash.
          fail(at - 2, "unknown escape \\" + shown_char(at - 1));
      }
    }
  }
};

}  // namespace

statement read_statement(const std::string& line) { return reader{line}.read_statement(); }

}  // namespace bufkit_console
