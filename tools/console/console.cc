/*
 * Takes a line through reading, checking and running, feeds a script to that path line by line,
 * and works out completions. The failures those steps throw are caught in run_line and turned into
 * a problem and false, which ends the script. A run statement comes back into run_script one level
 * deeper on the same session, so variables, the finished flag and the interrupt flag are shared by
 * nested scripts.
 */
#include "console/console.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "console/checker.h"
#include "console/evaluator.h"
#include "console/names.h"
#include "console/reader.h"

namespace bufkit_console {

std::string read_script_file(const std::string& path, std::string& text) {
  // ISO C does not oblige fopen to set errno, so an older value must not be taken for its reason.
  errno = 0;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return errno != 0 ? std::strerror(errno) : "it does not open";
  text.clear();
  char block[65536];
  std::size_t got = 0;
  while ((got = std::fread(block, 1, sizeof block, file)) > 0) text.append(block, got);
  // Saved before fclose, which may change errno.
  const int read_errno = std::ferror(file) != 0 ? errno : 0;
  std::fclose(file);
  if (read_errno != 0) return std::strerror(read_errno);
  return {};
}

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
    // Columns are thrown counted from 0 and reported from 1.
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
  // With <=, a text ending in a newline gives one last empty line: for "a\n" start reaches 2, the
  // size, and substr yields nothing.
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

std::vector<std::string> session::completions(const std::string& typed) const {
  std::size_t start = typed.size();
  while (start > 0 &&
         (std::isalnum(static_cast<unsigned char>(typed[start - 1])) || typed[start - 1] == '_'))
    --start;
  const std::string prefix = typed.substr(start);
  // After "help " the word names a help topic, bare, as help takes it.
  std::string before = typed.substr(0, start);
  const bool spaced = !before.empty() && (before.back() == ' ' || before.back() == '\t');
  before.erase(0, before.find_first_not_of(" \t"));
  // For blank text the erase above has emptied the string; npos + 1 then wraps to 0, a valid place
  // to erase from.
  before.erase(before.find_last_not_of(" \t") + 1);
  const bool help_topic = spaced && before == "help";
  std::vector<std::string> found;
  const auto offer = [&](const std::string& name, bool callable) {
    if (name.compare(0, prefix.size(), prefix) == 0)
      found.push_back(name + (callable && !help_topic ? "(" : ""));
  };
  for (const export_entry& entry : exports()) offer(entry.name, true);
  for (const console_word& helper : helpers()) offer(helper.name, true);
  for (const console_word& word : statement_words()) offer(word.name, false);
  if (help_topic) {
    for (const console_word& topic : help_topics()) offer(topic.name, false);
  } else {
    for (const auto& [name, v] : variables_) offer(name, false);
  }
  // unique drops equal neighbours, so sorting has to come first.
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  return found;
}

}  // namespace bufkit_console
