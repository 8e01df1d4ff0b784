// The MD5 kernel scheduled for x86-64. The chaining value stays in registers from the first
// block to the last instead of going through memory between blocks, which put a store and
// a reload on the critical path of every block, and the sixteen message words of a block
// are read with eight 64-bit loads and held two to a register: a step takes the low half
// as it is and the high half with one shift, off the critical path, which leaves room in
// the sixteen registers for the state, the pointer and the temporaries of a step.
#include "kernels/md5_kernels.h"

#if defined(__x86_64__)
#include "platform/little_endian.h"

namespace bufkit {

namespace {

struct paired_words {
  std::uint64_t pairs[8];  // words 2j and 2j + 1 in the low and high halves of pairs[j]
};

template <int k>
std::uint32_t word(const paired_words& w) {
  return static_cast<std::uint32_t>(k % 2 == 0 ? w.pairs[k / 2] : w.pairs[k / 2] >> 32);
}

}  // namespace

void md5_blocks_x86_64(std::uint32_t state[4], const std::uint8_t* blocks,
                       std::size_t count) noexcept {
  std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (const std::uint8_t* p = blocks; count != 0; --count, p += 64) {
    const paired_words w = {{load_u64le(p), load_u64le(p + 8), load_u64le(p + 16),
                             load_u64le(p + 24), load_u64le(p + 32), load_u64le(p + 40),
                             load_u64le(p + 48), load_u64le(p + 56)}};
    md5_steps::block(a, b, c, d, w);
  }
  state[0] = a;
  state[1] = b;
  state[2] = c;
  state[3] = d;
}

}  // namespace bufkit

#endif
