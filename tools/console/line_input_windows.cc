// Lines edited in a Windows console window by the console itself: the keys are read as
// key events, so Left, Right, Home, End, Backspace and Delete edit the line, Up and Down
// walk the lines entered before, Tab completes names, and Ctrl-C is a key that cancels
// the line. Only printable characters are ever written back. Where standard input is not
// a console window, lines are read plain.
#include <windows.h>

#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "console/line_input.h"

namespace bufkit_console {

namespace {

std::wstring wide(const std::string& text) {
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

std::string narrow(const std::wstring& text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

// Standard output into a console window: the bytes are UTF-8 (print writes a text's bytes
// raw), so they go out as UTF-16 through WriteConsoleW, whatever the window's code page.
class console_output : public std::streambuf {
 public:
  explicit console_output(HANDLE out) : out_(out) {}

 protected:
  int overflow(int c) override {
    if (c != traits_type::eof()) pending_ += static_cast<char>(c);
    if (c == '\n') sync();
    return c == traits_type::eof() ? 0 : c;
  }
  std::streamsize xsputn(const char* bytes, std::streamsize count) override {
    pending_.append(bytes, static_cast<std::size_t>(count));
    if (pending_.find('\n') != std::string::npos) sync();
    return count;
  }
  // Writes what is pending up to its last whole UTF-8 sequence.
  int sync() override {
    std::size_t whole = pending_.size(), back = 0;
    while (back < 3 && back < whole &&
           (static_cast<unsigned char>(pending_[whole - back - 1]) & 0xc0) == 0x80)
      ++back;
    if (back < whole) {
      const auto lead = static_cast<unsigned char>(pending_[whole - back - 1]);
      const std::size_t length = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 1;
      if (length > back + 1) whole -= back + 1;  // a sequence still arriving
    }
    const std::wstring text = wide(pending_.substr(0, whole));
    DWORD written = 0;
    WriteConsoleW(out_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    pending_.erase(0, whole);
    return 0;
  }

 private:
  HANDLE out_;
  std::string pending_;
};

bool is_name_char(wchar_t c) {
  return c == L'_' || (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') ||
         (c >= L'0' && c <= L'9');
}

}  // namespace

struct line_input::state {
  std::function<std::vector<std::string>(const std::string&)> complete;
  const volatile std::sig_atomic_t& interrupted;
  std::vector<std::wstring> history;
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  console_output output{out};
  std::streambuf* replaced_output = nullptr;  // standard output's own, given back at the end

  state(std::function<std::vector<std::string>(const std::string&)> completions,
        const volatile std::sig_atomic_t& flag)
      : complete(std::move(completions)), interrupted(flag) {}

  std::wstring prompt, line;
  std::size_t cursor = 0;
  std::size_t shown = 0;  // characters of the line on the screen

  void write(const std::wstring& text) {
    DWORD written = 0;
    WriteConsoleW(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  }

  // Draws the prompt and the line again, blanks what is left of the longer line before,
  // and puts the cursor back in its place.
  void redraw() {
    std::wstring text = L"\r" + prompt + line;
    if (shown > line.size()) text.append(shown - line.size(), L' ');
    text.append(std::max(shown, line.size()) - cursor, L'\b');
    write(text);
    shown = line.size();
  }

  void complete_word() {
    std::size_t start = cursor;
    while (start > 0 && is_name_char(line[start - 1])) --start;
    const std::string prefix = narrow(line.substr(start, cursor - start));
    const std::vector<std::string> found = complete(narrow(line.substr(0, cursor)));
    if (found.empty()) return;
    std::string common = found.front();
    for (const std::string& name : found) {
      std::size_t same = 0;
      while (same < common.size() && same < name.size() && common[same] == name[same]) ++same;
      common.resize(same);
    }
    if (common.size() > prefix.size()) {
      const std::wstring rest = wide(common.substr(prefix.size()));
      line.insert(cursor, rest);
      cursor += rest.size();
    } else if (found.size() > 1) {
      std::string listed = "\r\n";
      for (const std::string& name : found) listed += name + "  ";
      write(wide(listed + "\r\n"));
      shown = 0;
    }
  }

  line_status cancel(std::string& result) {
    write(L"^C\r\n");
    result = narrow(line);
    return line_status::cancelled;
  }

  line_status edit(std::string& result) {
    line.clear();
    cursor = 0;
    shown = 0;
    std::size_t recalled = history.size();  // the history line shown; size(): the new one
    std::wstring typed;                     // the new line, kept while history is shown
    redraw();
    while (true) {
      // Some consoles deliver Ctrl-C as a signal even while keys are read one by one:
      // the flag it raises cancels the line just as the key does.
      if (interrupted != 0) return cancel(result);
      const DWORD waited = WaitForSingleObject(in, 100);
      if (waited == WAIT_TIMEOUT) continue;
      INPUT_RECORD record;
      DWORD count = 0;
      if (waited != WAIT_OBJECT_0 || !ReadConsoleInputW(in, &record, 1, &count) || count == 0)
        return line_status::end;
      if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) continue;
      const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
      const wchar_t c = key.uChar.UnicodeChar;
      switch (key.wVirtualKeyCode) {
        case VK_RETURN:
          write(L"\r\n");
          result = narrow(line);
          return line_status::line;
        case VK_BACK:
          if (cursor > 0) line.erase(--cursor, 1);
          break;
        case VK_DELETE:
          if (cursor < line.size()) line.erase(cursor, 1);
          break;
        case VK_LEFT:
          if (cursor > 0) --cursor;
          break;
        case VK_RIGHT:
          if (cursor < line.size()) ++cursor;
          break;
        case VK_HOME:
          cursor = 0;
          break;
        case VK_END:
          cursor = line.size();
          break;
        case VK_UP:
        case VK_DOWN:
          if (recalled == history.size()) typed = line;
          if (key.wVirtualKeyCode == VK_UP && recalled > 0) --recalled;
          if (key.wVirtualKeyCode == VK_DOWN && recalled < history.size()) ++recalled;
          line = recalled < history.size() ? history[recalled] : typed;
          cursor = line.size();
          break;
        case VK_TAB:
          complete_word();
          break;
        default:
          if (c == 3) return cancel(result);          // Ctrl-C
          if ((c == 4 || c == 26) && line.empty()) {  // Ctrl-D or Ctrl-Z on an empty line
            write(L"\r\n");
            return line_status::end;
          }
          if (c < 0x20 || c == 0x7f) continue;  // no other control character is shown
          line.insert(cursor++, 1, c);
      }
      redraw();
    }
  }
};

line_input::line_input(std::string,
                       std::function<std::vector<std::string>(const std::string&)> complete,
                       const volatile std::sig_atomic_t& interrupted)
    : state_(new state(std::move(complete), interrupted)) {
  DWORD mode = 0;
  if (GetConsoleMode(state_->out, &mode)) {
    std::cout.flush();
    state_->replaced_output = std::cout.rdbuf(&state_->output);
  }
}

line_input::~line_input() {
  if (state_->replaced_output != nullptr) {
    std::cout.flush();
    std::cout.rdbuf(state_->replaced_output);
  }
}

line_status line_input::read(const char* prompt, std::string& line) {
  state& s = *state_;
  DWORD mode = 0;
  if (!GetConsoleMode(s.in, &mode)) {
    std::cout << prompt << std::flush;
    if (std::getline(std::cin, line)) return line_status::line;
    return line_status::end;
  }
  std::cout.flush();
  // Keys arrive one by one, Ctrl-C among them, and nothing is echoed but what this draws.
  SetConsoleMode(s.in, mode & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT |
                                                  ENABLE_PROCESSED_INPUT));
  s.prompt = wide(prompt);
  const line_status status = s.edit(line);
  SetConsoleMode(s.in, mode);
  return status;
}

void line_input::remember(const std::string& line) {
  state& s = *state_;
  const std::wstring entry = wide(line);
  if (s.history.empty() || s.history.back() != entry) s.history.push_back(entry);
}

}  // namespace bufkit_console
