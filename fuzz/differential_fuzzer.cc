// Differential fuzzing: the input becomes a sequence of calls of every export, with ids,
// positions, lengths, counts, values and texts drawn from it (special doubles included, and
// texts the library itself returned). Each call's result, and the position, length, error
// code and content of every buffer it touched, must match a small model written here with
// plain containers; OpenSSL's MD5 is the model of the digest.
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "bufkit.h"

namespace {

[[noreturn]] void mismatch(const char* what, const std::string& detail) {
  std::fprintf(stderr, "mismatch: %s: %s\n", what, detail.c_str());
  std::abort();
}

void check(bool ok, const char* what, const std::string& detail = "") {
  if (!ok) mismatch(what, detail);
}

// --- The model ------------------------------------------------------------------------

constexpr double kLimit = 2147483648.0;  // no content reaches 2^31 bytes
constexpr int kFiles = 3;                // files the calls save and load

std::uint32_t model_uint32(double x) {
  if (std::isnan(x) || x <= 0) return 0;
  if (x >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(std::trunc(x));
}

std::int32_t model_int32(double x) {
  if (std::isnan(x) || x <= -2147483648.0) return INT32_MIN;
  if (x >= 2147483647.0) return INT32_MAX;
  return static_cast<std::int32_t>(std::trunc(x));
}

struct model_buffer {
  bool in_use = false;
  std::vector<std::uint8_t> bytes;
  std::uint32_t position = 0;
  std::uint32_t error = 0;
};

struct model_state {
  std::array<model_buffer, 100> slots;
  std::array<std::optional<std::vector<std::uint8_t>>, kFiles> files;
  enum { in_progress, finished, unknown } md5 = in_progress;
  std::vector<std::uint8_t> message;
};

model_buffer* model_slot(model_state& m, double id) {
  const std::uint32_t n = model_uint32(id);
  if (n < 1 || n > 100 || !m.slots[n - 1].in_use) return nullptr;
  return &m.slots[n - 1];
}

// A positioned write as the library defines it; false when refused or too long.
bool model_write(model_buffer& b, const std::vector<std::uint8_t>& data) {
  if (b.error != 0) return false;
  if (data.empty()) return true;
  const double end = static_cast<double>(b.position) + static_cast<double>(data.size());
  if (end >= kLimit) {
    b.error = 2;
    return false;
  }
  if (end > b.bytes.size()) b.bytes.resize(static_cast<std::size_t>(end));
  std::memcpy(b.bytes.data() + b.position, data.data(), data.size());
  b.position += static_cast<std::uint32_t>(data.size());
  return true;
}

std::optional<std::vector<std::uint8_t>> model_read(model_buffer& b, std::uint32_t n) {
  if (b.error != 0) return std::nullopt;
  if (n > b.bytes.size() - b.position) {
    b.error = 1;
    return std::nullopt;
  }
  std::vector<std::uint8_t> out(b.bytes.begin() + b.position, b.bytes.begin() + b.position + n);
  b.position += n;
  return out;
}

// The content bytes from pos on, at most len of them, both clamped to the content.
std::vector<std::uint8_t> model_part(const model_buffer& b, double pos, double len) {
  const auto size = static_cast<std::uint32_t>(b.bytes.size());
  const std::uint32_t p = std::min(model_uint32(pos), size);
  const std::uint32_t n = std::min(model_uint32(len), size - p);
  return {b.bytes.begin() + p, b.bytes.begin() + p + n};
}

std::string as_text(const std::vector<std::uint8_t>& bytes) {  // as a host reads it
  std::string text(bytes.begin(), bytes.end());
  return text.substr(0, text.find('\0'));
}

std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

std::string hex_of(const std::vector<std::uint8_t>& bytes) {
  std::string text;
  for (std::uint8_t b : bytes) {
    text += "0123456789abcdef"[b >> 4];
    text += "0123456789abcdef"[b & 15];
  }
  return text;
}

int nibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

std::vector<std::uint8_t> unhex(const std::string& text) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(nibble(text[i]) << 4 | nibble(text[i + 1])));
  }
  return bytes;
}

