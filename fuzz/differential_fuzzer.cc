// Differential fuzzing: the input becomes a sequence of calls of every export, with ids,
// positions, lengths, counts, values and texts drawn from it (special doubles included,
// texts up to 64 KiB, and texts the library itself returned). Each call's result, and the
// position, length, error code, storage and content of every buffer it touched, must match
// a small model written here with plain containers. The model keeps its own MD5 with the
// context rules the library documents (fill, block count, padding, a finish that keeps the
// counts); OpenSSL checks it on every plain digest. The library runs on a heap that refuses
// the allocation the input chooses, and every block above 1 MiB, so allocation failures are
// fuzzed and no input can make the library or the model hold more than about 100 MiB; and
// on save steps of which the input may fail one, after which the folder must hold the old
// file (or the new one, when only the final directory sync failed) and nothing else. The
// hex and MD5 kernels the library does not pick here, and the picked hex coder's streaming
// stores, run directly on the same texts and blocks, so every path is fuzzed wherever the
// processor can run it.
#include <dirent.h>
#include <openssl/evp.h>
#include <sys/stat.h>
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

#include "kernels/hex_kernels.h"
#include "bufkit.h"
#include "fault/failing_heap.h"
#include "fault/failing_save_steps.h"
#include "kernels/md5_kernels.h"

namespace {

void remove_scratch_folder();

[[noreturn]] void mismatch(const char* what, const std::string& detail) {
  std::fprintf(stderr, "mismatch: %s: %s\n", what, detail.c_str());
  remove_scratch_folder();
  std::abort();
}

void check(bool ok, const char* what, const char* detail = "") {
  if (!ok) mismatch(what, detail);
}

// Numbers are put into words only for a mismatch: the comparisons run on every call.
void check_equal(double actual, double expected, const char* what) {
  const bool same = std::isnan(expected) ? std::isnan(actual) : actual == expected;
  if (!same) mismatch(what, std::to_string(actual) + " vs " + std::to_string(expected));
}

// --- The model ------------------------------------------------------------------------

constexpr double kLimit = 2147483648.0;       // no content reaches 2^31 bytes
constexpr std::size_t kBlockLimit = 1 << 20;  // the largest block the library may take
// The paths the calls name: three regular files, a link to the first, the folder itself
// (which nothing loads, hashes or replaces), a file in a folder that does not exist, and
// the null device, which takes every save in place, hashes as empty and does not load.
constexpr int kFiles = 3;
constexpr int kLink = kFiles, kFolder = kFiles + 1, kMissing = kFiles + 2, kNull = kFiles + 3;
constexpr int kPaths = kFiles + 4;

// The model's file that path k names, or -1 for none.
int file_of(int k) { return k < kFiles ? k : k == kLink ? 0 : -1; }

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
  bool has_storage = false;  // a buffer without a block shows its content as the static ""
};

// MD5 as RFC 1321 writes it: a loop over the 64 steps, the constants taken from the sine.
struct model_md5 {
  std::uint64_t block_count = 0;
  std::uint32_t fill = 0;
  std::array<std::uint32_t, 4> state{};
  std::array<std::uint8_t, 64> block{};
};

void md5_compress(std::array<std::uint32_t, 4>& state, const std::uint8_t* block) {
  static const auto sines = [] {
    std::array<std::uint32_t, 64> t{};
    for (int i = 0; i < 64; ++i) {
      t[static_cast<std::size_t>(i)] =
          static_cast<std::uint32_t>(std::floor(std::fabs(std::sin(i + 1.0)) * 4294967296.0));
    }
    return t;
  }();
  static constexpr int kShifts[4][4] = {
      {7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};
  std::uint32_t x[16];
  for (int i = 0; i < 16; ++i) {
    x[i] = std::uint32_t{block[4 * i]} | std::uint32_t{block[4 * i + 1]} << 8 |
           std::uint32_t{block[4 * i + 2]} << 16 | std::uint32_t{block[4 * i + 3]} << 24;
  }
  std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (int i = 0; i < 64; ++i) {
    const int round = i / 16;
    std::uint32_t f;
    int k;
    if (round == 0) {
      f = (b & c) | (~b & d), k = i;
    } else if (round == 1) {
      f = (b & d) | (c & ~d), k = (5 * i + 1) % 16;
    } else if (round == 2) {
      f = b ^ c ^ d, k = (3 * i + 5) % 16;
    } else {
      f = c ^ (b | ~d), k = (7 * i) % 16;
    }
    const std::uint32_t sum = a + f + x[k] + sines[static_cast<std::size_t>(i)];
    const int s = kShifts[round][i % 4];
    a = d, d = c, c = b;
    b += (sum << s) | (sum >> (32 - s));
  }
  state[0] += a, state[1] += b, state[2] += c, state[3] += d;
}

void md5_reset(model_md5& m) {
  m.block_count = 0;
  m.fill = 0;
  m.state = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u};
}

