// A small model of the library written with plain containers: the buffers and what their
// operations do to them, the files the calls name, the typed values' byte forms, and MD5
// with the context rules the library documents (fill, block count, padding, a finish that
// keeps the counts). The fuzz target compares the library with it after every call.
#ifndef BUFKIT_FUZZ_MODEL_H
#define BUFKIT_FUZZ_MODEL_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace fuzz {

constexpr double kLimit = 2147483648.0;  // no content reaches 2^31 bytes
// The paths the calls name: three regular files, a link to the first, the folder itself
// (which nothing loads, hashes or replaces), a file in a folder that does not exist, and
// the null device, which takes every save in place, hashes as empty and does not load.
constexpr int kFiles = 3;
constexpr int kLink = kFiles, kFolder = kFiles + 1, kMissing = kFiles + 2, kNull = kFiles + 3;
constexpr int kPaths = kFiles + 4;

// The model's file that path k names, or -1 for none.
int file_of(int k);

// The library's conversions of a double: clamped to the range, NaN to 0 or INT32_MIN.
std::uint32_t model_uint32(double x);
std::int32_t model_int32(double x);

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

void md5_compress(std::array<std::uint32_t, 4>& state, const std::uint8_t* block);
void md5_reset(model_md5& m);
// Bytes fill the block from `fill` on; each full block is compressed and counted.
void md5_update(model_md5& m, const std::vector<std::uint8_t>& bytes);
// The closing steps, which keep block_count and fill and leave the block zero.
void md5_finish(model_md5& m);
std::string md5_hex(const model_md5& m);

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

void note_result(model_state& m, const char* text, const std::string& expected);
// What reading path k gives: a file's bytes, nothing from the null device, or null when it
// cannot be read.
const std::vector<std::uint8_t>* model_content(const model_state& m, int k);
// The buffer in use that an id names, or null.
model_buffer* model_slot(model_state& m, double id);

// A positioned write as the library defines it; false when refused or too long.
bool model_write(model_buffer& b, const std::vector<std::uint8_t>& data);
// The documented outcome of a write the heap refused.
void model_refused_write(model_buffer& b, bool own_source);
// A positioned read of n bytes; none when refused or past the end (error code 1).
std::optional<std::vector<std::uint8_t>> model_read(model_buffer& b, std::uint32_t n);
// The content bytes from pos on, at most len of them, both clamped to the content.
std::vector<std::uint8_t> model_part(const model_buffer& b, double pos, double len);

// Types 0..7 are int8, uint8, int16, uint16, int32, uint32, int64, uint64 (signed ones at
// even indexes), then float32 and float64.
constexpr int kTypes = 10;
constexpr int kSizes[kTypes] = {1, 1, 2, 2, 4, 4, 8, 8, 4, 8};
// The bytes a typed write of v stores, appended to out, and the value a typed read gives.
void encode(int type, double v, std::vector<std::uint8_t>& out);
double decode(int type, const std::vector<std::uint8_t>& p);

std::string as_text(const std::vector<std::uint8_t>& bytes);  // as a host reads it
std::vector<std::uint8_t> bytes_of(const std::string& text);
std::string hex_of(const std::uint8_t* bytes, std::size_t count);
std::string hex_of(const std::vector<std::uint8_t>& bytes);
// The library's hex decoding: pairs of digits of either case, other characters as 0, an odd
// last character dropped.
std::vector<std::uint8_t> unhex(const std::string& text);

}  // namespace fuzz

#endif
