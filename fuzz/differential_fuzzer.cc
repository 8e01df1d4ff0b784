// Differential fuzzing: the input becomes a sequence of calls of every export, with ids,
// positions, lengths, counts, values and texts drawn from it (input.h: special doubles
// included, texts up to 64 KiB, and texts the library itself returned). Each call's result,
// and the position, length, error code, storage and content of every buffer it touched, must
// match the model (model.h); OpenSSL checks the model's MD5 on every plain digest. The
// library runs on a heap that refuses the allocation the input chooses, and every block above
// 1 MiB, so allocation failures are fuzzed and no input can make the library or the model
// hold more than about 100 MiB; and on save steps of which the input may fail one, after
// which the folder must hold the old file (or the new one, when only the final directory sync
// failed) and nothing else. The kernels the library does not pick here run directly on the
// same texts and blocks (kernel_checks.h), so every path is fuzzed wherever the processor can
// run it.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bufkit.h"
#include "compare.h"
#include "fault/failing_heap.h"
#include "fault/failing_save_steps.h"
#include "input.h"
#include "kernel_checks.h"
#include "md5_oracle.h"
#include "model.h"
#include "scratch_folder.h"

namespace fuzz {
namespace {

constexpr std::size_t kBlockLimit = 1 << 20;  // the largest block the library may take

// True when the heap refused a request since `mark`, which then moves on.
bool refused(long& mark) {
  const bool any = failing_heap::refusals != mark;
  mark = failing_heap::refusals;
  return any;
}

void expect_no_refusal(long& mark, const char* what) {
  check(!refused(mark), what, "a call that needs no storage asked the heap");
}

double (*const kWrites[kTypes])(double, double) = {
    buffer_write_int8,    buffer_write_uint8,  buffer_write_int16, buffer_write_uint16,
    buffer_write_int32,   buffer_write_uint32, buffer_write_int64, buffer_write_uint64,
    buffer_write_float32, buffer_write_float64};
double (*const kReads[kTypes])(double) = {
    buffer_read_int8,    buffer_read_uint8,  buffer_read_int16, buffer_read_uint16,
    buffer_read_int32,   buffer_read_uint32, buffer_read_int64, buffer_read_uint64,
    buffer_read_float32, buffer_read_float64};

// A write the model follows: as defined, or as refused when the heap said no.
void model_write_or_refusal(model_buffer* b, const std::vector<std::uint8_t>& bytes, long& mark,
                            bool own_source = false) {
  if (refused(mark)) {
    check(b != nullptr && b->error == 0 && !bytes.empty(), "write", "refusal of no allocation");
    model_refused_write(*b, own_source);
  } else if (b != nullptr) {
    model_write(*b, bytes);
  }
}

// A computed text (read_data, read_hex): "" with the buffer untouched when the result text
// could not be sized, else the model's read.
std::string model_text_read(model_buffer* b, std::uint32_t n, bool hex, long& mark) {
  if (refused(mark)) return "";
  if (b == nullptr || (hex ? 2.0 * n : n) >= kLimit) return "";
  const auto bytes = model_read(*b, n);
  if (!bytes) return "";
  return hex ? hex_of(*bytes) : as_text(*bytes);
}

void model_feed(model_state& m, const std::vector<std::uint8_t>& bytes) {
  md5_update(m.md5, bytes);
  if (bytes.empty()) return;
  if (m.md5_plain == model_state::feeding) {
    oracle_update(bytes);
  } else {
    m.md5_plain = model_state::not_plain;
  }
}

void end_digest(model_state& m) {
  check_equal(md5_end(), 1, "md5_end");
  md5_finish(m.md5);
  if (m.md5_plain == model_state::feeding) {
    m.md5_plain = model_state::ended;
    m.oracle_digest = oracle_end();
  } else {
    m.md5_plain = model_state::not_plain;
  }
}

void check_result(model_state& m, long& mark) {
  const char* digest = md5_result();
  if (refused(mark)) {
    check(digest == kEmptyText, "md5_result", "a refused result text is not the static \"\"");
    note_result(m, digest, "");
    return;
  }
  compare_text(digest, md5_hex(m.md5), "md5_result against the model's context");
  note_result(m, digest, md5_hex(m.md5));
  if (m.md5_plain == model_state::ended) {
    compare_text(digest, m.oracle_digest, "md5_result against OpenSSL");
  }
}

// The model's view of a result text for an invalid id or a failure is "".
void run_call(model_state& m, input& in) {
  const int op = in.byte() % 37;

  const double id = pick_id(in);
  model_buffer* b = model_slot(m, id);
  long mark = failing_heap::refusals;
  switch (op) {
    case 0: {  // create
      int free_slot = -1;
      for (int i = 0; i < 100 && free_slot < 0; ++i) {
        if (!m.slots[i].in_use) free_slot = i;
      }
      check_equal(buffer_create(), free_slot + 1, "create");
      if (free_slot >= 0) m.slots[static_cast<std::size_t>(free_slot)] = model_buffer{true};
      break;
    }
    case 1:
      check_equal(buffer_destroy(id), b ? 1 : -1, "destroy");
      if (b) *b = model_buffer{};
      break;
    case 2:
      check_equal(buffer_clearerror(id), b ? 1 : -1, "clearerror");
      if (b) b->error = 0;
      break;
    case 3:
      check_equal(buffer_clear(id), b ? 1 : -1, "clear");
      if (b) *b = model_buffer{true};
      break;
    case 4: {
      const double pos = pick_position(in, b);
      check_equal(buffer_setpos(id, pos), b ? 1 : -1, "setpos");
      if (b)
        b->position =
            std::min<std::uint32_t>(model_uint32(pos), static_cast<std::uint32_t>(b->bytes.size()));
      break;
    }
    case 5: {
      const double len = pick_position(in, b);
      const std::uint32_t n = model_uint32(len);
      const double actual = buffer_setlength(id, len);
      if (refused(mark)) {
        check(b != nullptr && n < kLimit, "setlength", "refusal of no allocation");
        check_equal(actual, 0, "refused setlength");
        if (b->bytes.empty()) b->has_storage = false;
      } else {
        check_equal(actual, !b ? -1 : n >= kLimit ? 0 : 1, "setlength");
        if (b && n < kLimit) {
          b->bytes.resize(n, 0);
          b->position = std::min(b->position, n);
          b->has_storage = true;
        }
      }
      break;
    }
    case 6:
    case 7:
    case 8: {  // typed write
      const int type = in.byte() % kTypes;
      const double value = pick_value(in);
      check_equal(kWrites[type](id, value), b ? 1 : -1, "typed write");
      std::vector<std::uint8_t> bytes;
      encode(type, value, bytes);
      model_write_or_refusal(b, bytes, mark);
      break;
    }
    case 9:
    case 10: {  // typed read
      const int type = in.byte() % kTypes;
      const double actual = kReads[type](id);
      if (!b) {
        check_equal(actual, -1, "typed read of no buffer");
        break;
      }
      const auto bytes = model_read(*b, static_cast<std::uint32_t>(kSizes[type]));
      check_equal(actual, bytes ? decode(type, *bytes) : 0.0, "typed read");
      break;
    }
    case 11: {
      const std::string text = pick_text(in);
      check_equal(buffer_write_string(id, text.c_str()), b ? 1 : -1, "write_string");
      auto bytes = bytes_of(text);
      bytes.push_back(0);
      model_write_or_refusal(b, bytes, mark);
      break;
    }
    case 12: {
      const char* actual = buffer_read_string(id);
      std::string expected;
      if (b && b->error == 0) {
        const auto begin = b->bytes.begin() + b->position;
        const auto zero = std::find(begin, b->bytes.end(), 0);
        if (zero == b->bytes.end()) {
          b->error = 1;
        } else {
          expected.assign(begin, zero);
          b->position = static_cast<std::uint32_t>(zero - b->bytes.begin()) + 1;
        }
      }
      compare_text(actual, expected, "read_string");
      break;
    }
    case 13:
    case 14:
    case 15: {  // write_data, write_hex of a drawn text
      const std::string text = pick_text(in);
      const bool hex = op != 13;
      check_equal(hex ? buffer_write_hex(id, text.c_str()) : buffer_write_data(id, text.c_str()),
                  b ? 1 : -1, "write_data/hex");
      model_write_or_refusal(b, hex ? unhex(text) : bytes_of(text), mark);
      if (hex) {
        check_hex_kernels(text);
      } else {
        check_text_copy_kernels(text);
      }
      break;
    }
    case 16:
    case 17:
    case 18: {  // read_data, read_hex
      const double count = pick_count(in);
      const bool hex = op != 16;
      const char* actual = hex ? buffer_read_hex(id, count) : buffer_read_data(id, count);
      const std::string expected = model_text_read(b, model_uint32(count), hex, mark);
      compare_text(actual, expected, hex ? "read_hex" : "read_data");
      if (b) note_result(m, actual, expected);
      break;
    }
    case 19:
    case 20: {  // copies
      const double source = pick_id(in);
      model_buffer* s = model_slot(m, source);
      const bool part = op == 20;
      const double pos = part ? pick_position(in, s) : 0, len = part ? pick_count(in) : 0;
      const double actual =
          part ? buffer_write_buffer_part(id, source, pos, len) : buffer_write_buffer(id, source);
      check_equal(actual, b && s ? 1 : -1, "copy");
      if (b && s && b != s) {
        model_write_or_refusal(b, part ? model_part(*s, pos, len) : s->bytes, mark);
      } else {
        expect_no_refusal(mark, "copy");
      }
      compare_buffer(m, source);
      break;
    }
    case 21: {  // save, perhaps with one of its steps failing
      const int k = in.byte() % kPaths;
      const long failures = failing_save_steps::failures;
      const double actual = buffer_writetofile(id, file_path(k).c_str());
      auto* file = file_of(k) >= 0 ? &m.files[static_cast<std::size_t>(file_of(k))] : nullptr;
      if (failing_save_steps::failures != failures) {
        check(b != nullptr, "writetofile", "a step taken for no buffer");
        check_equal(actual, 0, "writetofile with a failing step");
        // Until the rename the target keeps what it held; only the sync comes after it.
        if (file && std::strcmp(failing_save_steps::failed, "sync") == 0) *file = b->bytes;
      } else {
        check_equal(actual, !b ? -1 : file || k == kNull ? 1 : 0, "writetofile");
        if (b && file) *file = b->bytes;
      }
      expect_no_refusal(mark, "writetofile");
      compare_folder(m);
      break;
    }
    case 22: {  // load
      const int k = in.byte() % kPaths;
      const auto* content = model_content(m, k);
      const bool exists = content != nullptr && k != kNull;  // a device tells no size
      const double actual = buffer_readfromfile(id, file_path(k).c_str());
      if (refused(mark)) {
        check(b != nullptr && exists, "readfromfile", "refusal of no allocation");
        check_equal(actual, 0, "refused readfromfile");
        *b = model_buffer{true};
      } else {
        check_equal(actual, !b ? -1 : exists ? 1 : 0, "readfromfile");
        if (b) *b = exists ? model_buffer{true, *content, 0, 0, true} : model_buffer{true};
      }
      break;
    }
    case 23:
      check_equal(md5_begin(), 1, "md5_begin");
      md5_reset(m.md5);
      oracle_begin();
      m.md5_plain = model_state::feeding;
      break;
    case 24:
    case 25:
    case 26:
    case 27: {  // feeds
      bool fed = true;
      std::vector<std::uint8_t> bytes;
      if (op == 24) {
        const std::string text = pick_text(in);
        check_equal(md5_readstring(text.c_str()), 1, "md5_readstring");
        bytes = bytes_of(text);
      } else if (op == 25) {
        check_equal(md5_readbuffer(id), b ? 1 : -1, "md5_readbuffer");
        fed = b != nullptr;
        if (b) bytes = b->bytes;
      } else if (op == 26) {
        const double pos = pick_position(in, b), len = pick_count(in);
        check_equal(md5_readbuffer_part(id, pos, len), b ? 1 : -1, "md5_readbuffer_part");
        fed = b != nullptr;
        if (b) bytes = model_part(*b, pos, len);
      } else {
        const int k = in.byte() % kPaths;
        const auto* content = model_content(m, k);
        fed = content != nullptr;
        check_equal(md5_readfile(file_path(k).c_str()), fed ? 1 : 0, "md5_readfile");
        if (fed) bytes = *content;
      }
      if (fed) model_feed(m, bytes);
      expect_no_refusal(mark, "md5 feed");
      check_md5_kernels(bytes);
      break;
    }
    case 28:
    case 29:
      end_digest(m);
      break;
    case 30:
    case 31:
      check_result(m, mark);
      break;
    case 32: {  // a buffer's own text passed back into a write
      const double source = pick_id(in);
      model_buffer* s = model_slot(m, source);
      const char* text = buffer_tostring(source);
      const std::string expected_text = s ? as_text(s->bytes) : "";
      const std::uint8_t how = in.byte() % 3;
      const double actual = how == 0   ? buffer_write_string(id, text)
                            : how == 1 ? buffer_write_data(id, text)
                                       : buffer_write_hex(id, text);
      check_equal(actual, b ? 1 : -1, "write of a returned text");
      auto bytes = how == 2 ? unhex(expected_text) : bytes_of(expected_text);
      if (how == 0) bytes.push_back(0);
      model_write_or_refusal(b, bytes, mark, b != nullptr && b == s);
      compare_buffer(m, source);
      break;
    }
    case 33: {  // a result text passed back
      const double source = pick_id(in);
      model_buffer* s = model_slot(m, source);
      const double count = pick_count(in);
      const bool hex = in.byte() % 2 == 0;
      const char* text = hex ? buffer_read_hex(source, count) : buffer_read_data(source, count);
      const std::string expected_text = model_text_read(s, model_uint32(count), hex, mark);
      compare_text(text, expected_text, "result text for passing back");
      if (s) note_result(m, text, expected_text);
      b = model_slot(m, id);
      check_equal(hex ? buffer_write_hex(id, text) : buffer_write_data(id, text), b ? 1 : -1,
                  "write of a result text");
      model_write_or_refusal(b, hex ? unhex(expected_text) : bytes_of(expected_text), mark);
      compare_buffer(m, source);
      break;
    }
    case 34:  // the heap refuses one of the next few requests
      failing_heap::fail_at = failing_heap::requests + in.byte() % 4;
      break;
    case 35:  // one of the steps of the next save fails (or of a later one)
      failing_save_steps::fail_at = failing_save_steps::steps + in.byte() % 8;
      break;
    default:
      compare_text(buffer_tostring(id), b ? as_text(b->bytes) : "", "tostring");
  }
  expect_no_refusal(mark, "call");
  compare_buffer(m, id);
  if (m.result_text) {
    const std::string& expected = m.result_expected;
    check(std::memcmp(m.result_text, expected.data(), expected.size()) == 0 &&
              m.result_text[expected.size()] == '\0',
          "an earlier result text", "changed by a call that may not replace it");
  }
}

// Every input starts from the same state: no buffers, no files, a digest just begun.
void run_input(const std::uint8_t* data, std::size_t size) {
  failing_heap::size_limit = kBlockLimit;
  failing_heap::fail_at = -1;
  failing_save_steps::fail_at = -1;
  for (int id = 1; id <= 100; ++id) buffer_destroy(id);
  for (int k = 0; k < kFiles; ++k) std::remove(file_path(k).c_str());
  md5_begin();
  oracle_begin();
  model_state m;
  md5_reset(m.md5);
  input in{data, size};
  while (in.more()) run_call(m, in);
  // Whatever the input fed, its digest is checked too.
  failing_heap::fail_at = -1;
  long mark = failing_heap::refusals;
  end_digest(m);
  check_result(m, mark);
}

}  // namespace
}  // namespace fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::run_input(data, size);
  return 0;
}
