#include "console/console.h"

#include <gtest/gtest.h>

#include <sstream>

#include "support/host.h"

namespace bufkit_test {
namespace {

struct Output {
  std::string printed;
  bool ok;
  bufkit_console::problem failure;
};

Output RunScript(const std::string& script) {
  std::ostringstream out;
  bufkit_console::session session(host, out);
  Output result;
  result.ok = session.run_script(script, result.failure);
  result.printed = out.str();
  return result;
}

TEST(ConsoleTest, ShowsValuesAsTheHostSeesThem) {
  struct Case {
    const char* script;
    const char* printed;
  };
  const Case cases[] = {
      {"print 1.5, -0.5e1, 1e21, 0.1, 123456789012", "1.5 -5 1e+21 0.1 123456789012\n"},
      {"print nan, inf, -inf, +2", "nan inf -inf 2\n"},
      {"print \"a\\tb\\n\\\\ \\\"q\\\" \\x41\\x7f\"", "\"a\\tb\\n\\\\ \\\"q\\\" A\\x7f\"\n"},
      {"print", "\n"},
      {"x = 3\nprint x, x", "x = 3\n3 3\n"},
      {"buffer_exists(1)  # a comment", "buffer_exists(1) -> 0\n"},
      {"  # only a comment\n\n", ""},
      {"print buffer_tostring(0)", "\"\"\n"},
      {"print md5_of(\"abc\")", "\"900150983cd24fb0d6963f7d28e17f72\"\n"},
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
  EXPECT_NE(std::string::npos, output.printed.find("61 62 63"));
  EXPECT_EQ((BufferState{1, 3, 1}), StateOf(id));
}

TEST(ConsoleTest, HelpListsEveryExport) {
  const std::string help = bufkit_console::help_text();
#define BUFKIT_X(name, result, params, ...) EXPECT_NE(std::string::npos, help.find(#name "("));
#include "bufkit_exports.inc"
#undef BUFKIT_X
}

}  // namespace
}  // namespace bufkit_test
