/*
 * Evaluates a checked statement, calling exports through the session's table and writing what it
 * shows to the session's output. Nested calls run innermost first; after each export the borrows
 * it ended are collected in notes, which follow the statement's output. The last export and its
 * arguments are kept so that an assignment can tell whether its text was lent. A run statement
 * goes back into the session with a greater depth, and failures leave as exceptions that run_line
 * catches.
 */
#include "console/evaluator.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <utility>

#include "console/borrows.h"
#include "console/format.h"
#include "console/help.h"
#include "console/names.h"
#include "records/md5_context.h"

namespace bufkit_console {

// Runs a checked statement.
struct evaluator {
  session& s;
  int depth;                                  // of run statements around this one
  const export_entry* last_export = nullptr;  // the export called last, with its arguments
  std::vector<value> last_arguments{};
  std::string notes{};  // shown after the statement's own output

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
    // The helpers return before the bookkeeping below, so they neither count as the last export
    // nor end a borrow.
    if (e.text == "hexdump") return hexdump(e, args);
    if (e.text == "md5_of") return md5_of(e, args[0]);
    const export_entry* entry = find_export(e.text);
    // Counting from 1 leaves 0 to mean that no export is running; the entry lies in the export
    // list, so the subtraction gives its index.
    if (s.calling_ != nullptr)
      *s.calling_ = static_cast<std::sig_atomic_t>(entry - exports().data() + 1);
    value result = entry->call(s.exports_, args);
    if (s.calling_ != nullptr) *s.calling_ = 0;
    notes += s.borrows_.after_call(*entry, args, s.exports_);
    last_export = entry;
    last_arguments = std::move(args);
    return result;
  }

  // The whole content of buffer `id`: buffer_tostring points at its first byte, and the
  // content, zero bytes included, runs on for its length.
  std::string_view content(const expression& at, double id) {
    if (s.exports_.buffer_exists(id) != 1) fail(at.column, "no buffer " + format_number(id));
    const auto length = static_cast<std::size_t>(s.exports_.buffer_getlength(id));
    // A view of the library's own bytes, not a copy: it must not be used after a call that changes
    // the buffer.
    return {s.exports_.buffer_tostring(id), length};
  }

  value hexdump(const expression& e, const std::vector<value>& args) {
    constexpr std::size_t kRow = 16, kShownUnasked = 16 * kRow, kShownAtOnce = 64 * 1024;
    const double id = std::get<double>(args[0]);
    const std::string_view bytes = content(e.arguments[0], id);
    const double position = s.exports_.buffer_getpos(id);
    std::size_t from = 0, count = std::min(bytes.size(), kShownUnasked);
    if (args.size() == 3) {
      const double pos = std::get<double>(args[1]), len = std::get<double>(args[2]);
      // Clamped before the cast, since converting a double that size_t cannot hold is undefined.
      // In a buffer of 300 bytes, pos -5 starts at 0 and pos 400 at 300, where nothing is left.
      from = pos >= static_cast<double>(bytes.size()) ? bytes.size()
             : pos > 0                                ? static_cast<std::size_t>(pos)
                                                      : 0;
      const std::size_t rest = bytes.size() - from;
      // A negative len asks for the rest: with 300 bytes and pos 250, len 100 and len -1 both give
      // 50.
      count = len < 0 || len >= static_cast<double>(rest) ? rest
              : len > 0                                   ? static_cast<std::size_t>(len)
                                                          : 0;
    }
    const auto at = static_cast<std::size_t>(position);
    std::string shown = "buffer " + format_number(id) + ": position " + format_number(position) +
                        (at == bytes.size() ? " (at the end)" : "") + ", length " +
                        std::to_string(bytes.size()) + ", error " +
                        format_number(s.exports_.buffer_geterror(id)) + "\n";
    // Rows start at from, not at a multiple of 16: from 5 they are labelled 00000005, 00000015.
    for (std::size_t row = from; row < from + count; row += kRow) {
      char offset[24];
      std::snprintf(offset, sizeof offset, "  %08zx ", row);
      std::string characters;
      shown += offset;
      for (std::size_t i = row; i < row + kRow; ++i) {
        shown += i == at ? '>' : ' ';  // marks the byte at the position, or the end
        if (i < from + count) {
          char hex[3];
          // A negative char would be widened to an int and print as ffffff80 instead of 80.
          const auto c = static_cast<unsigned char>(bytes[i]);
          std::snprintf(hex, sizeof hex, "%02x", c);
          shown += hex;
          characters += c >= 0x20 && c < 0x7f ? static_cast<char>(c) : '.';
        } else {
          shown += "  ";
        }
      }
      shown += "  |" + characters + "|\n";
      // Shown a block of rows at a time, so that a long dump reaches the host as it goes.
      if (shown.size() >= kShownAtOnce) {
        s.out_(shown);
        shown.clear();
      }
    }
    // Without a range, from is 0, so count is also the place to go on from: of 300 bytes 256 are
    // shown, and the line offers the other 44 from 256.
    const std::size_t after = bytes.size() - from - count;
    if (args.size() == 1 && after > 0) {
      shown += "  ... " + std::to_string(after) + " more bytes: hexdump(" + format_number(id) +
               ", " + std::to_string(count) + ", -1) shows them\n";
    }
    s.out_(shown);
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
    // Stops a script that runs itself without end; statements given to the session directly are at
    // depth 0, those in a script they run at depth 1.
    if (depth >= 16) fail(e.column, "run statements nest more than 16 deep");
    std::string text;
    if (const std::string reason = read_script_file(path, text); !reason.empty())
      fail(e.column, "cannot open " + shown_safely(path) + ": " + reason);
    problem inner;
    if (!s.run_script(text, inner, depth + 1)) {
      // Filled in once, so the innermost script is named: when a runs b and b runs c, a fault in c
      // keeps c's name on its way out.
      if (inner.source.empty()) inner.source = shown_safely(path);
      throw nested_failure{inner};
    }
  }

  void run(const statement& st) {
    run_alone(st);
    if (!notes.empty()) s.out_(notes);
  }

  void run_alone(const statement& st) {
    switch (st.shape) {
      case statement::form::empty:
        return;
      case statement::form::show: {
        const value v = evaluate(st.values[0]);
        s.out_(st.source + " -> " + format_value(v) + "\n");
        return;
      }
      case statement::form::assign: {
        value v = evaluate(st.values[0]);
        s.out_(st.name + " = " + format_value(v) + "\n");
        // The outermost call is the one that ran last.
        const bool lent = st.values[0].shape == expression::form::call && last_export != nullptr &&
                          st.values[0].text == last_export->name;
        // Comes after evaluate, where the call ended older borrows, so a new md5_result text is
        // not declared stale by its own call, and before the move, which may empty v.
        s.borrows_.assigned(st.name, v, lent ? last_export : nullptr, last_arguments, s.exports_);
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
        s.out_(shown + "\n");
        return;
      }
      case statement::form::help:
        s.out_(help_topic(st.name, s.host_help_));
        return;
      case statement::form::run:
        run_file(st.values[0], std::get<std::string>(evaluate(st.values[0])));
        return;
      case statement::form::exit:
        // Merely raises the flag; run_script sees it before the next line, in the outer scripts
        // too.
        s.finished_ = true;
        return;
    }
  }
};

// A fresh evaluator for each statement, so no call or note carries over from the one before.
void run_statement(session& s, const statement& st, int depth) { evaluator{s, depth}.run(st); }

}  // namespace bufkit_console
