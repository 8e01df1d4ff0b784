#include "kernel_checks.h"

#include <algorithm>
#include <array>

#include "compare.h"
#include "kernels/hex_kernels.h"
#include "kernels/md5_kernels.h"
#include "model.h"

namespace fuzz {

// Where the results start and whether stores stream follow from the input's length, so that
// the corpus keeps its meaning.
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
    // Up to the text's end, through a room that holds all of it or falls short by some.
    const std::size_t room = bytes.size() - (text.size() / 2 % 3 == 0 ? bytes.size() / 3 : 0);
    const bufkit::hex_scan scan =
        kernel.decode_to_end(text.c_str(), room, decoded.data() + offset, stores);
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

void check_md5_kernels(const std::vector<std::uint8_t>& bytes) {
  const std::size_t blocks = bytes.size() / 64;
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
