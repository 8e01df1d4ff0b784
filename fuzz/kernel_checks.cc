/*
 * Each check takes the input of one call and derives the expected result once, from the model or
 * from the text itself. It then walks a kernel table, skips what the processor cannot run, and
 * compares each remaining kernel's output and reported count with that result. Offsets, rooms and
 * store modes come only from the text's length, so an input repeats the same checks on every run.
 * A difference ends in check, under the kernel's own name.
 */
#include "kernel_checks.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "compare.h"
#include "kernels/hex_kernels.h"
#include "kernels/md5_kernels.h"
#include "kernels/text_copy_kernels.h"
#include "model.h"

namespace fuzz {

// Where the results start and whether stores stream follow from the input's length, so that
// the corpus keeps its meaning.
void check_hex_kernels(const std::string& text) {
  const std::vector<std::uint8_t> bytes = unhex(text);
  const std::string encoded = hex_of(bytes);
  // A text of 70 characters gives offset 6 and, as 70 / 64 is odd, streaming stores. The offset is
  // at most 63, so the 64 spare elements below keep every result in bounds.
  const std::size_t offset = text.size() % 64;
  const auto stores =
      text.size() / 64 % 2 ? bufkit::hex_stores::streaming : bufkit::hex_stores::cached;
  std::vector<std::uint8_t> decoded(bytes.size() + 64);
  std::vector<char> reencoded(encoded.size() + 64);
  for (const bufkit::hex_kernel& kernel : bufkit::hex_kernel_table()) {
    // The chosen kernel is left out only with cached stores; with streaming ones it runs here too.
    const bool run_by_the_library =
        &kernel == &bufkit::chosen_hex_kernel() && stores == bufkit::hex_stores::cached;
    if (run_by_the_library || !kernel.runs_here()) continue;
    kernel.decode(text.data(), bytes.size(), decoded.data() + offset, stores);
    check(std::equal(bytes.begin(), bytes.end(), decoded.begin() + offset), kernel.name,
          "decode against the model");
    // Up to the text's end, through a room that holds all of it or falls short by some.
    const std::size_t room = bytes.size() - (text.size() / 2 % 3 == 0 ? bytes.size() / 3 : 0);
    const bufkit::hex_scan scan =
        kernel.decode_to_end(text.c_str(), room, decoded.data() + offset, stores);
    // For 12 characters the text holds 6 bytes and the room is 4, so the scan must stop at 4
    // without reporting the end. A dropped odd last character still counts as the end reached.
    check(scan.count == room && scan.ended == (room == bytes.size()), kernel.name,
          "decode to the terminator: count and end");
    check(std::equal(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(room),
                     decoded.begin() + offset),
          kernel.name, "decode to the terminator against the model");
    kernel.encode(bytes.data(), bytes.size(), reencoded.data() + offset, stores);
    check(std::equal(encoded.begin(), encoded.end(), reencoded.begin() + offset), kernel.name,
          "encode against the model");
  }
}

void check_text_copy_kernels(const std::string& text) {
  const std::size_t offset = text.size() % 64;
  const bool with_terminator = text.size() / 64 % 2 != 0;
  const std::size_t copied = text.size() + (with_terminator ? 1 : 0);
  // 66 characters give 67 bytes with the terminator and a room of 67 - 22 = 45.
  const std::size_t room = copied - (text.size() % 3 == 0 ? copied / 3 : 0);
  std::vector<char> copy(offset + room + 64, '\x5c');
  for (const bufkit::text_copy_kernel& kernel : bufkit::text_copy_kernel_table()) {
    if (!kernel.runs_here()) continue;
    // Refilled for each kernel, so that an earlier kernel's output cannot pass for this one's and
    // stray writes show on either side.
    std::fill(copy.begin(), copy.end(), '\x5c');
    const bufkit::hex_scan scan = kernel.copy_to_end(
        text.c_str(), room, reinterpret_cast<std::uint8_t*>(copy.data() + offset), with_terminator);
    check(scan.count == room && scan.ended == (room == copied), kernel.name,
          "copy to the terminator: count and end");
    const auto untouched = [](auto from, auto to) {
      return std::all_of(from, to, [](char c) { return c == '\x5c'; });
    };
    check(std::memcmp(copy.data() + offset, text.c_str(), room) == 0 &&
              untouched(copy.begin(), copy.begin() + static_cast<std::ptrdiff_t>(offset)) &&
              untouched(copy.begin() + static_cast<std::ptrdiff_t>(offset + room), copy.end()),
          kernel.name, "copy to the terminator against the text, and nothing past the room");
  }
}

void check_md5_kernels(const std::vector<std::uint8_t>& bytes) {
  const std::size_t blocks = bytes.size() / 64;
  // Only whole blocks are compared: 200 bytes give 3, and the last 8 are ignored.
  if (blocks == 0) return;
  std::array<std::uint32_t, 4> expected = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u};
  const std::array<std::uint32_t, 4> start = expected;
  for (std::size_t i = 0; i < blocks; ++i) md5_compress(expected, bytes.data() + 64 * i);
  for (const bufkit::md5_kernel& kernel : bufkit::md5_kernel_table()) {
    if (&kernel == &bufkit::chosen_md5_kernel() || !kernel.runs_here()) continue;
    std::array<std::uint32_t, 4> state = start;
    kernel.blocks(state.data(), bytes.data(), blocks);
    check(state == expected, kernel.name, "MD5 blocks against the model");
  }
}

}  // namespace fuzz
