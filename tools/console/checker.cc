/*
 * Walks the expressions of a parsed statement and works out the kind of value each would give,
 * calling no export on the way. Arguments are judged before the call that holds them, and their
 * kinds, gathered as a string of letters, are compared with the export's parameter string. The
 * first fault leaves as a thrown failed with the column to point at. The evaluator leans on these
 * checks when it fetches variables and unpacks arguments, so a statement has to pass here first
 * and the variables must not change in between.
 */
#include "console/checker.h"

#include <utility>
#include <vector>

#include "console/names.h"
#include "console/suggestions.h"

namespace bufkit_console {

namespace {

struct checker {
  const std::map<std::string, value>& variables;

  [[noreturn]] static void fail(std::size_t column, std::string message) {
    throw failed{column, std::move(message)};
  }

  // "; did you mean buffer_write_int32?" for a call of an unknown name, when one is near.
  static std::string did_you_mean(const std::string& name) {
    const std::string near = nearest_callable(name);
    return near.empty() ? "" : "; did you mean " + near + "?";
  }

  // A name read as a variable that is none: an export, helper or statement word written
  // bare gets its call form, anything else the nearest variable or callable name.
  std::string undefined(const std::string& name) const {
    if (find_export(name) != nullptr)
      return "'" + name + "' is an export: call it as " + call_form(name);
    if (find_helper(name) != nullptr)
      return "'" + name + "' is a helper: call it as " + call_form(name);
    if (const console_word* word = find_statement(name))
      return "'" + name + "' is a statement, written on its own line: " + word->usage;
    // Variables are tried before callables, so a slip in a variable's name is not answered with an
    // export while a variable is near enough.
    std::vector<std::string> names;
    for (const auto& [variable, v] : variables) names.push_back(variable);
    std::string message = "undefined variable '" + name + "'";
    if (const std::string near = nearest_of(name, names); !near.empty())
      return message + "; did you mean " + near + "?";
    if (const std::string near = nearest_callable(name); !near.empty())
      return message + "; did you mean " + call_form(near) + "?";
    return message;
  }

  // The kind of value the expression gives: 'n' or 't'.
  char kind_of(const expression& e) const {
    switch (e.shape) {
      case expression::form::number:
        return 'n';
      case expression::form::text:
        return 't';
      case expression::form::variable: {
        // The kind is that of the value held now, so the same line may pass or fail after a
        // variable is assigned a value of the other kind.
        const auto found = variables.find(e.text);
        if (found == variables.end()) fail(e.column, undefined(e.text));
        return std::holds_alternative<double>(found->second) ? 'n' : 't';
      }
      case expression::form::call:
        break;
    }
    // One letter for each argument, so the length doubles as the argument count: f(1, "a") gives
    // "nt", given 2. A fault inside an argument is thrown here, before this call's own name or
    // count is looked at.
    std::string kinds;
    for (const expression& a : e.arguments) kinds += kind_of(a);
    const std::string given = ", given " + std::to_string(kinds.size());
    if (e.text == "hexdump") {
      if (kinds.size() != 1 && kinds.size() != 3)
        fail(e.column, "hexdump takes 1 or 3 arguments (id) or (id, pos, len)" + given);
      expect_numbers(e, kinds);
      return 'n';
    }
    if (e.text == "md5_of") {
      // Either kind will do, as the evaluator takes a number for a buffer id and hashes a text as
      // it stands.
      if (kinds.size() != 1) fail(e.column, "md5_of takes 1 argument (id or text)" + given);
      return 't';
    }
    const export_entry* entry = find_export(e.text);
    if (entry == nullptr) fail(e.column, "unknown export '" + e.text + "'" + did_you_mean(e.text));
    // The counts must agree before the loop below indexes parameters by argument.
    if (kinds.size() != entry->parameters.size()) {
      fail(e.column, e.text + " takes " + arguments_taken(*entry) + given);
    }
    for (std::size_t i = 0; i < kinds.size(); ++i) {
      if (kinds[i] != entry->parameters[i]) {
        fail(e.arguments[i].column, "argument " + std::to_string(i + 1) + " of " + e.text +
                                        " must be " + kind_name(entry->parameters[i]));
      }
    }
    return entry->result;
  }

  // "no arguments", "1 argument (id)", "2 arguments (id, value)": the names the list gives.
  static std::string arguments_taken(const export_entry& entry) {
    // Counted from argument_names, whereas kind_of compares with parameters, so an export's two
    // lists need the same length for the message to hold.
    const std::size_t count = entry.argument_names.size();
    if (count == 0) return "no arguments";
    std::string names;
    for (const std::string& name : entry.argument_names)
      names += (names.empty() ? "" : ", ") + name;
    return std::to_string(count) + (count == 1 ? " argument (" : " arguments (") + names + ")";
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
    // A bare help has an empty name and passes.
    if (st.shape == statement::form::help && !st.name.empty() && find_export(st.name) == nullptr &&
        find_helper(st.name) == nullptr && find_statement(st.name) == nullptr &&
        find_help_topic(st.name) == nullptr) {
      std::vector<std::string> topics;
      for (const console_word& topic : help_topics()) topics.emplace_back(topic.name);
      std::string near = nearest_of(st.name, topics);
      if (near.empty()) near = nearest_callable(st.name);
      // Column 0 becomes column 1 in the report, the start of the line.
      fail(0, "no export, helper or statement is named '" + st.name + "'" +
                  (near.empty() ? "" : "; did you mean help " + near + "?"));
    }
  }
};

}  // namespace

void check_statement(const statement& st, const std::map<std::string, value>& variables) {
  checker{variables}.check(st);
}

}  // namespace bufkit_console
