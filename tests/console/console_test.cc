/*
 * Drives the console language over the loaded library and checks what it prints, what it rejects
 * and at which column, and whether its help tells the truth. Most tests hand a script to
 * RunScript, which makes a fresh session for each call, and compare the collected text or the
 * reported problem; others keep a session open to set an interrupt flag, host help or variables
 * for completion. All sessions act on the one `host`, so buffers and the digest that a test sets
 * up directly are what its scripts see. The rest call the decimal, edit-distance, lifetime and
 * text-formatting functions without a session.
 */
#include "console/console.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "console/borrows.h"
#include "console/decimal.h"
#include "console/help.h"
#include "console/loaded_exports.h"
#include "console/names.h"
#include "console/number_rules.h"
#include "console/suggestions.h"
#include "support/host.h"

namespace bufkit_test {
namespace {

// What one script run left behind. `printed` only grows, so after a failure it still holds
// whatever was shown before the failing statement; the tests look into `failure` when `ok` is
// false.
struct Output {
  std::string printed;
  bool ok;
  bufkit_console::problem failure;
};

// A session over the loaded library that appends what it shows to `printed`.
bufkit_console::session SessionInto(std::string& printed) {
  // The lambda holds a reference, so `printed` has to outlive the session and stay where it is.
  return bufkit_console::session(bufkit_console::exports_of(host),
                                 [&printed](std::string_view shown) { printed += shown; });
}

Output RunScript(const std::string& script) {
  Output result;
  // Declared after `result`, so the session is destroyed first, while the string it refers to
  // still exists.
  bufkit_console::session session = SessionInto(result.printed);
  result.ok = session.run_script(script, result.failure);
  return result;
}

// Help text with its wrapped lines joined again, so a phrase is found wherever it broke.
std::string Unwrapped(const std::string& text) {
  std::string joined;
  for (std::size_t at = 0; at < text.size(); ++at) {
    // Four spaces after a newline mark a continuation; lines indented by two stay separate, which
    // lets tests still search for "\n  ". In "a\n    b" the newline becomes one space, `at` skips
    // the four spaces and the loop goes on at b. A newline at the very end is no problem, as
    // compare accepts a start equal to size().
    if (text[at] == '\n' && text.compare(at + 1, 4, "    ") == 0) {
      joined += ' ';
      at += 4;
    } else {
      joined += text[at];
    }
  }
  return joined;
}

// The cast to int matters: to_string of the double 3 would give "3.000000", while the scripts and
// the expected output need "3".
std::string IdText(double id) { return std::to_string(static_cast<int>(id)); }

// A text literal of the console language that holds `text` (a Windows path, say).
std::string Literal(const std::string& text) {
  std::string literal = "\"";
  for (const char c : text) {
    // Without the added backslash, the console would read the \t in C:\tmp as a tab, and a quote
    // would end the text early. Other bytes go in as they are.
    if (c == '\\' || c == '"') literal += '\\';
    literal += c;
  }
  return literal + "\"";
}

// The ids of every buffer in use, so a test sees whether a statement created one.
std::vector<int> BuffersInUse() {
  std::vector<int> ids;
  // Ids are probed in rising order, so two calls give equal vectors when the same ids in this
  // range exist.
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
  // print writes its values raw, one space between them and a newline at the end. A bare
  // expression instead echoes its own source, then -> and the value, with a text quoted and
  // escaped; an assignment echoes name = value. The row that expects 0 from buffer_exists(1) needs
  // buffer 1 not to be in use when this test runs.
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
    // A std::string where the other tables use const char*, because the row for a script that
    // cannot be opened builds its message at run time from strerror.
    std::string message;
  };
  // Lines and columns count from 1, and the column is that of the piece at fault. A wrong number
  // of arguments points at the call's name, a wrong type at the argument: in buffer_exists("a")
  // the name fills columns 1 to 13, the parenthesis is 14 and the quote 15. Input that ends too
  // early points just past its end, so the 21 characters of print buffer_exists(1 give column 22.
  // The hexdump(99) row needs buffer 99 not to exist.
  const Case cases[] = {
      {"print \"abc", 1, 7, "unterminated text"},
      {"print 1\nnosuch(1)", 2, 1, "unknown export 'nosuch'"},
      {"buffer_exists()", 1, 1, "buffer_exists takes 1 argument (id), given 0"},
      {"buffer_setpos(1, 2, 3)", 1, 1, "buffer_setpos takes 2 arguments (id, pos), given 3"},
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
      {"print --5", 1, 7, "expected a number"},  // one sign, then the number
      {"print 0x10", 1, 7, "malformed number"},
      {"print buffer_exists(1", 1, 22, "expected ',' or ')'"},
      {"hexdump(99)", 1, 9, "no buffer 99"},
      {"print @", 1, 7, "unexpected '@'"},
      {"1+1", 1, 2,
       "unexpected '+' after the statement: the console has no arithmetic or comparison"},
      {"print 1; print 2", 1, 8,
       "unexpected ';' after the statement: ';' separates nothing, put each statement on its "
       "own line"},
      {"\x1b[A", 1, 1, "unexpected '\\x1b'"},  // an arrow key read as plain bytes
      {"print \"\\\x1b\"", 1, 8, "unknown escape \\\\x1b"},
      {"hexdump(1, 2)", 1, 1, "hexdump takes 1 or 3 arguments (id) or (id, pos, len), given 2"},
      {"md5_of()", 1, 1, "md5_of takes 1 argument (id or text), given 0"},
      {"md5_begin(1)", 1, 1, "md5_begin takes no arguments, given 1"},
      {"hexdump(1, \"a\", 3)", 1, 12, "argument 2 of hexdump must be a number"},
      {"hexdump = 1", 1, 1, "cannot assign to 'hexdump', a name of the console"},
      {"run 5", 1, 5, "run takes the script's path as a text"},
      {"run \"no-such-script.bk\"", 1, 5,
       "cannot open no-such-script.bk: " + std::string(std::strerror(ENOENT))},
      {"help nosuch", 1, 1, "no export, helper or statement is named 'nosuch'"},
      {"exit now", 1, 6, "unexpected 'n' after the statement"},
      {"run", 1, 4, "run takes the script's path: run \"script.bk\""},
      // A name near a known one gets it offered; a name written bare, its call form.
      {"b = buffer_write_int23(1, 2)", 1, 5,
       "unknown export 'buffer_write_int23'; did you mean buffer_write_int32?"},
      {"bufer_create()", 1, 1, "unknown export 'bufer_create'; did you mean buffer_create?"},
      {"create()", 1, 1, "unknown export 'create'; did you mean buffer_create?"},
      {"md5_readbuf(1)", 1, 1, "unknown export 'md5_readbuf'; did you mean md5_readbuffer?"},
      {"clear", 1, 1, "undefined variable 'clear'; did you mean buffer_clear(id)?"},
      {"print getlength", 1, 7,
       "undefined variable 'getlength'; did you mean buffer_getlength(id)?"},
      {"counter = 1\nprint countr", 2, 7, "undefined variable 'countr'; did you mean counter?"},
      {"x = buffer_create", 1, 5, "'buffer_create' is an export: call it as buffer_create()"},
      {"print 1, buffer_write_int32", 1, 10,
       "'buffer_write_int32' is an export: call it as buffer_write_int32(id, value)"},
      {"hexdump", 1, 1, "'hexdump' is a helper: call it as hexdump(id), hexdump(id, pos, len)"},
      {"x = print", 1, 5, "'print' is a statement, written on its own line: print expression, ..."},
      {"help clear", 1, 1,
       "no export, helper or statement is named 'clear'; did you mean help buffer_clear?"},
      {"help grammer", 1, 1,
       "no export, helper or statement is named 'grammer'; did you mean help grammar?"},
      {"help buffer_getlen", 1, 1,
       "no export, helper or statement is named 'buffer_getlen'; did you mean help "
       "buffer_getlength?"},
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

// Where the standard library lacks floating-point <charconv> (emscripten's), the console
// shows and reads numbers through printf and strtod; here, where it has them, they are the
// oracle: the same shortest text, and the same double read back.
TEST(ConsoleTest, DecimalTextThroughPrintfMatchesCharconv) {
#if defined(_WIN32)
  GTEST_SKIP() << "msvcrt's strtod (Wine's) does not round every decimal correctly; the "
                  "Windows console reads and shows numbers through <charconv>";
#endif
  // Edges of the double format sit among plain values: 5e-324 is the smallest positive double and
  // 2.2250738585072014e-308 the smallest normal one. 9007199254740993 is 2^53 + 1, which no double
  // holds, so the literal is rounded to 9007199254740992 before the test sees it.
  std::vector<double> values = {0.0,
                                -0.0,
                                1,
                                -1,
                                0.1,
                                100,
                                1e15,
                                1e16,
                                1e21,
                                1e22,
                                1e23,
                                123456789012,
                                0.001,
                                0.0001,
                                1.5e-5,
                                5e-324,
                                2.2250738585072014e-308,
                                std::numeric_limits<double>::max(),
                                9007199254740993.0,
                                1.2345678901234567e20,
                                4294967295,
                                2147483648};
  // The range runs from 2^-1074, the smallest positive double, to 2^1023, the largest power of two
  // a double holds. For normal numbers the next double below a power of two is half as far away as
  // the next one above, so the shortest text that still reads back is easy to get wrong here. The
  // neighbour below is tried as well.
  for (int power = -1074; power <= 1023; ++power) {
    values.push_back(std::ldexp(1.0, power));  // where the rounding interval is lopsided
    values.push_back(std::nextafter(std::ldexp(1.0, power), 0.0));
  }
  // A fixed seed gives the same patterns on every run, so a failing value turns up again.
  std::mt19937_64 bits(20261225);
  for (int i = 0; i < 3000; ++i) {
    const std::uint64_t pattern = bits();
    double x;
    // Copying 64 random bits into a double reaches tiny and huge exponents alike, which a uniform
    // distribution over a range would hardly do. Patterns that are an infinity or a NaN are
    // dropped on the next line, having no decimal text to compare.
    std::memcpy(&x, &pattern, sizeof x);
    if (std::isfinite(x)) values.push_back(x);
    // Adds numbers with at most three decimals: a remainder of 123456 becomes 123.456.
    values.push_back(static_cast<double>(pattern % 1000000) / 1000.0);  // short decimals
  }
  for (const double x : values) {
    // The shortest text of a double takes at most 24 characters, as in -2.2250738585072014e-308,
    // so 40 are enough and the error code of to_chars is not looked at. to_chars writes no
    // terminating zero, hence the end pointer when the string is built.
    char expected[40];
    const auto end = std::to_chars(expected, expected + sizeof expected, x).ptr;
    const std::string shown = bufkit_console::shortest_decimal_through_printf(x);
    // ASSERT rather than EXPECT ends the test at the first mismatch instead of reporting
    // thousands; the hexfloat form shows the exact bits of the value.
    ASSERT_EQ(std::string(expected, end), shown) << std::hexfloat << x;
    // The readers take no sign (the table in the next test has "-5" as no number), so the minus is
    // cut off here and the value is compared with fabs. For -0.0 the text "-0" becomes "0", which
    // equals fabs(-0.0).
    const std::string_view unsigned_text =
        shown[0] == '-' ? std::string_view(shown).substr(1) : std::string_view(shown);
    const bufkit_console::decimal_reading back =
        bufkit_console::read_decimal_through_strtod(unsigned_text);
    ASSERT_EQ(bufkit_console::decimal_reading::outcome::read, back.result) << shown;
    ASSERT_EQ(unsigned_text.size(), back.length) << shown;
    ASSERT_EQ(std::fabs(x), back.value) << shown;
  }
}

TEST(ConsoleTest, ReadsADecimalNumberUpToItsEnd) {
  struct Case {
    const char* text;
    bufkit_console::decimal_reading::outcome result;
    std::size_t length;
  };
  using outcome = bufkit_console::decimal_reading::outcome;
  // `length` tells how far the number reaches, so the caller can judge what follows. An exponent
  // without digits is not taken: "5e+" is read as 5 with length 1. Hex is not known either, so
  // "0x10" stops after its 0. A value too small is out of range just like one too large: 1e-400
  // fails, while the subnormal 4e-320 is read. Whenever nothing is read, the length is 0.
  const Case cases[] = {
      {"258", outcome::read, 3},
      {"2.5e3,", outcome::read, 5},
      {"1.", outcome::read, 2},
      {".5", outcome::read, 2},
      {"1.e5", outcome::read, 4},
      {"5e", outcome::read, 1},
      {"5e+", outcome::read, 1},
      {"0x10", outcome::read, 1},
      {"00012", outcome::read, 5},
      {"4e-320", outcome::read, 6},
      {"1E2)", outcome::read, 3},
      {".", outcome::no_number, 0},
      {"e5", outcome::no_number, 0},
      {"-5", outcome::no_number, 0},
      {" 5", outcome::no_number, 0},
      {"1e999", outcome::out_of_range, 0},
      {"1e-400", outcome::out_of_range, 0},
  };
  // Both readers go through the same table, since either one may serve the console depending on
  // the platform and they have to agree on where a number ends.
  for (const auto reader :
       {bufkit_console::read_decimal, bufkit_console::read_decimal_through_strtod}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.text);
      const bufkit_console::decimal_reading read = reader(c.text);
      EXPECT_EQ(c.result, read.result);
      EXPECT_EQ(c.length, read.length);
      // Without a number there is no value to compare, and the empty range would give from_chars
      // nothing to parse.
      if (c.result != outcome::read) continue;
      double expected = 0;
      // from_chars gets exactly the accepted prefix, so it checks the value alone; the length was
      // checked on its own above.
      std::from_chars(c.text, c.text + read.length, expected);
      EXPECT_EQ(expected, read.value);
    }
  }
}

TEST(ConsoleTest, EditDistanceCountsInsertionsRemovalsChangesAndSwaps) {
  struct Case {
    const char* a;
    const char* b;
    std::size_t edits;
  };
  // Swapping two neighbours costs one edit, but a swapped pair cannot be edited again. That is why
  // "ca" to "abc" is 3: swapping to "ac" and then putting b in between would make 2 if it were
  // allowed.
  const Case cases[] = {
      {"", "", 0},
      {"abc", "abc", 0},
      {"", "abc", 3},
      {"int23", "int32", 1},  // two neighbours swapped
      {"kitten", "sitting", 3},
      {"getlen", "getpos", 3},
      {"ca", "abc", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    // Asked in both directions, because the distance must not depend on which name is the typed
    // one and which the known one.
    EXPECT_EQ(c.edits, bufkit_console::edit_distance(c.a, c.b));
    EXPECT_EQ(c.edits, bufkit_console::edit_distance(c.b, c.a));
  }
}

// A variable that holds a copy of a lent text gets a note when the pointer it was copied
// from goes stale, and only then.
TEST(ConsoleTest, NotesWhenALentTextGoesStale) {
  struct Case {
    const char* script;
    const char* note;  // the one note the last line gives, or "" for none
  };
  // A write ends a buffer's text only if it lengthens the buffer: "S" written at position 0
  // replaces a byte and gives no note. buffer_setlength, buffer_clear, buffer_readfromfile and
  // buffer_destroy give one for having run at all on that buffer. Texts from buffer_read_data live
  // in the shared result text instead, so a later result ends them, whichever export makes it.
  // "buffer B" stands for the real id, which is known only after the run.
  const Case cases[] = {
      {"s = buffer_tostring(b)\nbuffer_setpos(b, 6)\nbuffer_write_data(b, \"er\")",
       "note: s was copied from buffer_tostring's text, stale now: buffer_write_data lengthened "
       "buffer B\n"},
      {"s = buffer_read_string(b)\nbuffer_write_int32(b, 1)",
       "note: s was copied from buffer_read_string's text, stale now: buffer_write_int32 "
       "lengthened buffer B\n"},
      {"s = buffer_tostring(b)\nbuffer_setpos(b, 0)\nbuffer_write_data(b, \"S\")", ""},
      {"s = buffer_tostring(b)\nbuffer_setlength(b, 5)",
       "note: s was copied from buffer_tostring's text, stale now: buffer_setlength ran on "
       "buffer B\n"},
      {"s = buffer_tostring(b)\nbuffer_clear(b)",
       "note: s was copied from buffer_tostring's text, stale now: buffer_clear ran on buffer B\n"},
      {"s = buffer_tostring(b)\nbuffer_readfromfile(b, \"no-such-file\")",
       "note: s was copied from buffer_tostring's text, stale now: buffer_readfromfile ran on "
       "buffer B\n"},
      {"s = buffer_tostring(b)\nbuffer_destroy(b)",
       "note: s was copied from buffer_tostring's text, stale now: buffer_destroy ran on buffer "
       "B\n"},
      {"s = buffer_tostring(b)\no = buffer_create()\nbuffer_write_data(o, \"longer\")\n"
       "buffer_destroy(o)",
       ""},
      {"s = buffer_tostring(b)\ns = 1\nbuffer_clear(b)", ""},  // s holds no copy any more
      {"d = buffer_read_data(b, 2)\nmd5_result()",
       "note: d was copied from buffer_read_data's text, stale now: md5_result replaced the "
       "shared result text\n"},
      {"d = buffer_read_data(b, 2)\nbuffer_read_hex(b, 1)",
       "note: d was copied from buffer_read_data's text, stale now: buffer_read_hex replaced the "
       "shared result text\n"},
      {"d = buffer_read_data(b, 2)\nbuffer_read_hex(0, 1)", ""},  // on no buffer: no change
      {"d = buffer_read_data(b, 9)\nmd5_result()", ""},           // failed: the static ""
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    // Each case runs between a setup, which leaves "short" in b with the position at 0, and a
    // closing buffer_destroy(b), whose echo marks where the output of the case ends.
    const Output output = RunScript(
        "b = buffer_create()\nbuffer_write_string(b, \"short\")\n"
        "buffer_setpos(b, 0)\n" +
        std::string(c.script) + "\nbuffer_destroy(b)");
    ASSERT_TRUE(output.ok) << output.failure.message;
    const std::string printed = output.printed;
    // The search goes from the back because a case may destroy b itself; the last echo is the one
    // of the closing statement. That statement can make s stale too, so everything from its echo
    // on is left out of `seen` and such a note is not counted.
    const std::size_t last = printed.rfind("\nbuffer_destroy(b) -> ");
    ASSERT_NE(std::string::npos, last);
    // `last` is the newline that ends the final line of the case, so the newline before it marks
    // where that line starts. The expected note is compared with exactly this line.
    const std::size_t before = printed.rfind('\n', last - 1);
    std::string note = c.note;
    // The first line printed is the echo of b = buffer_create(), such as "b = 3", so the id starts
    // at index 4 and runs to the newline; "buffer B" then becomes "buffer 3". Notes about the
    // shared result text name no buffer, and an empty note has nothing to replace.
    const std::size_t id = note.find("buffer B");
    if (id != std::string::npos)
      note.replace(id, 8, "buffer " + printed.substr(4, printed.find('\n') - 4));
    const std::string seen = printed.substr(0, last + 1);
    std::size_t notes = 0;
    for (std::size_t at = seen.find("note: "); at != std::string::npos;
         at = seen.find("note: ", at + 1))
      ++notes;
    // Counting over all of `seen` also catches a second note, or one given by an earlier statement
    // than the last.
    EXPECT_EQ(note.empty() ? 0u : 1u, notes) << printed;
    if (!note.empty()) EXPECT_EQ(note, seen.substr(before + 1)) << printed;
  }
}

// The exports that end a lent text are the ones the export list's lifetimes name.
TEST(ConsoleTest, LentTextsEndWhereTheExportListSays) {
  for (const char* tag : {"buffer_storage", "result_text"}) {
    SCOPED_TRACE(tag);
    const bufkit_console::text_lifetime* lifetime = bufkit_console::find_lifetime(tag);
    ASSERT_NE(nullptr, lifetime);
    // Spaces at both ends let a name match as a whole word even where it opens or closes the
    // sentence.
    const std::string until = std::string(" ") + lifetime->valid_until + " ";
    std::vector<std::string> named;
    for (const bufkit_console::export_entry& entry : bufkit_console::exports()) {
      // The character after the name has to end the word, or buffer_write_buffer would be found
      // inside buffer_write_buffer_part. The break below keeps a name that is followed by
      // different characters in two places from being added twice.
      for (const char* after : {" ", ",", "."}) {
        if (until.find(std::string(" ") + entry.name + after) != std::string::npos) {
          named.emplace_back(entry.name);
          break;
        }
      }
    }
    const std::span<const char* const> ending = bufkit_console::ending_exports(tag);
    std::vector<std::string> ended(ending.begin(), ending.end());
    // Sorting takes the order out of the comparison, as the sentence and the table may name the
    // exports differently; a missing, extra or doubled name still shows.
    std::sort(named.begin(), named.end());
    std::sort(ended.begin(), ended.end());
    EXPECT_EQ(named, ended);
  }
}

TEST(ConsoleTest, HexdumpChangesNoBufferState) {
  ScopedBuffer id;
  // Brings position, length and error to values other than zero. Three bytes are written, the
  // position goes back to 1, and an int32 read needs four bytes where two are left, which sets the
  // error and leaves the position alone. A hexdump that moved the position or cleared the error
  // would then be noticed.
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
  // Apart from the unclosed call, each statement has a valid buffer_create() to the left of its
  // fault. A console that called exports while still reading the line would have created a buffer
  // before it met the fault; the unchanged ids show that names, argument counts, literal types and
  // variables are checked for the whole statement first.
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
  // Well-formed UTF-8 stays as it is unless it encodes a control character; other bytes are
  // escaped one by one. The sequence ed a0 80 would decode to U+D800 and f4 90 80 80 to U+110000,
  // neither of which UTF-8 may encode. After a cut sequence the text goes on as usual: e2 82 x
  // gives two escapes and a plain x.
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
  // 300 bytes make 19 rows of 16, the last one holding 12. The default view stops after 16 rows,
  // or 256 bytes, which leaves the 44 that the message below mentions.
  host.buffer_setlength(id, 300);
  host.buffer_setpos(id, 20);
  // Counts the rows by their start: a newline, two spaces and an offset, whose first hex digit is
  // 0 for a buffer this small.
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
  // The row starts at the position asked for, not at a multiple of 16: 18 is 0x12. Its four bytes
  // are 18 to 21, and the mark stands before byte 20, the buffer's position. The call's value is
  // the number of bytes shown.
  const Output part = RunScript("hexdump(" + name + ", 18, 4)");
  EXPECT_NE(std::string::npos, part.printed.find("\n  00000012  00 00>00 00    "));
  EXPECT_NE(std::string::npos, part.printed.find("-> 4\n"));
  EXPECT_EQ((BufferState{20, 300, 0}), StateOf(id));
}

TEST(ConsoleTest, Md5OfLeavesTheLibraryDigestAlone) {
  ScopedBuffer id;
  host.buffer_write_data(id, "abc");
  // Leaves a digest of the library open while the console works out two of its own. If md5_of went
  // through md5_begin and md5_end, the result read at the end would no longer be the digest of
  // "a".
  host.md5_begin();
  host.md5_readstring("a");
  const Output output = RunScript("print md5_of(" + IdText(id) + "), md5_of(\"\")");
  EXPECT_EQ("900150983cd24fb0d6963f7d28e17f72 d41d8cd98f00b204e9800998ecf8427e\n", output.printed);
  host.md5_end();
  EXPECT_STREQ("0cc175b9c0f1b6a831c399e269772661", host.md5_result());  // the digest of "a"
}

TEST(ConsoleTest, RunSharesVariablesAndReportsTheScriptsOwnLine) {
  ScratchDir dir;
  // Fails on purpose, as the console has no arithmetic: the + stands in column 7. The x it reads
  // comes from the calling script.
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
  // The type is the one a signal handler may write to. The flag is raised before the script
  // starts, so not even the first print runs.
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
  // The variable shares its first three letters with the helper hexdump, so one prefix has to
  // bring up both kinds. Names that can be called are completed with an opening parenthesis,
  // variables and statement words without.
  ASSERT_TRUE(session.run_script("hexagon = 1", failure));
  EXPECT_EQ((std::vector<std::string>{"buffer_getlength("}), session.completions("buffer_getl"));
  EXPECT_EQ((std::vector<std::string>{"hexagon", "hexdump("}), session.completions("hex"));
  EXPECT_EQ((std::vector<std::string>{"help"}), session.completions("hel"));
  // An empty prefix offers everything: 49 exports, 2 helpers, the 5 statement words and the
  // variable hexagon, 57 in all. A new export, helper or statement word changes this sum.
  EXPECT_EQ(49u + 2u, session.completions("").size() - 5u - 1u);  // and 5 statement words
  // The word at the end of the line is completed, inside a call too.
  EXPECT_EQ((std::vector<std::string>{"buffer_getlength("}),
            session.completions("print buffer_exists(buffer_getl"));
  // After help, a bare name or a topic: help takes no call form.
  EXPECT_EQ((std::vector<std::string>{"buffer_write_hex"}),
            session.completions("help buffer_write_he"));
  EXPECT_EQ((std::vector<std::string>{"grammar"}), session.completions("help gra"));
  EXPECT_EQ((std::vector<std::string>{"exit", "exports"}), session.completions("  help\tex"));
  EXPECT_EQ((std::vector<std::string>{"hexdump"}), session.completions("help hex"));  // no variable
  EXPECT_EQ((std::vector<std::string>{"hexagon", "hexdump("}), session.completions("print hex"));
}

TEST(ConsoleTest, HelpListsEveryExport) {
  const std::string help = bufkit_console::help_text();
// The include expands to one check for each entry of the export list, so new exports are covered
// without a change here. Name and parenthesis are searched as one piece, so buffer_write_buffer is
// not satisfied by buffer_write_buffer_part. The #undef after it lets later tests give the macro
// another body.
#define BUFKIT_X(name, result, params, ...) EXPECT_NE(std::string::npos, help.find(#name "("));
#include "bufkit_exports.inc"
#undef BUFKIT_X
  EXPECT_NE(std::string::npos, help.find("  buffer_write_buffer_part(destination n, source n, "
                                         "pos n, len n) -> n\n"));
  EXPECT_NE(std::string::npos, help.find("  md5_result() -> t\n"));
}

// help alone fits a screen of 80 columns and 24 rows, with room for the line typed and the
// next prompt, and names every export: the typed reads and writes once, with their types.
TEST(ConsoleTest, HelpFitsAnEightyByTwentyFourScreenAndNamesEveryExport) {
  const Output help = RunScript("help");
  ASSERT_TRUE(help.ok) << help.failure.message;
  std::size_t rows = 0;
  // Walks the text line by line; `end` is set in the body before the step at + 1 uses it.
  for (std::size_t at = 0, end; at < help.printed.size(); at = end + 1, ++rows) {
    end = help.printed.find('\n', at);
    // Has to stop the test, not just note the failure: npos + 1 wraps to 0, and the loop would
    // start over from the beginning without end.
    ASSERT_NE(std::string::npos, end);
    EXPECT_LE(end - at, 80u) << help.printed.substr(at, end - at);
  }
  // Of the 24 rows, one goes to the line typed and one to the next prompt.
  EXPECT_LE(rows, 22u) << help.printed;
  const std::string words = " " + Unwrapped(help.printed) + " ";
  // Finds a name only as a whole word, with a space or newline before it and a space, newline or
  // comma after it. `words` is padded with spaces so the first and last words count as well.
  const auto named = [&](const std::string& name) {
    for (const char* around : {" ", "\n"}) {
      for (const char* after : {" ", "\n", ","}) {
        if (words.find(around + name + after) != std::string::npos) return true;
      }
    }
    return false;
  };
  for (const bufkit_console::export_entry& entry : bufkit_console::exports()) {
    // Exports with a number rule are not listed by name; the help gives them once as
    // buffer_read_TYPE and buffer_write_TYPE, and the checks below ask for these two forms and for
    // each type.
    if (bufkit_console::find_number_rule(entry.name) == nullptr) {
      EXPECT_TRUE(named(entry.name)) << entry.name;
    }
  }
  EXPECT_TRUE(named("buffer_read_TYPE") && named("buffer_write_TYPE"));
  for (const bufkit_console::number_rule& rule : bufkit_console::number_rules()) {
    EXPECT_TRUE(named(rule.type)) << rule.type;
  }
  for (const bufkit_console::console_word& topic : bufkit_console::help_topics()) {
    EXPECT_TRUE(named(topic.usage)) << topic.usage;
  }
  EXPECT_TRUE(named("help NAME"));
}

TEST(ConsoleTest, HelpGrammarAndHelpExportsShowTheirParts) {
  const Output grammar = RunScript("help grammar");
  // A find that returns 0 means the text begins with this heading.
  EXPECT_EQ(0u, grammar.printed.find("Statements, one per line:\n"));
  EXPECT_NE(std::string::npos, grammar.printed.find("\\xHH escapes"));
  EXPECT_NE(std::string::npos, grammar.printed.find("At the prompt:"));
  // Phrases from running paragraphs are searched in the unwrapped text, since a line break may
  // fall between any two of their words.
  EXPECT_NE(std::string::npos, Unwrapped(grammar.printed).find("no ';' between statements"));
  EXPECT_NE(std::string::npos, Unwrapped(grammar.printed).find("no arithmetic"));
  const Output exports = RunScript("help exports");
  EXPECT_EQ(0u, exports.printed.find("Exports (n number, t text):\n"));
// Stricter than a search for the name alone: the export has to open a line of its own, indented by
// two spaces.
#define BUFKIT_X(name, ...) EXPECT_NE(std::string::npos, exports.printed.find("\n  " #name "("));
#include "bufkit_exports.inc"
#undef BUFKIT_X
}

// A host with keys of its own (the playground page) has its words in help, for the
// statements it names and the keys paragraph, and the terminal prompt's nowhere.
TEST(ConsoleTest, HelpTellsTheHostsOwnKeys) {
  // Static, so the array stays in place for as long as the session may look at it. The third text
  // is the one the list in help shows, the fourth the one help exit shows.
  static constexpr bufkit_console::console_word kOwn[] = {
      {"exit", "exit", "end the page's session", "Ends the page's session."},
  };
  std::string printed;
  bufkit_console::session session = SessionInto(printed);
  session.set_host_help({kOwn, "In the page: Stop stops a script.\n"});
  bufkit_console::problem failure;
  ASSERT_TRUE(session.run_script("help\nhelp grammar\nhelp exit\nhelp run", failure));
  // The host named only exit, yet its words take over the whole line that exit shares with quit.
  EXPECT_NE(std::string::npos, printed.find("  exit, quit              end the page's session\n"));
  EXPECT_NE(std::string::npos, printed.find("In the page: Stop stops a script.\nhelp NAME"));
  EXPECT_NE(std::string::npos, printed.find("exit\nEnds the page's session.\n"));
  EXPECT_EQ(std::string::npos, printed.find("At the prompt:"));
  EXPECT_EQ(std::string::npos, printed.find("Ctrl-D"));
  // The host said nothing about run, so that statement keeps the console's own description.
  EXPECT_NE(std::string::npos, printed.find("Runs the statements of a script file"));  // the console's
}

// A long hexdump reaches the host as it goes, in pieces of whole rows.
TEST(ConsoleTest, LongHexdumpArrivesInPiecesOfWholeRows) {
  // Keeps each piece apart instead of joining them, because the test is about where the output is
  // cut.
  std::vector<std::string> pieces;
  bufkit_console::session session(bufkit_console::exports_of(host),
                                  [&pieces](std::string_view shown) { pieces.emplace_back(shown); });
  bufkit_console::problem failure;
  // 65536 bytes at 16 to a row are 4096 rows, and the length -1 asks for all of them.
  ASSERT_TRUE(session.run_script("id = buffer_create()\nbuffer_setlength(id, 65536)\nhexdump(id, 0, -1)\n"
                                 "buffer_destroy(id)", failure));
  std::size_t rows = 0, dump_pieces = 0;
  for (const std::string& piece : pieces) {
    EXPECT_EQ('\n', piece.back());
    // A row has one | on each side of its text column. The buffer holds zero bytes only, so no |
    // comes from the data, and half the count is the number of rows. Pieces without any are echoes
    // of the other statements.
    const std::size_t in_piece = static_cast<std::size_t>(std::count(piece.begin(), piece.end(), '|')) / 2;
    if (in_piece > 0) ++dump_pieces;
    rows += in_piece;
  }
  EXPECT_EQ(4096u, rows);
  EXPECT_GT(dump_pieces, 1u);
}

// help NAME gives, for every export, what the one list says it does and of its failures.
TEST(ConsoleTest, HelpOfAnExportShowsItsSummaryAndFailuresFromTheList) {
// summary and failures have to be string literals in the list, since they are joined with their
// neighbours at compile time. The first newline in the text being the one in front of the summary
// proves that the summary is the second line, directly under the call form. The text is unwrapped
// first, as a long summary may be broken.
#define BUFKIT_X(name, result, params, failures, lifetime, summary, ...)             \
  {                                                                                  \
    const std::string shown = Unwrapped(RunScript("help " #name).printed);           \
    EXPECT_EQ(shown.find('\n'), shown.find("\n  " summary "\n")) << shown;           \
    EXPECT_NE(std::string::npos, shown.find("  failures: " failures "\n")) << shown; \
  }
#include "bufkit_exports.inc"
#undef BUFKIT_X
  const std::string data = Unwrapped(RunScript("help buffer_read_data").printed);
  EXPECT_EQ(0u, data.find("buffer_read_data(id n, len n) -> t\n"
                          "  Reads the next len bytes as a text, and moves past them.\n"
                          "  arguments: id (a number), len (a number)\n"
                          "  result: a text\n"));
  EXPECT_NE(std::string::npos, data.find("returned text: points into the one shared result text, "
                                         "valid until the next md5_result"));
  // buffer_getpos gives a number, so its help must not have a line on how long a returned text
  // lasts.
  EXPECT_EQ(std::string::npos,
            Unwrapped(RunScript("help buffer_getpos").printed).find("returned text"));
}

// The rules that help NAME gives where an export surprises hold for the loaded library:
// each claim, found in the help, and a script that shows it.
TEST(ConsoleTest, HelpOfSurprisingExportsStatesWhatTheLibraryDoes) {
  struct Case {
    const char* name;
    const char* claim;
    const char* script;  // the last statement shows what the claim says
    const char* shown;
  };
  // Each row ties a sentence of the help to a script that would contradict it if the library
  // changed. For example, one int32 makes 4 bytes, so moving to 1e9 ends at position 4; and of the
  // three digits "abc" only the pair ab makes a byte, which gives length 1.
  const Case cases[] = {
      {"buffer_write_hex", "either case",
       "b = buffer_create()\nbuffer_write_hex(b, \"aBcD\")\n"
       "buffer_read_hex(b, 0)\nbuffer_setpos(b, 0)\nbuffer_read_hex(b, 2)",
       "\"abcd\""},
      {"buffer_write_hex", "\"4g\" stores 40",
       "b = buffer_create()\nbuffer_write_hex(b, \"4g\")\n"
       "buffer_setpos(b, 0)\nbuffer_read_hex(b, 1)",
       "\"40\""},
      {"buffer_write_hex", "\"abc\" stores ab",
       "b = buffer_create()\nbuffer_write_hex(b, \"abc\")\nbuffer_getlength(b)", "1"},
      {"buffer_setpos", "buffer_setpos(id, 1e9) moves to the end and answers 1",
       "b = buffer_create()\nbuffer_write_int32(b, 1)\nbuffer_setpos(b, 1e9)\nbuffer_getpos(b)",
       "4"},
      {"buffer_setpos", "negative pos is 0",
       "b = buffer_create()\nbuffer_write_int32(b, 1)\nbuffer_setpos(b, -3)\nbuffer_getpos(b)",
       "0"},
      {"md5_result", "0123456789abcdeffedcba9876543210 right after md5_begin",
       "md5_begin()\nmd5_result()", "\"0123456789abcdeffedcba9876543210\""},
      {"buffer_tostring", "starts with a zero byte shows as \"\"",
       "b = buffer_create()\nbuffer_write_hex(b, \"0041\")\nbuffer_tostring(b)", "\"\""},
      {"buffer_readfromfile", "/dev/null",
       "b = buffer_create()\nbuffer_readfromfile(b, \"/dev/null\")", "0"},
      {"buffer_write_buffer", "writes nothing",
       "b = buffer_create()\nbuffer_write_int8(b, 1)\nbuffer_write_buffer(b, b)\n"
       "buffer_getlength(b)",
       "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": " + c.claim);
    EXPECT_NE(std::string::npos,
              Unwrapped(RunScript(std::string("help ") + c.name).printed).find(c.claim));
#if defined(_WIN32)
    // Comes after the help check, so the sentence is still looked for on Windows and only the
    // script is left out.
    if (std::string_view(c.claim) == "/dev/null") continue;  // a Linux path
#endif
    const Output run = RunScript(c.script);
    ASSERT_TRUE(run.ok) << run.failure.message;
    // Only the end of the output counts, which is the echo of the last statement; the lines before
    // it are setup.
    EXPECT_TRUE(std::string_view(run.printed).ends_with(std::string(" -> ") + c.shown + "\n"))
        << run.printed;
  }
}

// Every example that help gives of a typed write or read holds for the loaded library, run
// as a user would type it: the value as the console shows it, the bytes as
// buffer_read_hex shows them.
TEST(ConsoleTest, HelpOfTypedNumbersStatesWhatTheLibraryDoes) {
  std::size_t rules = 0;
  for (const bufkit_console::number_rule& rule : bufkit_console::number_rules()) {
    SCOPED_TRACE(rule.type);
    const std::string write = std::string("buffer_write_") + rule.type;
    const std::string read = std::string("buffer_read_") + rule.type;
    // Builds both names from the type and asks for them in the export list, so a rule whose type
    // fits no pair of exports ends the test here.
    ASSERT_NE(nullptr, bufkit_console::find_export(write));
    ASSERT_NE(nullptr, bufkit_console::find_export(read));
    ++rules;
    const std::string write_help = Unwrapped(RunScript("help " + write).printed);
    EXPECT_NE(std::string::npos, write_help.find("\n  stores: the ")) << write_help;
    const std::string read_help = Unwrapped(RunScript("help " + read).printed);
    EXPECT_NE(std::string::npos, read_help.find("\n  reads: ")) << read_help;
    for (const bufkit_console::number_example& example : rule.writes) {
      // The console's own formatting gives the text that the help must contain and that the script
      // below types in, so the example is tested exactly as a reader would copy it.
      const std::string value = bufkit_console::format_number(example.value);
      const std::string bytes = example.bytes;
      EXPECT_NE(std::string::npos, write_help.find(value + " stores " + bytes)) << write_help;
      // Writes the value, goes back to the start and reads the bytes as hex. Two hex digits make a
      // byte, so an example of 8 digits asks for 4 bytes.
      const Output stored =
          RunScript("b = buffer_create()\nbuffer_write_" + std::string(rule.type) + "(b, " + value +
                    ")\nbuffer_setpos(b, 0)\nprint buffer_read_hex(b, " +
                    std::to_string(bytes.size() / 2) + ")\nbuffer_destroy(b)");
      ASSERT_TRUE(stored.ok) << stored.failure.message;
      // print puts the bytes on a line of their own; the newlines on both sides demand the whole
      // line, so a longer result that merely contains the bytes does not pass.
      EXPECT_NE(std::string::npos, stored.printed.find("\n" + bytes + "\n")) << value << "\n"
                                                                             << stored.printed;
    }
    for (const bufkit_console::number_example& example : rule.reads) {
      const std::string value = bufkit_console::format_number(example.value);
      const std::string bytes = example.bytes;
      EXPECT_NE(std::string::npos, read_help.find(bytes + " reads as " + value)) << read_help;
      // The other direction: the bytes go in as hex and come out through the typed read.
      const Output got =
          RunScript("b = buffer_create()\nbuffer_write_hex(b, \"" + bytes +
                    "\")\nbuffer_setpos(b, 0)\nprint " + read + "(b)\nbuffer_destroy(b)");
      ASSERT_TRUE(got.ok) << got.failure.message;
      EXPECT_NE(std::string::npos, got.printed.find("\n" + value + "\n")) << bytes << "\n"
                                                                          << got.printed;
    }
  }
  // Without this count, a table that had lost rules would pass with fewer rounds of the loop, or
  // with none.
  EXPECT_EQ(10u, rules);  // the ten number types of the typed reads and writes
}

}  // namespace
}  // namespace bufkit_test
