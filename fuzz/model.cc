/*
 * Predicts with plain vectors and loops what the library's calls should produce. Ids and numbers
 * arrive as doubles and pass through the clamping conversions before they index or measure
 * anything. Buffer writes and reads share a position and a sticky error in model_buffer, and once
 * the error is set both refuse until it is cleared. MD5 runs as reset, update, finish, then
 * md5_hex, with md5_compress doing the work on 64-byte blocks. The hex and typed-value functions
 * convert between bytes and the forms the calls take or return.
 */
#include "model.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace fuzz {

int file_of(int k) { return k < kFiles ? k : k == kLink ? 0 : -1; }

std::uint32_t model_uint32(double x) {
  // NaN needs its own test because every ordered comparison with it is false. The range checks
  // must precede the cast, which is undefined for values the integer type cannot hold.
  if (std::isnan(x) || x <= 0) return 0;
  if (x >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(std::trunc(x));
}

std::int32_t model_int32(double x) {
  if (std::isnan(x) || x <= -2147483648.0) return INT32_MIN;
  if (x >= 2147483647.0) return INT32_MAX;
  return static_cast<std::int32_t>(std::trunc(x));
}

void md5_compress(std::array<std::uint32_t, 4>& state, const std::uint8_t* block) {
  static const auto sines = [] {
    std::array<std::uint32_t, 64> t{};
    for (int i = 0; i < 64; ++i) {
      // Step 0 takes sin(1) = 0.84147..., which times 2^32 and floored is 3614090360, or
      // 0xd76aa478.
      t[static_cast<std::size_t>(i)] =
          static_cast<std::uint32_t>(std::floor(std::fabs(std::sin(i + 1.0)) * 4294967296.0));
    }
    return t;
  }();
  static constexpr int kShifts[4][4] = {
      {7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};
  std::uint32_t x[16];
  for (int i = 0; i < 16; ++i) {
    // Words are assembled low byte first by shifts, so the result does not depend on the host's
    // byte order or the block's alignment.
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
    // The sum was taken before the registers moved, and b still holds its old value here. Shifts
    // run from 4 to 23, so neither half of the rotation shifts by 0 or 32.
    b += (sum << s) | (sum >> (32 - s));
  }
  state[0] += a, state[1] += b, state[2] += c, state[3] += d;
}

void md5_reset(model_md5& m) {
  m.block_count = 0;
  m.fill = 0;
  m.state = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u};
}

void md5_update(model_md5& m, const std::vector<std::uint8_t>& bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    // With fill 60 and 10 bytes to feed, the first pass takes 4 and compresses, and the second
    // leaves fill at 6. Fill is therefore below 64 on every return, which md5_finish relies on to
    // place its 0x80.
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

void md5_finish(model_md5& m) {
  m.block[m.fill] = 0x80;
  std::fill(m.block.begin() + m.fill + 1, m.block.end(), 0);
  // The bit length occupies bytes 56 to 63. At fill 55 the 0x80 lands on byte 55 and the length
  // still fits; at fill 56 it would be overwritten, so this block is closed and the length goes
  // into a zeroed one.
  if (m.fill > 55) {
    md5_compress(m.state, m.block.data());
    std::fill(m.block.begin(), m.block.end(), 0);
  }
  // The padding block is not counted in block_count, so this is the length of the fed bytes alone.
  const std::uint64_t bits = (m.block_count * 64 + m.fill) * 8;
  for (int i = 0; i < 8; ++i) m.block[56 + i] = static_cast<std::uint8_t>(bits >> (8 * i));
  md5_compress(m.state, m.block.data());
  m.block.fill(0);
}

void note_result(model_state& m, const char* text, const std::string& expected) {
  m.result_text = expected.empty() ? nullptr : text;
  m.result_expected = expected;
}

// The null device yields a pointer to an empty vector, distinct from the null pointer of an
// unreadable path. Other results point into m.files and last only until that entry is replaced or
// reset.
const std::vector<std::uint8_t>* model_content(const model_state& m, int k) {
  static const std::vector<std::uint8_t> nothing;
  if (k == kNull) return &nothing;
  const int f = file_of(k);
  if (f < 0 || !m.files[static_cast<std::size_t>(f)]) return nullptr;
  return &*m.files[static_cast<std::size_t>(f)];
}

model_buffer* model_slot(model_state& m, double id) {
  const std::uint32_t n = model_uint32(id);
  // Ids truncate first, so 1.9 names slot 0 of the array and 0.5 names none. Testing n < 1 first
  // keeps n - 1 from wrapping.
  if (n < 1 || n > 100 || !m.slots[n - 1].in_use) return nullptr;
  return &m.slots[n - 1];
}

bool model_write(model_buffer& b, const std::vector<std::uint8_t>& data) {
  // The sticky error is tested before emptiness, so even an empty write fails after an error. An
  // empty write that succeeds leaves has_storage alone.
  if (b.error != 0) return false;
  if (data.empty()) return true;
  // The sum is taken in double, which holds it exactly where 32-bit addition could wrap.
  const double end = static_cast<double>(b.position) + static_cast<double>(data.size());
  if (end >= kLimit) {
    b.error = 2;
    return false;
  }
  // Content only grows here: with 10 bytes, writing 4 at position 8 extends it to 12, while
  // writing 4 at position 2 keeps the tail.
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
  // The position must not exceed the size, or this unsigned difference would wrap and let the read
  // through. A failed read leaves the position where it was.
  if (n > b.bytes.size() - b.position) {
    b.error = 1;
    return std::nullopt;
  }
  std::vector<std::uint8_t> out(b.bytes.begin() + b.position, b.bytes.begin() + b.position + n);
  b.position += n;
  return out;
}

std::vector<std::uint8_t> model_part(const model_buffer& b, double pos, double len) {
  const auto size = static_cast<std::uint32_t>(b.bytes.size());
  const std::uint32_t p = std::min(model_uint32(pos), size);
  // The length is clamped to what remains after the clamped start: 9 bytes with pos 7 and len 10
  // give the last 2.
  const std::uint32_t n = std::min(model_uint32(len), size - p);
  return {b.bytes.begin() + p, b.bytes.begin() + p + n};
}

std::string as_text(const std::vector<std::uint8_t>& bytes) {
  std::string text(bytes.begin(), bytes.end());
  // Without a NUL, find returns npos and substr keeps the whole text.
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
    // State words are written low byte first, so a word 0x67452301 reads as "01234567".
    digest[i] =
        static_cast<std::uint8_t>(m.state[static_cast<std::size_t>(i / 4)] >> (8 * (i % 4)));
  }
  return hex_of(digest, 16);
}

namespace {

int nibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

}  // namespace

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
    // The text "4g7" gives one byte, 0x40: g counts as 0 and the 7 has no partner.
    bytes[i] = static_cast<std::uint8_t>(nibbles[p[2 * i]] << 4 | nibbles[p[2 * i + 1]]);
  }
  return bytes;
}

