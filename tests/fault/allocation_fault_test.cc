// Every allocation of a set of scripted sessions is made to fail in turn. Each step must
// then give its documented failure (a write: error code 2 with the buffer as it was;
// buffer_setlength: 0 with the buffer as it was; a computed text: the static empty text
// with the buffer as it was; a load: 0 with the buffer empty), every step unaffected by a
// failure must give what the same step gives without faults, and nothing may leak (the
// sanitizer build and valgrind check that).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "bufkit.h"
#include "fault/failing_heap.h"

namespace {

// What a step may do when one of its allocations is refused.
enum class on_refusal { none, write, set_length, text, load };

struct step {
  const char* name;
  double id;  // the buffer it acts on
  on_refusal kind;
  std::function<std::variant<double, std::string>()> call;
};

struct buffer_state {
  std::string content;
  double position, length, error;
  bool has_storage;
  bool terminated;  // the content can be handed out as a text: a zero follows it
  bool operator==(const buffer_state&) const = default;
};

buffer_state state_of(double id) {
  const char* text = buffer_tostring(id);
  const auto length = static_cast<std::size_t>(buffer_getlength(id));
  return {std::string(text, length), buffer_getpos(id),          buffer_getlength(id),
          buffer_geterror(id),       text != buffer_tostring(0), text[length] == '\0'};
}

const char* const kEmptyText = buffer_tostring(0);

using outcome = std::variant<double, std::string>;

outcome text_result(const char* text) {
  if (text == nullptr) return std::string("<null>");
  return text == kEmptyText ? std::string("<empty_text>") : std::string(text);
}

struct observed {
  outcome result;
  std::vector<buffer_state> before, after;
  long refusals;
};

void destroy_all() {
  for (int id = 1; id <= 100; ++id) buffer_destroy(id);
}

// Runs the session with request `fail_at` refused, recording every step.
std::vector<observed> run(const std::vector<step>& session, long fail_at, int buffers) {
  destroy_all();
  for (int i = 0; i < buffers; ++i) buffer_create();
  buffer_read_data(1, 1e12);  // too long to hold: releases the shared result text
  failing_heap::requests = 0;
  failing_heap::fail_at = fail_at;
  std::vector<observed> steps;
  for (const step& s : session) {
    observed o;
    for (int id = 1; id <= buffers; ++id) o.before.push_back(state_of(id));
    const long refused = failing_heap::refusals;
    o.result = s.call();
    o.refusals = failing_heap::refusals - refused;
    for (int id = 1; id <= buffers; ++id) o.after.push_back(state_of(id));
    steps.push_back(std::move(o));
  }
  failing_heap::fail_at = -1;
  return steps;
}

std::string Describe(const outcome& o) {
  return std::holds_alternative<double>(o) ? std::to_string(std::get<double>(o))
                                           : "\"" + std::get<std::string>(o) + "\"";
}

void expect_documented(const std::vector<step>& session, int buffers) {
  const std::vector<observed> clean = run(session, -1, buffers);
  const long total = failing_heap::requests;
  ASSERT_GT(total, 0);
  testing::Test::RecordProperty("refused_allocations", static_cast<int>(total));
  for (long n = 0; n < total; ++n) {
    SCOPED_TRACE("request " + std::to_string(n) + " of " + std::to_string(total) + " refused");
    const std::vector<observed> faulty = run(session, n, buffers);
    bool diverged = false;
    long refusals = 0;
    for (std::size_t i = 0; i < session.size(); ++i) {
      const step& s = session[i];
      const observed& o = faulty[i];
      SCOPED_TRACE(s.name);
      refusals += o.refusals;
      const auto target = static_cast<std::size_t>(s.id) - 1;
      if (o.refusals == 0) {
        if (!diverged) {
          EXPECT_EQ(Describe(clean[i].result), Describe(o.result));
          EXPECT_TRUE(clean[i].after == o.after);
        }
        continue;
      }
      diverged = true;
      buffer_state expected = o.before[target];
      switch (s.kind) {
        case on_refusal::write:
          EXPECT_EQ(1.0, std::get<double>(o.result));
          if (expected.error == 0) expected.error = 2;
          if (expected.length == 0) expected.has_storage = false;  // released before growing
          break;
        case on_refusal::set_length:
          EXPECT_EQ(0.0, std::get<double>(o.result));
          if (expected.length == 0) expected.has_storage = false;
          break;
        case on_refusal::text:
          EXPECT_EQ("<empty_text>", std::get<std::string>(o.result));
          break;
        case on_refusal::load:
          EXPECT_EQ(0.0, std::get<double>(o.result));
          expected = {"", 0, 0, 0, false, true};
          break;
        case on_refusal::none:
          ADD_FAILURE() << "this step should not allocate";
      }
      EXPECT_TRUE(expected == o.after[target])
          << "position " << o.after[target].position << ", length " << o.after[target].length
          << ", error " << o.after[target].error;
    }
    EXPECT_EQ(1, refusals);
  }
  destroy_all();
}

#define NUMBER(expression) [] { return outcome{expression}; }
#define TEXT(expression) [] { return text_result(expression); }

TEST(AllocationFaultTest, WritesOfEveryKind) {
  const std::vector<step> session = {
      {"int32", 1, on_refusal::write, NUMBER(buffer_write_int32(1, 258))},
      {"string", 1, on_refusal::write, NUMBER(buffer_write_string(1, "a string of some length"))},
      {"float64", 1, on_refusal::write, NUMBER(buffer_write_float64(1, 0.5))},
      {"data", 1, on_refusal::write, NUMBER(buffer_write_data(1, std::string(200, 'd').c_str()))},
      {"hex", 1, on_refusal::write, NUMBER(buffer_write_hex(1, std::string(600, 'a').c_str()))},
      {"copy into empty", 2, on_refusal::write, NUMBER(buffer_write_buffer(2, 1))},
      {"part", 3, on_refusal::write, NUMBER(buffer_write_buffer_part(3, 1, 10, 500))},
      {"own text back", 2, on_refusal::write, NUMBER(buffer_write_data(2, buffer_tostring(2)))},
      {"own hex back", 3, on_refusal::write, NUMBER(buffer_write_hex(3, buffer_tostring(3)))},
      {"uint8 after", 1, on_refusal::write, NUMBER(buffer_write_uint8(1, 7))},
  };
  expect_documented(session, 3);
}

// Texts appended at the end of the content are stored in the block's room before they are
// measured: those that fit must not allocate, and one that outruns the room grows the block
// once; refused, it leaves the content and its terminator as they were, whatever it stored
// in the room.
TEST(AllocationFaultTest, TextsAppendedIntoTheRoomAndBeyondIt) {
  const std::vector<step> session = {
      {"length 100", 1, on_refusal::set_length, NUMBER(buffer_setlength(1, 100))},
      {"to the end", 1, on_refusal::none, NUMBER(buffer_setpos(1, 100))},
      {"data within the room", 1, on_refusal::none, NUMBER(buffer_write_data(1, "within"))},
      {"hex within the room", 1, on_refusal::none, NUMBER(buffer_write_hex(1, "0a1b2c3d"))},
      {"string filling the room", 1, on_refusal::none,
       NUMBER(buffer_write_string(1, std::string(127 - 110 - 1, 's').c_str()))},
      {"hex past the room", 1, on_refusal::write,
       NUMBER(buffer_write_hex(1, std::string(600, 'e').c_str()))},
      {"data past the room", 1, on_refusal::write,
       NUMBER(buffer_write_data(1, std::string(5000, 'd').c_str()))},
      {"string past the room", 1, on_refusal::write,
       NUMBER(buffer_write_string(1, std::string(9000, 't').c_str()))},
      {"into the empty block", 2, on_refusal::set_length, NUMBER(buffer_setlength(2, 0))},
      {"hex past an empty block", 2, on_refusal::write,
       NUMBER(buffer_write_hex(2, std::string(130, 'F').c_str()))},
      {"rewind", 2, on_refusal::none, NUMBER(buffer_setpos(2, 10))},
      {"data across the end", 2, on_refusal::write,
       NUMBER(buffer_write_data(2, std::string(300, 'x').c_str()))},
  };
  expect_documented(session, 2);
}

// Texts written inside the content: those that end within the block never allocate, and
// one that runs past it grows the block once; refused, it leaves the content it would have
// overwritten as it was, with its terminator. Hex texts of several mebibytes wait in the
// block's room first; shorter ones, and data, are measured first.
TEST(AllocationFaultTest, TextsWrittenInsideTheContent) {
  constexpr double kMiB = 1 << 20;
  const std::vector<step> session = {
      {"length 100", 1, on_refusal::set_length, NUMBER(buffer_setlength(1, 100))},
      {"inside", 1, on_refusal::none, NUMBER(buffer_setpos(1, 10))},
      {"data inside", 1, on_refusal::none, NUMBER(buffer_write_data(1, "inside"))},
      {"hex inside", 1, on_refusal::none, NUMBER(buffer_write_hex(1, "0a1b2c3d"))},
      {"near the end", 1, on_refusal::none, NUMBER(buffer_setpos(1, 90))},
      {"hex across the end", 1, on_refusal::none,
       NUMBER(buffer_write_hex(1, std::string(2 * 37, 'c').c_str()))},
      {"rewind", 1, on_refusal::none, NUMBER(buffer_setpos(1, 50))},
      {"string past the block", 1, on_refusal::write,
       NUMBER(buffer_write_string(1, std::string(200, 's').c_str()))},
      {"rewind again", 1, on_refusal::none, NUMBER(buffer_setpos(1, 3))},
      {"hex past the block", 1, on_refusal::write,
       NUMBER(buffer_write_hex(1, std::string(600, 'e').c_str()))},
      {"length 5 MiB", 2, on_refusal::set_length, NUMBER(buffer_setlength(2, 5 * kMiB))},
      {"at 1 MiB", 2, on_refusal::none, NUMBER(buffer_setpos(2, kMiB))},
      {"long hex inside", 2, on_refusal::none,
       NUMBER(buffer_write_hex(2, std::string(4 * (1 << 20) + 2, 'b').c_str()))},
      {"at 4 MiB", 2, on_refusal::none, NUMBER(buffer_setpos(2, 4 * kMiB))},
      {"long hex past the block", 2, on_refusal::write,
       NUMBER(buffer_write_hex(2, std::string(9 * (1 << 20), 'D').c_str()))},
  };
  expect_documented(session, 2);
}

// Typed writes on both sides of each block boundary: those that fit the block (in place,
// or appended up to the last byte before the terminator) must not allocate at all; those
// that reach the capacity grow, and a refused growth leaves the buffer as it was.
TEST(AllocationFaultTest, TypedWritesAtTheBlockBoundaries) {
  const std::vector<step> session = {
      {"float32 into no storage", 1, on_refusal::write, NUMBER(buffer_write_float32(1, 1.5))},
      {"length 59", 1, on_refusal::set_length, NUMBER(buffer_setlength(1, 59))},
      {"to the end", 1, on_refusal::none, NUMBER(buffer_setpos(1, 59))},
      {"int16 within the block", 1, on_refusal::none, NUMBER(buffer_write_int16(1, -2))},
      {"uint16 filling the block", 1, on_refusal::none, NUMBER(buffer_write_uint16(1, 7))},
      {"uint8 at the capacity", 1, on_refusal::write, NUMBER(buffer_write_uint8(1, 9))},
      {"float64 within the new block", 1, on_refusal::none, NUMBER(buffer_write_float64(1, 2))},
      {"rewind", 1, on_refusal::none, NUMBER(buffer_setpos(1, 0))},
      {"int64 in place", 1, on_refusal::none, NUMBER(buffer_write_int64(1, -3))},
      {"length 60", 2, on_refusal::set_length, NUMBER(buffer_setlength(2, 60))},
      {"near the end", 2, on_refusal::none, NUMBER(buffer_setpos(2, 58))},
      {"int32 across the end", 2, on_refusal::none, NUMBER(buffer_write_int32(2, 5))},
      {"uint64 at the capacity", 2, on_refusal::write, NUMBER(buffer_write_uint64(2, 6))},
      {"int8 appended", 2, on_refusal::none, NUMBER(buffer_write_int8(2, -1))},
      {"uint32 appended", 2, on_refusal::none, NUMBER(buffer_write_uint32(2, 4e9))},
  };
  expect_documented(session, 2);
}

TEST(AllocationFaultTest, LengthsTextsAndLoads) {
  const std::string path =
      (std::filesystem::temp_directory_path() /
       ("bufkit-fault-load-" + std::to_string(std::random_device{}()) + ".bin"))
          .string();  // unique: several runs of the suite may share the folder
  std::ofstream(path, std::ios::binary) << std::string(3000, 'f');
  static std::string load_path, save_path, small_path;
  load_path = path;
  save_path = path + ".saved";
  small_path = path + ".small";
  std::ofstream(small_path, std::ios::binary) << std::string(100, 's');
  const std::vector<step> session = {
      {"setlength 0", 1, on_refusal::set_length, NUMBER(buffer_setlength(1, 0))},
      {"setlength 100", 1, on_refusal::set_length, NUMBER(buffer_setlength(1, 100))},
      {"setlength 5000", 1, on_refusal::set_length, NUMBER(buffer_setlength(1, 5000))},
      {"setlength 10", 1, on_refusal::set_length, NUMBER(buffer_setlength(1, 10))},
      {"read_data", 1, on_refusal::text, TEXT((buffer_setpos(1, 0), buffer_read_data(1, 5)))},
      {"read_hex", 1, on_refusal::text, TEXT(buffer_read_hex(1, 5))},
      {"read_hex 0", 1, on_refusal::text, TEXT(buffer_read_hex(1, 0))},
      {"md5_result", 1, on_refusal::text, TEXT((md5_begin(), md5_end(), md5_result()))},
      {"load", 2, on_refusal::load, NUMBER(buffer_readfromfile(2, load_path.c_str()))},
      {"save", 2, on_refusal::none, NUMBER(buffer_writetofile(2, save_path.c_str()))},
      {"load again", 1, on_refusal::load, NUMBER(buffer_readfromfile(1, load_path.c_str()))},
      // A block that already has the file's capacity is loaded into as it is.
      {"reload", 1, on_refusal::none, NUMBER(buffer_readfromfile(1, load_path.c_str()))},
      {"load a smaller file", 1, on_refusal::load,
       NUMBER(buffer_readfromfile(1, small_path.c_str()))},
  };
  expect_documented(session, 2);
  std::filesystem::remove(path);
  std::filesystem::remove(save_path);
  std::filesystem::remove(small_path);
}

// A read's result text is sized for the whole count before the read is tried: when that
// storage is refused, the read never happens, so a read past the end leaves error code 0.
TEST(AllocationFaultTest, ResultTextIsSizedBeforeTheReadIsTried) {
  destroy_all();
  buffer_create();
  buffer_write_data(1, "abc");
  buffer_read_data(1, 1e12);  // releases the shared result text
  const long refused = failing_heap::refusals;
  failing_heap::requests = 0;
  failing_heap::fail_at = 0;
  EXPECT_STREQ("", buffer_read_data(1, 100));
  failing_heap::fail_at = -1;
  EXPECT_EQ(1, failing_heap::refusals - refused);
  EXPECT_EQ(0, buffer_geterror(1));
  EXPECT_STREQ("", buffer_read_data(1, 100));  // with the storage had, the read fails
  EXPECT_EQ(1, buffer_geterror(1));
  EXPECT_EQ(3, buffer_getpos(1));
  destroy_all();
}

}  // namespace
