/*
 * Takes each line through reading, checking and running, and turns the exceptions thrown on the
 * way into a false return with a filled problem. Scripts are cut at newlines and fed through the
 * same path. A run statement comes back into run_script through the evaluator with a greater
 * depth, and works on the same variables, borrows and finished flag.
 */
#include "console/console.h"

#include <algorithm>

#include "console/checker.h"
#include "console/evaluator.h"
#include "console/names.h"
#include "console/reader.h"

namespace bufkit_console {

bool session::run_line(const std::string& line, int line_number, problem& failure) {
  return run_line(line, line_number, failure, 0);
}

bool session::run_line(const std::string& line, int line_number, problem& failure, int depth) {
  try {
    const statement st = read_statement(line);
    check_statement(st, variables_);
    run_statement(*this, st, depth);
    return true;
  } catch (const failed& f) {
    // The source stays empty here; run_file fills it in when the line belongs to a nested script.
    failure = {line_number, static_cast<int>(f.column) + 1, f.message, {}};
    return false;
  } catch (const nested_failure& f) {
    // Keeps the nested script's own line and column, not those of the run statement.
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
  // With <=, the text after a final newline still runs, as an empty line.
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
  for (const console_word& helper : helpers()) offer(helper.name, true);
  for (const console_word& word : statement_words()) offer(word.name, false);
  for (const auto& [name, v] : variables_) offer(name, false);
  std::sort(found.begin(), found.end());
  // unique drops only neighbouring duplicates, so the sort must come first.
  found.erase(std::unique(found.begin(), found.end()), found.end());
  return found;
}

}  // namespace bufkit_console
