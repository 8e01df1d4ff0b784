// Lines edited with libedit: emacs keys, history kept in a file, Tab completing names, and
// Ctrl-C read as a key that cancels the line rather than as a signal.
#include <histedit.h>

#include <cctype>
#include <cstdio>

#include "console/line_input.h"

namespace bufkit_console {

struct line_input::state {
  std::string history_file;
  std::function<std::vector<std::string>(const std::string&)> complete;
  EditLine* editor = nullptr;
  History* history = nullptr;
  HistEvent event{};
  std::string prompt;
  bool cancelled = false;

  static state& of(EditLine* editor) {
    void* data = nullptr;
    el_get(editor, EL_CLIENTDATA, &data);
    return *static_cast<state*>(data);
  }

  static char* show_prompt(EditLine* editor) { return of(editor).prompt.data(); }

  // Ctrl-C: shows ^C at the end of the line and ends it, marked as cancelled.
  static unsigned char cancel(EditLine* editor, int) {
    of(editor).cancelled = true;
    const LineInfo* line = el_line(editor);
    el_cursor(editor, static_cast<int>(line->lastchar - line->cursor));
    el_insertstr(editor, "^C");
    el_push(editor, "\n");
    return CC_REFRESH;
  }

  // Tab: completes the name before the cursor as far as its candidates agree, or lists
  // them when they agree no further.
  static unsigned char complete_word(EditLine* editor, int) {
    const LineInfo* line = el_line(editor);
    const char* start = line->cursor;
    while (start > line->buffer &&
           (std::isalnum(static_cast<unsigned char>(start[-1])) || start[-1] == '_'))
      --start;
    const std::string prefix(start, line->cursor);
    const std::vector<std::string> found =
        of(editor).complete(std::string(line->buffer, line->cursor));
    if (found.empty()) return CC_ERROR;
    std::string common = found.front();
    for (const std::string& name : found) {
      std::size_t same = 0;
      while (same < common.size() && same < name.size() && common[same] == name[same]) ++same;
      common.resize(same);
    }
    if (common.size() > prefix.size()) {
      el_insertstr(editor, common.c_str() + prefix.size());
      return CC_REFRESH;
    }
    if (found.size() == 1) return CC_REFRESH;
    std::string listed = "\n";
    std::size_t width = 0;
    for (const std::string& name : found) {
      if (width > 0 && width + name.size() + 2 > 78) {
        listed += "\n";
        width = 0;
      }
      listed += name + "  ";
      width += name.size() + 2;
    }
    std::fputs((listed + "\n").c_str(), stdout);
    std::fflush(stdout);
    return CC_REDISPLAY;
  }
};

line_input::line_input(std::string history_file,
                       std::function<std::vector<std::string>(const std::string&)> complete,
                       const volatile std::sig_atomic_t&)
    : state_(new state) {
  state& s = *state_;
  s.history_file = std::move(history_file);
  s.complete = std::move(complete);
  s.history = history_init();
  history(s.history, &s.event, H_SETSIZE, 1000);
  history(s.history, &s.event, H_SETUNIQUE, 1);
  if (!s.history_file.empty()) history(s.history, &s.event, H_LOAD, s.history_file.c_str());

  s.editor = el_init("bufkit-console", stdin, stdout, stderr);
  el_set(s.editor, EL_CLIENTDATA, &s);
  el_set(s.editor, EL_EDITOR, "emacs");
  el_set(s.editor, EL_SIGNAL, 1);  // window size changes and suspends handled
  el_set(s.editor, EL_PROMPT, &state::show_prompt);
  el_set(s.editor, EL_HIST, history, s.history);
  el_source(s.editor, nullptr);  // the user's ~/.editrc, if any
  // While a line is edited, Ctrl-C is a key, not a signal, so it can cancel the line.
  el_set(s.editor, EL_SETTY, "-d", "-isig", nullptr);
  el_set(s.editor, EL_ADDFN, "bufkit-cancel", "cancel the line", &state::cancel);
  el_set(s.editor, EL_BIND, "^C", "bufkit-cancel", nullptr);
  el_set(s.editor, EL_ADDFN, "bufkit-complete", "complete a name", &state::complete_word);
  el_set(s.editor, EL_BIND, "^I", "bufkit-complete", nullptr);
}

line_input::~line_input() {
  el_end(state_->editor);
  history_end(state_->history);
}

line_status line_input::read(const char* prompt, std::string& line) {
  state& s = *state_;
  s.prompt = prompt;
  s.cancelled = false;
  int count = 0;
  const char* text = el_gets(s.editor, &count);
  if (text == nullptr || count <= 0) return line_status::end;
  line.assign(text, static_cast<std::size_t>(count));
  if (!line.empty() && line.back() == '\n') line.pop_back();
  if (!s.cancelled) return line_status::line;
  if (line.size() >= 2 && line.compare(line.size() - 2, 2, "^C") == 0) line.resize(line.size() - 2);
  return line_status::cancelled;
}

void line_input::remember(const std::string& line) {
  state& s = *state_;
  history(s.history, &s.event, H_ENTER, line.c_str());
  if (!s.history_file.empty()) history(s.history, &s.event, H_SAVE, s.history_file.c_str());
}

}  // namespace bufkit_console
