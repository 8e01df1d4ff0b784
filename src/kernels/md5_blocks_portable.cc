// The portable MD5 kernel: the message words read byte by byte, which is right on any byte
// order, into sixteen locals, and register allocation left to the compiler.
#include "platform/little_endian.h"
#include "kernels/md5_kernels.h"

namespace bufkit {

namespace {

struct words {
  std::uint32_t x[16];
};

template <int k>
std::uint32_t word(const words& w) {
  return w.x[k];
}

}  // namespace

void md5_blocks_portable(std::uint32_t state[4], const std::uint8_t* blocks,
                         std::size_t count) noexcept {
  std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (const std::uint8_t* p = blocks; count != 0; --count, p += 64) {
    words w;
    for (int k = 0; k < 16; ++k) w.x[k] = load_u32le(p + 4 * k);
    md5_steps::block(a, b, c, d, w);
  }
  state[0] = a;
  state[1] = b;
  state[2] = c;
  state[3] = d;
}

}  // namespace bufkit
