#include "console/console.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <string_view>
#include <vector>

#include "console/help.h"
#include "console/loaded_exports.h"
#include "support/host.h"

namespace bufkit_test {
namespace {

struct Output {
  std::string printed;
  bool ok;
  bufkit_console::problem failure;
};

// A session over the loaded library that appends what it shows to `printed`.
bufkit_console::session SessionInto(std::string& printed) {
  return bufkit_console::session(bufkit_console::exports_of(host),
                                 [&printed](std::string_view shown) { printed += shown; });
}

Output RunScript(const std::string& script) {
  Output result;
  bufkit_console::session session = SessionInto(result.printed);
  result.ok = session.run_script(script, result.failure);
  return result;
}

std::string IdText(double id) { return std::to_string(static_cast<int>(id)); }

// A text literal of the console language that holds `text` (a Windows path, say).
std::string Literal(const std::string& text) {
  std::string literal = "\"";
  for (const char c : text) {
    if (c == '\\' || c == '"') literal += '\\';
    literal += c;
  }
  return literal + "\"";
}

// The ids of every buffer in use, so a test sees whether a statement created one.
std::vector<int> BuffersInUse() {
  std::vector<int> ids;
  for (int id = 1; id <= 100; ++id) {
    if (host.buffer_exists(id) == 1) ids.push_back(id);
  }
  return ids;
}

TEST(ConsoleTest, ShowsValuesAsTheHostSeesThem) {
  struct Case {
    const char* script;
    const char* printed;
  };
  const Case cases[] = {
      {"print 1.5, -0.5e1, 1e21, 0.1, 123456789012", "1.5 -5 1e+21 0.1 123456789012\n"},
      {"print nan, inf, -inf, +2", "nan inf -inf 2\n"},
      {"print \"a\\tb\\n\\\\ \\\"q\\\" \\x41\\x7f\"", "a\tb\n\\ \"q\" A\x7f\n"},  // raw bytes
      {"\"a\\tb\\n\\\\ \\\"q\\\" \\x41\\x7f\"",
       "\"a\\tb\\n\\\\ \\\"q\\\" \\x41\\x7f\" -> \"a\\tb\\n\\\\ \\\"q\\\" A\\x7f\"\n"},
      {"print \"caf\xc3\xa9\", 1", "caf\xc3\xa9 1\n"},
      {"print", "\n"},
      {"x = 3\nprint x, x", "x = 3\n3 3\n"},
      {"buffer_exists(1)  # a comment", "buffer_exists(1) -> 0\n"},
      {"  # only a comment\n\n", ""},
      {"buffer_tostring(0)", "buffer_tostring(0) -> \"\"\n"},
      {"print md5_of(\"abc\")", "900150983cd24fb0d6963f7d28e17f72\n"},
      {"print 1\nexit\nprint 2", "1\n"},
      {"print 1\nquit  # done\nprint 2", "1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    const Output output = RunScript(c.script);
    EXPECT_TRUE(output.ok) << output.failure.message;
    EXPECT_EQ(c.printed, output.printed);
  }
}

TEST(ConsoleTest, ReportsBadInputWithLineAndColumn) {
  struct Case {
    const char* script;
    int line, column;
    const char* message;
  };
  const Case cases[] = {
      {"print \"abc", 1, 7, "unterminated text"},
      {"print 1\nnosuch(1)", 2, 1, "unknown export 'nosuch'"},
      {"buffer_exists()", 1, 1, "buffer_exists takes 1 argument(s), given 0"},
      {"buffer_setpos(1, 2, 3)", 1, 1, "buffer_setpos takes 2 argument(s), given 3"},
      {"print y", 1, 7, "undefined variable 'y'"},
      {"buffer_exists(\"a\")", 1, 15, "argument 1 of buffer_exists must be a number"},
      {"md5_readstring(4)", 1, 16, "argument 1 of md5_readstring must be a text"},
      {"print 1 2", 1, 9, "unexpected '2' after the statement"},
      {"print \"\\q\"", 1, 8, "unknown escape \\q"},
      {"print \"\\x4\"", 1, 8, "\\x needs two hex digits"},
      {"print \"\\x00\"", 1, 8, "a text cannot hold a zero byte"},
      {"buffer_create = 3", 1, 1, "cannot assign to 'buffer_create', the name of an export"},
      {"print 1e999", 1, 7, "number out of range"},
      {"print 12abc", 1, 7, "malformed number"},
      {"print buffer_exists(1", 1, 22, "expected ',' or ')'"},
      {"hexdump(99)", 1, 9, "no buffer 99"},
      {"print @", 1, 7, "unexpected '@'"},
      {"1+1", 1, 2, "unexpected '+' after the statement"},
      {"\x1b[A", 1, 1, "unexpected '\\x1b'"},  // an arrow key read as plain bytes
      {"print \"\\\x1b\"", 1, 8, "unknown escape \\\\x1b"},
      {"hexdump(1, 2)", 1, 1, "hexdump takes 1 or 3 arguments, given 2"},
      {"hexdump(1, \"a\", 3)", 1, 12, "argument 2 of hexdump must be a number"},
      {"hexdump = 1", 1, 1, "cannot assign to 'hexdump', a name of the console"},
      {"run 5", 1, 5, "run takes the script's path as a text"},
      {"run \"no-such-script.bk\"", 1, 5, "cannot open no-such-script.bk"},
      {"help nosuch", 1, 1, "no export, helper or statement is named 'nosuch'"},
      {"exit now", 1, 6, "unexpected 'n' after the statement"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    const Output output = RunScript(c.script);
    EXPECT_FALSE(output.ok);
    EXPECT_EQ(c.line, output.failure.line);
    EXPECT_EQ(c.column, output.failure.column);
    EXPECT_EQ(c.message, output.failure.message);
  }
}

TEST(ConsoleTest, HexdumpChangesNoBufferState) {
  ScopedBuffer id;
  host.buffer_write_data(id, "abc");
  host.buffer_setpos(id, 1);
  host.buffer_read_int32(id);
  const Output output = RunScript("hexdump(" + std::to_string(static_cast<int>(id)) + ")");
  EXPECT_NE(std::string::npos, output.printed.find("position 1, length 3, error 1"));
  EXPECT_NE(std::string::npos, output.printed.find(" 61>62 63 "));  // > marks the position
  EXPECT_EQ((BufferState{1, 3, 1}), StateOf(id));
}

TEST(ConsoleTest, MalformedStatementCallsNothing) {
  const std::vector<int> before = BuffersInUse();
  for (const char* script :
       {"buffer_create() + 1", "print buffer_create(), nosuch()",
        "print buffer_create(), buffer_exists(\"a\")", "x = buffer_create(",
        "print buffer_create(), undefined_name", "print buffer_create(), buffer_create(1)"}) {
    SCOPED_TRACE(script);
    const Output output = RunScript(script);
    EXPECT_FALSE(output.ok);
    EXPECT_EQ("", output.printed);
    EXPECT_EQ(before, BuffersInUse());
  }
}

TEST(ConsoleTest, EchoKeepsUtf8AndEscapesControlsAndInvalidBytes) {
  struct Case {
    const char* text;
    const char* shown;
  };
  const Case cases[] = {
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
       "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
      {"\x1b[A\x7f\r", "\"\\x1b[A\\x7f\\x0d\""},                  // controls
      {"\xc2\x85\xc2\xa0", "\"\\xc2\\x85\xc2\xa0\""},             // C1 control NEL; no-break space
      {"\xff\xc3", "\"\\xff\\xc3\""},                             // invalid byte; cut sequence
      {"\xed\xa0\x80", "\"\\xed\\xa0\\x80\""},                    // a surrogate
      {"\xe0\x80\xaf\xc0\xaf", "\"\\xe0\\x80\\xaf\\xc0\\xaf\""},  // overlong forms of /
      {"\xf4\x90\x80\x80", "\"\\xf4\\x90\\x80\\x80\""},           // above U+10FFFF
      {"\xe2\x82x", "\"\\xe2\\x82x\""},                           // a sequence cut short
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(c.shown, bufkit_console::format_text(c.text));
  }
}

TEST(ConsoleTest, HexdumpShowsSixteenLinesUnlessAsked) {
  ScopedBuffer id;
  host.buffer_setlength(id, 300);
  host.buffer_setpos(id, 20);
  const auto rows = [](const std::string& printed) {
    std::size_t count = 0;
    for (std::size_t at = printed.find("\n  0"); at != std::string::npos;
         at = printed.find("\n  0", at + 1))
      ++count;
    return count;
  };
  const std::string name = IdText(id);
  const Output first = RunScript("hexdump(" + name + ")");
  EXPECT_EQ(16u, rows(first.printed));
  EXPECT_NE(std::string::npos,
            first.printed.find("... 44 more bytes: hexdump(" + name + ", 256, -1) shows them"));
  EXPECT_NE(std::string::npos, first.printed.find("hexdump(" + name + ") -> 256"));
  EXPECT_EQ(19u, rows(RunScript("hexdump(" + name + ", 0, -1)").printed));
  const Output part = RunScript("hexdump(" + name + ", 18, 4)");
  EXPECT_NE(std::string::npos, part.printed.find("\n  00000012  00 00>00 00    "));
  EXPECT_NE(std::string::npos, part.printed.find("-> 4\n"));
  EXPECT_EQ((BufferState{20, 300, 0}), StateOf(id));
}

TEST(ConsoleTest, Md5OfLeavesTheLibraryDigestAlone) {
  ScopedBuffer id;
  host.buffer_write_data(id, "abc");
  host.md5_begin();
  host.md5_readstring("a");
  const Output output = RunScript("print md5_of(" + IdText(id) + "), md5_of(\"\")");
  EXPECT_EQ("900150983cd24fb0d6963f7d28e17f72 d41d8cd98f00b204e9800998ecf8427e\n", output.printed);
  host.md5_end();
  EXPECT_STREQ("0cc175b9c0f1b6a831c399e269772661", host.md5_result());  // the digest of "a"
}

TEST(ConsoleTest, RunSharesVariablesAndReportsTheScriptsOwnLine) {
  ScratchDir dir;
  WriteFile(dir.path("inner.bk"), "y = x + 1\n");
  WriteFile(dir.path("ok.bk"), "# sets y\ny = x\n");
  const std::string run = "x = 5\nrun " + Literal(dir.path("ok.bk")) + "\nprint y";
  const Output ok = RunScript(run);
  EXPECT_TRUE(ok.ok) << ok.failure.message;
  EXPECT_EQ("x = 5\ny = 5\n5\n", ok.printed);
  const Output bad = RunScript("x = 5\nrun " + Literal(dir.path("inner.bk")));
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(dir.path("inner.bk"), bad.failure.source);
  EXPECT_EQ(1, bad.failure.line);
  EXPECT_EQ(7, bad.failure.column);
}

TEST(ConsoleTest, RaisedInterruptStopsAScriptBeforeItsNextStatement) {
  std::string printed;
  bufkit_console::session session = SessionInto(printed);
  volatile std::sig_atomic_t interrupted = 1;
  session.set_interrupt_flag(&interrupted);
  bufkit_console::problem failure;
  EXPECT_FALSE(session.run_script("print 1\nprint 2", failure));
  EXPECT_EQ("interrupted", failure.message);
  EXPECT_EQ("", printed);
}

TEST(ConsoleTest, CompletesExportsHelpersStatementWordsAndVariables) {
  std::string printed;
  bufkit_console::session session = SessionInto(printed);
  bufkit_console::problem failure;
  ASSERT_TRUE(session.run_script("hexagon = 1", failure));
  EXPECT_EQ((std::vector<std::string>{"buffer_getlength("}), session.completions("buffer_getl"));
  EXPECT_EQ((std::vector<std::string>{"hexagon", "hexdump("}), session.completions("hex"));
  EXPECT_EQ((std::vector<std::string>{"help"}), session.completions("hel"));
  EXPECT_EQ(49u + 2u, session.completions("").size() - 5u - 1u);  // and 5 statement words
}

TEST(ConsoleTest, HelpListsEveryExport) {
  const std::string help = bufkit_console::help_text();
#define BUFKIT_X(name, result, params, ...) EXPECT_NE(std::string::npos, help.find(#name "("));
#include "bufkit_exports.inc"
#undef BUFKIT_X
  EXPECT_NE(std::string::npos, help.find("  buffer_write_buffer_part(destination n, source n, "
                                         "pos n, len n) -> n\n"));
  EXPECT_NE(std::string::npos, help.find("  md5_result() -> t\n"));
}

// help NAME gives, for every export, what the one list says of its failures.
TEST(ConsoleTest, HelpOfAnExportShowsItsFailuresFromTheList) {
  const auto unwrapped = [](std::string text) {
    std::string joined;
    for (std::size_t at = 0; at < text.size(); ++at) {
      if (text[at] == '\n' && text.compare(at + 1, 4, "    ") == 0) {
        joined += ' ';
        at += 4;
      } else {
        joined += text[at];
      }
    }
    return joined;
  };
#define BUFKIT_X(name, result, params, failures, ...)                                \
  {                                                                                  \
    const std::string shown = unwrapped(RunScript("help " #name).printed);           \
    EXPECT_NE(std::string::npos, shown.find("  failures: " failures "\n")) << shown; \
  }
#include "bufkit_exports.inc"
#undef BUFKIT_X
  const std::string data = unwrapped(RunScript("help buffer_read_data").printed);
  EXPECT_EQ(0u, data.find("buffer_read_data(id n, len n) -> t\n"
                          "  arguments: id (a number), len (a number)\n"
                          "  result: a text\n"));
  EXPECT_NE(std::string::npos, data.find("returned text: points into the one shared result text, "
                                         "valid until the next md5_result"));
  EXPECT_EQ(std::string::npos,
            unwrapped(RunScript("help buffer_getpos").printed).find("returned text"));
}

}  // namespace
}  // namespace bufkit_test