void encode(int type, double v, std::vector<std::uint8_t>& out) {
  std::uint64_t bits;
  if (type < 8) {
    // Signed values are clamped to 32 bits and sign-extended, unsigned ones zero-extended;
    // the narrower types keep the low bytes.
    bits =
        type % 2 == 0 ? static_cast<std::uint64_t>(std::int64_t{model_int32(v)}) : model_uint32(v);
  } else if (type == 8) {
    // This is the largest finite float as a double. Clamping turns infinities into that limit too,
    // and NaN is passed through before the comparisons.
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
  // Bytes go out low first: 300 as type 0 is 0x12c and stores only 0x2c, while -1 as type 6 stores
  // eight 0xff bytes.
  for (int i = 0; i < kSizes[type]; ++i) out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

double decode(int type, const std::vector<std::uint8_t>& p) {
  std::uint64_t u = 0;
  // The caller must pass kSizes[type] bytes; more than 8 would shift past the width of u.
  for (std::size_t i = 0; i < p.size(); ++i) u |= std::uint64_t{p[i]} << (8 * i);
  if (type < 8) {
    if (type % 2 == 1) return static_cast<double>(u);
    const int unused_bits = 64 - 8 * kSizes[type];  // sign-extend from the stored width
    // For type 2, the bytes fe ff make 0xfffe; shifting left by 48 puts its sign bit on top, and
    // the signed shift back gives -2.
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

}  // namespace fuzz