// Bytes fill the block from `fill` on; each full block is compressed and counted.
void md5_update(model_md5& m, const std::vector<std::uint8_t>& bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t take = std::min<std::size_t>(64 - m.fill, bytes.size() - at);
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), take, m.block.begin() + m.fill);
    m.fill += static_cast<std::uint32_t>(take);
    at += take;
    if (m.fill == 64) {
      md5_compress(m.state, m.block.data());
      ++m.block_count;
      m.fill = 0;
    }
  }
}

// The closing steps, which keep block_count and fill and leave the block zero.
void md5_finish(model_md5& m) {
  m.block[m.fill] = 0x80;
  std::fill(m.block.begin() + m.fill + 1, m.block.end(), 0);
  if (m.fill > 55) {
    md5_compress(m.state, m.block.data());
    std::fill(m.block.begin(), m.block.end(), 0);
  }
  const std::uint64_t bits = (m.block_count * 64 + m.fill) * 8;
  for (int i = 0; i < 8; ++i) m.block[56 + i] = static_cast<std::uint8_t>(bits >> (8 * i));
  md5_compress(m.state, m.block.data());
  m.block.fill(0);
}

struct model_state {
  std::array<model_buffer, 100> slots;
  std::array<std::optional<std::vector<std::uint8_t>>, kFiles> files;
  model_md5 md5;
  // Since md5_begin: fed and not yet ended (the oracle follows), or ended once with nothing
  // fed after (the oracle's digest is known). Anything else is no plain digest.
  enum { feeding, ended, not_plain } md5_plain = feeding;
  std::string oracle_digest;
  // The last text the library returned from its result text, with what it must read until a
  // call that may replace it (md5_result, or read_data or read_hex of a buffer in use).
  const char* result_text = nullptr;
  std::string result_expected;
};

void note_result(model_state& m, const char* text, const std::string& expected) {
  m.result_text = expected.empty() ? nullptr : text;
  m.result_expected = expected;
}

// What reading path k gives: a file's bytes, nothing from the null device, or null when it
// cannot be read.
const std::vector<std::uint8_t>* model_content(const model_state& m, int k) {
  static const std::vector<std::uint8_t> nothing;
  if (k == kNull) return &nothing;
  const int f = file_of(k);
  if (f < 0 || !m.files[static_cast<std::size_t>(f)]) return nullptr;
  return &*m.files[static_cast<std::size_t>(f)];
}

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
  b.has_storage = true;
  return true;
}

