// The table of text copies and the one pick among them.
#include "kernels/text_copy_kernels.h"

#include "platform/cpu.h"

namespace bufkit {

namespace {

bool runs_everywhere() { return true; }
#if BUFKIT_TEXT_COPY_X86
// The processor, probed once at load; the statics below are initialised in order after it.
const cpu_features cpu = this_cpu();
bool runs_with_avx512bw() { return cpu.avx512bw; }
#endif

constexpr text_copy_kernel kKernels[] = {
    {"stretches", runs_everywhere, "", copy_to_end_by_stretches},
#if BUFKIT_TEXT_COPY_X86
    {"avx512bw", runs_with_avx512bw, "AVX-512 F, BW and VL with the zmm and mask state saved",
     copy_to_end_avx512bw},
#endif
};

const text_copy_kernel& pick() {
  const text_copy_kernel* best = &kKernels[0];
  for (const text_copy_kernel& kernel : kKernels) {
    if (kernel.runs_here()) best = &kernel;
  }
  return *best;
}

const text_copy_kernel& chosen = pick();

}  // namespace

std::span<const text_copy_kernel> text_copy_kernel_table() noexcept { return kKernels; }

hex_scan copy_to_end(const char* text, std::size_t room, std::uint8_t* bytes,
                     bool with_terminator) noexcept {
  return chosen.copy_to_end(text, room, bytes, with_terminator);
}

}  // namespace bufkit