std::string md5_hex(const std::vector<std::uint8_t>& message) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  EVP_Digest(message.data(), message.size(), digest, &size, EVP_md5(), nullptr);
  return hex_of(std::vector<std::uint8_t>(digest, digest + 16));
}

// --- Reading the input ----------------------------------------------------------------

struct input {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  bool more() const { return at < size; }
  std::uint8_t byte() { return at < size ? data[at++] : 0; }
};

const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

double pick_id(input& in) {
  static const double special[] = {0, 101, -1, 1.5, 2.999, kNan, 1e12, 100, -kInf, 0.999};
  const std::uint8_t b = in.byte();
  return b < 200 ? 1 + b % 5 : special[b % 10];
}

double pick_count(input& in) {
  static const double special[] = {
      0,   1,    2,    3,  4,   7,    8,    15,   16,     63,           64,  65,
      100, 1000, 4096, -5, 0.9, kNan, kInf, 1e12, kLimit, 4294967295.0, 2.5, 31};
  const std::uint8_t b = in.byte();
  return b < 128 ? b % 40 : special[b % 24];
}

double pick_value(input& in) {
  static const double special[] = {0,
                                   -0.0,
                                   1,
                                   -1,
                                   0.5,
                                   -2.7,
                                   200,
                                   255,
                                   256,
                                   300,
                                   65535,
                                   65536,
                                   2147483647,
                                   2147483648,
                                   -2147483649.0,
                                   4294967295.0,
                                   4294967296.0,
                                   1e12,
                                   -1e12,
                                   1e300,
                                   kNan,
                                   kInf,
                                   -kInf,
                                   3.4028235e38,
                                   1e39,
                                   0.1,
                                   1e-310,
                                   5e9,
                                   -5e9,
                                   1.0 + 0x1p-24};
  const std::uint8_t b = in.byte();
  if (b < 200) return special[b % 30];
  double raw;
  std::uint8_t bits[8];
  for (std::uint8_t& x : bits) x = in.byte();
  std::memcpy(&raw, bits, sizeof raw);
  return raw;
}

std::string pick_text(input& in) {
  const std::size_t length = in.byte() % 24;
  const bool hexish = in.byte() % 2 == 0;
  std::string text;
  for (std::size_t i = 0; i < length; ++i) {
    const std::uint8_t b = in.byte();
    text += hexish ? "0123456789abcdefABCDEFxz"[b % 24] : static_cast<char>(b == 0 ? 'Z' : b);
  }
  return text;
}

// The files the calls save and load, in a folder of this process's own, removed at exit.
struct scratch_folder {
  std::string path;
  scratch_folder() {
    char pattern[] = "/tmp/bufkit-fuzz-XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    path = pattern;
  }
  ~scratch_folder() {
    for (int k = 0; k < kFiles; ++k) std::remove(file(k).c_str());
    rmdir(path.c_str());
  }
  std::string file(int k) const { return path + "/file" + std::to_string(k); }
};

std::string file_path(int k) {
  static const scratch_folder folder;
  return folder.file(k);
}

// --- Comparing ------------------------------------------------------------------------

void compare_buffer(const model_state& m, double id) {
  const std::uint32_t n = model_uint32(id);
  if (n < 1 || n > 100) return;
  const model_buffer& b = m.slots[n - 1];
  check(buffer_exists(id) == (b.in_use ? 1 : 0), "exists");
  if (!b.in_use) return;
  check(buffer_getlength(id) == static_cast<double>(b.bytes.size()), "length",
        std::to_string(buffer_getlength(id)) + " vs " + std::to_string(b.bytes.size()));
  check(buffer_getpos(id) == b.position, "position",
        std::to_string(buffer_getpos(id)) + " vs " + std::to_string(b.position));
  check(buffer_geterror(id) == b.error, "error code");
  check(buffer_atend(id) == (b.position == b.bytes.size() ? 1 : 0), "at end");
  const char* text = buffer_tostring(id);
  check(text != nullptr, "tostring is null");
  check(b.bytes.empty() || std::memcmp(text, b.bytes.data(), b.bytes.size()) == 0, "content");
  check(text[b.bytes.size()] == 0, "terminator");
}

