// The portable MD5 kernel: the message words read byte by byte into sixteen locals, which
// is right on any byte order and leaves register allocation to the compiler.
#include "buffer/little_endian.h"
#include "md5/md5_kernels.h"

namespace bufkit {

void md5_blocks_portable(std::uint32_t state[4], const std::uint8_t* blocks,
                         std::size_t count) noexcept {
  using namespace md5_steps;
  std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (const std::uint8_t* p = blocks; count != 0; --count, p += 64) {
    std::uint32_t x[16];
    for (int k = 0; k < 16; ++k) x[k] = load_u32le(p + 4 * k);
    const std::uint32_t a0 = a, b0 = b, c0 = c, d0 = d;
#define BUFKIT_MD5_STEP(function, a, b, c, d, k, t, s) function(a, b, c, d, x[k], t, s);
#include "md5/md5_rounds.inc"
#undef BUFKIT_MD5_STEP
    a += a0;
    b += b0;
    c += c0;
    d += d0;
  }
  state[0] = a;
  state[1] = b;
  state[2] = c;
  state[3] = d;
}

}  // namespace bufkit