// The documented outcome of a write the heap refused: error code 2, content and position
// as they were, and an empty buffer that was to grow left without a block. A source in the
// buffer's own block is first copied out: an empty buffer's own text is "", whose string
// fits the block it has, so there the refusal can only be of that copy.
void model_refused_write(model_buffer& b, bool own_source) {
  b.error = 2;
  if (b.bytes.empty() && !own_source) b.has_storage = false;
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

std::string hex_of(const std::uint8_t* bytes, std::size_t count) {
  std::string text;
  text.reserve(2 * count);
  for (std::size_t i = 0; i < count; ++i) {
    text += "0123456789abcdef"[bytes[i] >> 4];
    text += "0123456789abcdef"[bytes[i] & 15];
  }
  return text;
}

std::string hex_of(const std::vector<std::uint8_t>& bytes) {
  return hex_of(bytes.data(), bytes.size());
}

std::string md5_hex(const model_md5& m) {
  std::uint8_t digest[16];
  for (int i = 0; i < 16; ++i) {
    digest[i] =
        static_cast<std::uint8_t>(m.state[static_cast<std::size_t>(i / 4)] >> (8 * (i % 4)));
  }
  return hex_of(digest, 16);
}

int nibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

std::vector<std::uint8_t> unhex(const std::string& text) {
  static const auto nibbles = [] {
    std::array<std::uint8_t, 256> n{};
    for (int c = 0; c < 256; ++c)
      n[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(nibble(static_cast<char>(c)));
    return n;
  }();
  std::vector<std::uint8_t> bytes(text.size() / 2);
  const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<std::uint8_t>(nibbles[p[2 * i]] << 4 | nibbles[p[2 * i + 1]]);
  }
  return bytes;
}

// The digest oracle: OpenSSL's MD5 over the same bytes, for plain digests only.
EVP_MD_CTX* oracle() {
  static EVP_MD_CTX* const context = EVP_MD_CTX_new();
  return context;
}

void oracle_begin() { EVP_DigestInit_ex(oracle(), EVP_md5(), nullptr); }

std::string oracle_end() {
  EVP_MD_CTX* copy = EVP_MD_CTX_new();
  EVP_MD_CTX_copy_ex(copy, oracle());
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  EVP_DigestFinal_ex(copy, digest, &size);
  EVP_MD_CTX_free(copy);
  return hex_of(digest, 16);
}

void model_feed(model_state& m, const std::vector<std::uint8_t>& bytes) {
  md5_update(m.md5, bytes);
  if (bytes.empty()) return;
  if (m.md5_plain == model_state::feeding) {
    EVP_DigestUpdate(oracle(), bytes.data(), bytes.size());
  } else {
    m.md5_plain = model_state::not_plain;
  }
}

// --- Reading the input ----------------------------------------------------------------

struct input {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  bool more() const { return at < size; }
  std::uint8_t byte() { return at < size ? data[at++] : 0; }
  std::uint32_t bytes(int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | byte();
    return v;
  }
};

const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

double pick_id(input& in) {
  static const double special[] = {0, 101, -1, 1.5, 2.999, kNan, 1e12, 100, -kInf, 0.999};
  const std::uint8_t b = in.byte();
  return b < 200 ? 1 + b % 5 : special[b % 10];
}

// Counts and positions of every size class: small, around a block, around 4 KiB and 64 KiB,
// anywhere in 32 bits, around 2^30 (twice that is the hex limit), 2^31 and 2^32, powers of
// two, and doubles that are no integers. Operations that would need storage for the large
// classes meet the heap's limit, so those classes show refusals, not allocations.
double pick_count(input& in) {
  static const double large[] = {1073741823.0, 1073741824.0, 1073741825.0, 2147483646.0,
                                 2147483647.0, kLimit,       2147483649.0, 4294967294.0,
                                 4294967295.0, 4294967296.0, 4294967297.0, 1e12};
  static const double odd[] = {-5, -0.0, 0.9, 2.5, 63.99, kNan, kInf, -kInf, 1e-300, 4096.5};
  const std::uint8_t b = in.byte();
  switch (b % 12) {
    case 4:
      return 55 + in.byte() % 19;  // 55 .. 73
    case 5:
      return 4090 + in.byte() % 13;
    case 6:
      return 65530 + in.byte() % 13;
    case 7:
      return in.bytes(2);
    case 8:
      return in.bytes(4);
    case 9:
      return large[in.byte() % 12];
    case 10:
      return odd[in.byte() % 10];
    case 11: {
      const std::uint8_t k = in.byte();
      return std::ldexp(1.0, k % 33) + (k / 33) % 3 - 1.0;
    }
    default:
      return b % 41;
  }
}

// A position for a buffer: a count, or one that lands near the buffer's end.
double pick_position(input& in, const model_buffer* b) {
  const std::uint8_t how = in.byte();
  if (how < 192 || b == nullptr) return pick_count(in);
  return std::max(0.0, static_cast<double>(b->bytes.size()) - how % 66);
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

// Text lengths around every vector width (16 and 32 bytes are 32 and 64 hex characters)
// and their tails, around a block, 4 KiB and 8 KiB (4 KiB of bytes as hex), and anywhere
// up to 64 KiB.
std::size_t pick_text_length(input& in) {
  const std::uint8_t b = in.byte();
  switch (b % 8) {
    case 0:
    case 1:
      return b % 40;
    case 2:
      return in.byte() % 140;
    case 3:
      return 55 + in.byte() % 19;
    case 4:
      return 4090 + in.byte() % 13;
    case 5:
      return 8186 + in.byte() % 13;
    case 6:
      return 65530 + in.byte() % 7;
    default:
      return in.bytes(2);
  }
}

// A text of a drawn length whose characters come from one of four alphabets (lowercase hex,
// hex of both cases, hex among the characters next to every digit range and bytes with the
// top bit set, any nonzero byte) through a generator seeded from the input; then a few
// characters of the input itself at a chosen offset, so one odd character can sit in any
// lane of a vector block.
std::string pick_text(input& in) {
  // Each alphabet spread over 256 entries, so that one generated byte picks a character.
  static const auto alphabets = [] {
    const std::string sets[] = {
        "0123456789abcdef", "0123456789abcdefABCDEF",
        "0123456789abcdefABCDEF0123456789abcdef/:@G`g \x7f\x80\xb0\xc1\xe6\xff"};
    std::array<std::array<char, 256>, 4> spread{};
    for (std::size_t k = 0; k < 3; ++k) {
      for (std::size_t i = 0; i < 256; ++i) spread[k][i] = sets[k][i % sets[k].size()];
    }
    for (std::size_t i = 0; i < 256; ++i) spread[3][i] = static_cast<char>(i == 0 ? 1 : i);
    return spread;
  }();
  const std::size_t length = pick_text_length(in);
  const auto& alphabet = alphabets[in.byte() % 4];
  std::uint32_t seed = in.bytes(2) | 1u << 16;
  std::string text(length, '0');
  for (char& c : text) {
    seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;  // xorshift32
    c = alphabet[seed >> 24];
  }
  const std::size_t literal = in.byte() % 5;
  const std::size_t offset = length == 0 ? 0 : in.bytes(2) % length;
  for (std::size_t i = 0; i < literal && offset + i < length; ++i) {
    const std::uint8_t c = in.byte();
    text[offset + i] = static_cast<char>(c == 0 ? 'g' : c);
  }
  return text;
}

// The files the calls save and load, in a folder of this process's own, removed at exit
// and before a mismatch ends the process.
struct scratch_folder {
  std::string path;
  // Every save flushes its file to the device, so the folder goes in memory where there is
  // a memory file system (TMPDIR chooses another place).
  scratch_folder() {
    const char* base = std::getenv("TMPDIR");
    if (base == nullptr) base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string pattern = std::string(base) + "/bufkit-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path = pattern;
    if (symlink("file0", file(kLink).c_str()) != 0) std::abort();
  }
  ~scratch_folder() { remove(); }
  void remove() const {
    for (int k = 0; k <= kLink; ++k) std::remove(file(k).c_str());
    rmdir(path.c_str());
  }
  std::string file(int k) const {
    if (k == kLink) return path + "/link";
    if (k == kFolder) return path;
    if (k == kMissing) return path + "/missing/file";
    if (k == kNull) return "/dev/null";
    return path + "/file" + std::to_string(k);
  }
};

const scratch_folder& the_folder() {
  static const scratch_folder folder;
  return folder;
}

std::string file_path(int k) { return the_folder().file(k); }

void remove_scratch_folder() { the_folder().remove(); }

// --- Comparing ------------------------------------------------------------------------

const char* const kEmptyText = buffer_tostring(0);

void compare_buffer(const model_state& m, double id) {
  const std::uint32_t n = model_uint32(id);
  if (n < 1 || n > 100) return;
  const model_buffer& b = m.slots[n - 1];
  check(buffer_exists(id) == (b.in_use ? 1 : 0), "exists");
  if (!b.in_use) return;
  check_equal(buffer_getlength(id), static_cast<double>(b.bytes.size()), "length");
  check_equal(buffer_getpos(id), b.position, "position");
  check_equal(buffer_geterror(id), b.error, "error code");
  check_equal(buffer_atend(id), b.position == b.bytes.size() ? 1 : 0, "at end");
  const char* text = buffer_tostring(id);
  check(text != nullptr, "tostring is null");
  check((text == kEmptyText) == !b.has_storage, "storage",
        b.has_storage ? "none, expected a block" : "a block, expected none");
  check(b.bytes.empty() || std::memcmp(text, b.bytes.data(), b.bytes.size()) == 0, "content");
  check(text[b.bytes.size()] == 0, "terminator");
}

void compare_text(const char* actual, const std::string& expected, const char* what) {
  check(actual != nullptr, what, "null text");
  const std::string text = actual;
  if (text == expected) return;
  std::size_t at = 0;
  while (at < text.size() && at < expected.size() && text[at] == expected[at]) ++at;
  mismatch(what, "lengths " + std::to_string(text.size()) + " vs " +
                     std::to_string(expected.size()) + ", first difference at " +
                     std::to_string(at) + ": \"" + text.substr(at, 40) + "\" vs \"" +
                     expected.substr(at, 40) + "\"");
}

// The scratch folder holds exactly the files the model has, at their sizes: a save leaves
// no temporary file behind, whichever of its steps failed.
mode_t new_file_mode() {
  static const mode_t mode = [] {
    const mode_t mask = umask(0);
    umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
  }();
  return mode;
}

void compare_folder(const model_state& m) {
  const std::string folder = file_path(kFolder);
  std::vector<std::string> names;
  if (DIR* listing = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(listing)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(listing);
  }
  std::vector<std::string> expected = {"link"};
  for (int k = 0; k < kFiles; ++k) {
    const auto& file = m.files[static_cast<std::size_t>(k)];
    if (!file) continue;
    expected.push_back("file" + std::to_string(k));
    struct stat status {};
    check(stat(file_path(k).c_str(), &status) == 0, "folder", "a saved file is missing");
    check_equal(static_cast<double>(status.st_size), static_cast<double>(file->size()),
                "size of a saved file");
    // Nothing here changes a mode: a file made new and a file replaced both have a new
    // file's.
    check((status.st_mode & 07777) == new_file_mode(), "folder", "a saved file's mode");
  }
  std::sort(names.begin(), names.end());
  std::sort(expected.begin(), expected.end());
  std::string listed;
  for (const auto& name : names) listed += name + " ";
  check(names == expected, "folder holds other files", listed.c_str());
}

// True when the heap refused a request since `mark`, which then moves on.
bool refused(long& mark) {
  const bool any = failing_heap::refusals != mark;
  mark = failing_heap::refusals;
  return any;
}

void expect_no_refusal(long& mark, const char* what) {
  check(!refused(mark), what, "a call that needs no storage asked the heap");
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

// The library runs only the hex coder and MD5 kernel picked for this processor, and streams
// only results larger than the last-level cache, which no input here reaches. So every
// other kernel, and the picked coder with streaming stores, run here directly on the same
// input, against the model. Where the results start and whether stores stream follow from
// the input's length, so that the corpus keeps its meaning.
void check_hex_kernels(const std::string& text) {
  const std::vector<std::uint8_t> bytes = unhex(text);
  const std::string encoded = hex_of(bytes);
  const std::size_t offset = text.size() % 64;
  const auto stores =
      text.size() / 64 % 2 ? bufkit::hex_stores::streaming : bufkit::hex_stores::cached;
  std::vector<std::uint8_t> decoded(bytes.size() + 64);
  std::vector<char> reencoded(encoded.size() + 64);
  for (const bufkit::hex_kernel& kernel : bufkit::hex_kernel_table()) {
    const bool run_by_the_library =
        &kernel == &bufkit::chosen_hex_kernel() && stores == bufkit::hex_stores::cached;
    if (run_by_the_library || !kernel.runs_here()) continue;
    kernel.decode(text.data(), bytes.size(), decoded.data() + offset, stores);
    check(std::equal(bytes.begin(), bytes.end(), decoded.begin() + offset), kernel.name,
          "decode against the model");
    kernel.encode(bytes.data(), bytes.size(), reencoded.data() + offset, stores);
    check(std::equal(encoded.begin(), encoded.end(), reencoded.begin() + offset), kernel.name,
          "encode against the model");
  }
}

void check_portable_md5_kernel(const std::vector<std::uint8_t>& bytes) {
  const std::size_t blocks = bytes.size() / 64;
  if (bufkit::md5_chosen_kernel == bufkit::md5_blocks_portable || blocks == 0) return;
  std::array<std::uint32_t, 4> expected = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u};
  std::array<std::uint32_t, 4> state = expected;
  for (std::size_t i = 0; i < blocks; ++i) md5_compress(expected, bytes.data() + 64 * i);
  bufkit::md5_blocks_portable(state.data(), bytes.data(), blocks);
  check(state == expected, "portable MD5 kernel", "blocks against the model");
}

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
      const int type = in.byte() % 10;
      const double value = pick_value(in);
      check_equal(kWrites[type](id, value), b ? 1 : -1, "typed write");
      std::vector<std::uint8_t> bytes;
      encode(type, value, bytes);
      model_write_or_refusal(b, bytes, mark);
      break;
    }
    case 9:
    case 10: {  // typed read
      const int type = in.byte() % 10;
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
      if (hex) check_hex_kernels(text);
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
      check_portable_md5_kernel(bytes);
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Every input starts from the same state: no buffers, no files, a digest just begun.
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
  return 0;
}