void compare_number(double actual, double expected, const char* what) {
  const bool same = std::isnan(expected) ? std::isnan(actual) : actual == expected;
  check(same, what, std::to_string(actual) + " vs " + std::to_string(expected));
}

void compare_text(const char* actual, const std::string& expected, const char* what) {
  check(actual != nullptr, what, "null text");
  check(expected == actual, what, std::string("\"") + actual + "\" vs \"" + expected + "\"");
}

// --- One call -------------------------------------------------------------------------

// Types 0..7 are int8, uint8, int16, uint16, int32, uint32, int64, uint64 (signed ones at
// even indexes), then float32 and float64.
constexpr int kSizes[] = {1, 1, 2, 2, 4, 4, 8, 8, 4, 8};

void encode(int type, double v, std::vector<std::uint8_t>& out) {
  std::uint64_t bits;
  if (type < 8) {
    // Signed values are clamped to 32 bits and sign-extended, unsigned ones zero-extended;
    // the narrower types keep the low bytes.
    bits =
        type % 2 == 0 ? static_cast<std::uint64_t>(std::int64_t{model_int32(v)}) : model_uint32(v);
  } else if (type == 8) {
    constexpr double kMax = 3.4028234663852886e38;
    const float f = std::isnan(v) ? static_cast<float>(v)
                    : v <= -kMax  ? -std::numeric_limits<float>::max()
                    : v >= kMax   ? std::numeric_limits<float>::max()
                                  : static_cast<float>(v);
    std::uint32_t float_bits;
    std::memcpy(&float_bits, &f, 4);
    bits = float_bits;
  } else {
    std::memcpy(&bits, &v, 8);
  }
  for (int i = 0; i < kSizes[type]; ++i) out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

double decode(int type, const std::vector<std::uint8_t>& p) {
  std::uint64_t u = 0;
  for (std::size_t i = 0; i < p.size(); ++i) u |= std::uint64_t{p[i]} << (8 * i);
  if (type < 8) {
    if (type % 2 == 1) return static_cast<double>(u);
    const int unused_bits = 64 - 8 * kSizes[type];  // sign-extend from the stored width
    return static_cast<double>(static_cast<std::int64_t>(u << unused_bits) >> unused_bits);
  }
  if (type == 8) {
    float f;
    const auto bits = static_cast<std::uint32_t>(u);
    std::memcpy(&f, &bits, 4);
    return static_cast<double>(f);
  }
  double d;
  std::memcpy(&d, &u, 8);
  return d;
}

double (*const kWrites[])(double, double) = {
    buffer_write_int8,    buffer_write_uint8,  buffer_write_int16, buffer_write_uint16,
    buffer_write_int32,   buffer_write_uint32, buffer_write_int64, buffer_write_uint64,
    buffer_write_float32, buffer_write_float64};
double (*const kReads[])(double) = {buffer_read_int8,   buffer_read_uint8,  buffer_read_int16,
                                    buffer_read_uint16, buffer_read_int32,  buffer_read_uint32,
                                    buffer_read_int64,  buffer_read_uint64, buffer_read_float32,
                                    buffer_read_float64};

// The model's view of a result text for an invalid id or a failure is "".
void run_call(model_state& m, input& in) {
  const int op = in.byte() % 32;
  const double id = pick_id(in);
  model_buffer* b = model_slot(m, id);
  const double expected_missing = -1;
  switch (op) {
    case 0: {  // create
      int free_slot = -1;
      for (int i = 0; i < 100 && free_slot < 0; ++i) {
        if (!m.slots[i].in_use) free_slot = i;
      }
      compare_number(buffer_create(), free_slot + 1, "create");
      if (free_slot >= 0) m.slots[free_slot] = model_buffer{true, {}, 0, 0};
      break;
    }
    case 1:
      compare_number(buffer_destroy(id), b ? 1 : -1, "destroy");
      if (b) *b = model_buffer{};
      break;
    case 2:
      compare_number(buffer_clearerror(id), b ? 1 : -1, "clearerror");
      if (b) b->error = 0;
      break;
    case 3:
      compare_number(buffer_clear(id), b ? 1 : -1, "clear");
      if (b) *b = model_buffer{true, {}, 0, 0};
      break;
    case 4: {
      const double pos = pick_count(in);
      compare_number(buffer_setpos(id, pos), b ? 1 : -1, "setpos");
      if (b)
        b->position =
            std::min<std::uint32_t>(model_uint32(pos), static_cast<std::uint32_t>(b->bytes.size()));
      break;
    }
    case 5: {
      const double len = pick_count(in);
      const std::uint32_t n = model_uint32(len);
      const double expected = !b ? -1 : n >= kLimit ? 0 : 1;
      compare_number(buffer_setlength(id, len), expected, "setlength");
      if (b && n < kLimit) {
        b->bytes.resize(n, 0);
        b->position = std::min(b->position, n);
      }
      break;
    }
    case 6:
    case 7:
    case 8: {  // typed write
      const int type = in.byte() % 10;
      const double value = pick_value(in);
      compare_number(kWrites[type](id, value), b ? 1 : -1, "typed write");
      if (b) {
        std::vector<std::uint8_t> bytes;
        encode(type, value, bytes);
        model_write(*b, bytes);
      }
      break;
    }
    case 9:
    case 10: {  // typed read
      const int type = in.byte() % 10;
      const double actual = kReads[type](id);
      if (!b) {
        compare_number(actual, expected_missing, "typed read of no buffer");
        break;
      }
      const auto bytes = model_read(*b, static_cast<std::uint32_t>(kSizes[type]));
      const double expected = bytes ? decode(type, *bytes) : 0.0;
      // A float64 NaN may come back quieted through the return register of 32-bit x86.
      compare_number(actual, expected, "typed read");
      break;
    }
    case 11: {
      const std::string text = pick_text(in);
      compare_number(buffer_write_string(id, text.c_str()), b ? 1 : -1, "write_string");
      if (b) {
        auto bytes = bytes_of(text);
        bytes.push_back(0);
        model_write(*b, bytes);
      }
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
    case 14: {  // write_data, write_hex of a drawn text
      const std::string text = pick_text(in);
      const bool hex = op == 14;
      compare_number(hex ? buffer_write_hex(id, text.c_str()) : buffer_write_data(id, text.c_str()),
                     b ? 1 : -1, "write_data/hex");
      if (b) model_write(*b, hex ? unhex(text) : bytes_of(text));
      break;
    }
    case 15:
    case 16: {  // read_data, read_hex
      const double count = pick_count(in);
      const bool hex = op == 16;
      const char* actual = hex ? buffer_read_hex(id, count) : buffer_read_data(id, count);
      std::string expected;
      const std::uint32_t n = model_uint32(count);
      if (b && (hex ? 2.0 * n : n) < kLimit) {
        const auto bytes = model_read(*b, n);
        if (bytes) expected = hex ? hex_of(*bytes) : as_text(*bytes);
      }
      compare_text(actual, expected, hex ? "read_hex" : "read_data");
      break;
    }
    case 17:
    case 18: {  // copies
      const double source = pick_id(in);
      model_buffer* s = model_slot(m, source);
      const bool part = op == 18;
      const double pos = part ? pick_count(in) : 0, len = part ? pick_count(in) : 0;
      const double actual =
          part ? buffer_write_buffer_part(id, source, pos, len) : buffer_write_buffer(id, source);
      compare_number(actual, b && s ? 1 : -1, "copy");
      if (b && s && b != s) model_write(*b, part ? model_part(*s, pos, len) : s->bytes);
      compare_buffer(m, source);
      break;
    }
    case 19: {  // save
      const int k = in.byte() % kFiles;
      compare_number(buffer_writetofile(id, file_path(k).c_str()), b ? 1 : -1, "writetofile");
      if (b) m.files[static_cast<std::size_t>(k)] = b->bytes;
      break;
    }
    case 20: {  // load
      const int k = in.byte() % kFiles;
      const auto& file = m.files[static_cast<std::size_t>(k)];
      compare_number(buffer_readfromfile(id, file_path(k).c_str()),
                     !b     ? -1
                     : file ? 1
                            : 0,
                     "readfromfile");
      if (b) *b = model_buffer{true, file ? *file : std::vector<std::uint8_t>{}, 0, 0};
      break;
    }
    case 21:
      md5_begin();
      m.md5 = model_state::in_progress;
      m.message.clear();
      break;
    case 22:
    case 23:
    case 24:
    case 25: {  // feeds
      bool fed = true;
      std::vector<std::uint8_t> bytes;
      if (op == 22) {
        const std::string text = pick_text(in);
        compare_number(md5_readstring(text.c_str()), 1, "md5_readstring");
        bytes = bytes_of(text);
      } else if (op == 23) {
        compare_number(md5_readbuffer(id), b ? 1 : -1, "md5_readbuffer");
        fed = b != nullptr;
        if (b) bytes = b->bytes;
      } else if (op == 24) {
        const double pos = pick_count(in), len = pick_count(in);
        compare_number(md5_readbuffer_part(id, pos, len), b ? 1 : -1, "md5_readbuffer_part");
        fed = b != nullptr;
        if (b) bytes = model_part(*b, pos, len);
      } else {
        const int k = in.byte() % kFiles;
        const auto& file = m.files[static_cast<std::size_t>(k)];
        compare_number(md5_readfile(file_path(k).c_str()), file ? 1 : 0, "md5_readfile");
        fed = file.has_value();
        if (file) bytes = *file;
      }
      if (fed && m.md5 == model_state::finished && !bytes.empty()) m.md5 = model_state::unknown;
      m.message.insert(m.message.end(), bytes.begin(), bytes.end());
      break;
    }
    case 26:
      compare_number(md5_end(), 1, "md5_end");
      m.md5 = m.md5 == model_state::in_progress ? model_state::finished : model_state::unknown;
      break;
    case 27: {
      const std::string digest = md5_result();
      check(digest.size() == 32, "md5_result length");
      if (m.md5 == model_state::finished) compare_text(digest.c_str(), md5_hex(m.message), "md5");
      break;
    }
    case 28: {  // a buffer's own text passed back into a write
      const double source = pick_id(in);
      model_buffer* s = model_slot(m, source);
      const char* text = buffer_tostring(source);
      const std::string expected_text = s ? as_text(s->bytes) : "";
      const bool string = in.byte() % 2 == 0;
      const double actual = string ? buffer_write_string(id, text) : buffer_write_data(id, text);
      compare_number(actual, b ? 1 : -1, "write of a returned text");
      if (b) {
        auto bytes = bytes_of(expected_text);
        if (string) bytes.push_back(0);
        model_write(*b, bytes);
      }
      compare_buffer(m, source);
      break;
    }
    case 29: {  // a buffer's own text passed back as hex
      const double source = pick_id(in);
      model_buffer* s = model_slot(m, source);
      const std::string expected_text = s ? as_text(s->bytes) : "";
      compare_number(buffer_write_hex(id, buffer_tostring(source)), b ? 1 : -1, "write_hex back");
      if (b) model_write(*b, unhex(expected_text));
      compare_buffer(m, source);
      break;
    }
    case 30: {  // a result text passed back
      const double source = pick_id(in);
      model_buffer* s = model_slot(m, source);
      const double count = pick_count(in);
      const std::uint32_t n = model_uint32(count);
      const char* text = buffer_read_hex(source, count);
      std::string expected_text;
      if (s && 2.0 * n < kLimit) {
        const auto bytes = model_read(*s, n);
        if (bytes) expected_text = hex_of(*bytes);
      }
      compare_text(text, expected_text, "read_hex for passing back");
      b = model_slot(m, id);
      compare_number(buffer_write_hex(id, text), b ? 1 : -1, "write_hex of a result");
      if (b) model_write(*b, unhex(expected_text));
      compare_buffer(m, source);
      break;
    }
    default:
      compare_text(buffer_tostring(id), b ? as_text(b->bytes) : "", "tostring");
  }
  compare_buffer(m, id);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Every input starts from the same state: no buffers, no files, a digest just begun.
  for (int id = 1; id <= 100; ++id) buffer_destroy(id);
  for (int k = 0; k < kFiles; ++k) std::remove(file_path(k).c_str());
  md5_begin();
  model_state m;
  input in{data, size};
  while (in.more()) run_call(m, in);
  return 0;
}
