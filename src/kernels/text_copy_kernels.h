// The copies of a text up to its terminator behind write_text's data and strings: the
// portable copy and, beside it, the AVX-512 one, one function type for both, and the table
// text_copy_kernels.cc picks from.
#ifndef BUFKIT_KERNELS_TEXT_COPY_KERNELS_H
#define BUFKIT_KERNELS_TEXT_COPY_KERNELS_H

#include <cstddef>
#include <cstdint>
#include <span>

#include "kernels/hex.h"

namespace bufkit {

// Each copies the text's characters until its terminator (and the terminator too, with
// `with_terminator`) into at most `room` bytes, and answers as hex_decode_to_end does: the
// bytes stored, and whether the copy met the terminator (else it stored all the room, and
// the text goes on). It looks for the terminator among the first room + 1 characters
// (room, with the terminator), and reads past it only inside the terminator's own page, so
// a text may end just before a page that is not mapped.
struct text_copy_kernel {
  const char* name;
  bool (*runs_here)();  // whether this processor has the instructions the kernel uses
  const char* needs;    // those instructions, for the notes of tests that cannot run it
  hex_scan (*copy_to_end)(const char* text, std::size_t room, std::uint8_t* bytes,
                          bool with_terminator) noexcept;
};

// A stretch at a time: the C library's memchr looks for the terminator in it, and memcpy
// copies it while it is still in the nearest caches.
hex_scan copy_to_end_by_stretches(const char* text, std::size_t room, std::uint8_t* bytes,
                                  bool with_terminator) noexcept;

#if defined(__x86_64__) || defined(__i386__)
#define BUFKIT_TEXT_COPY_X86 1
// Sixty-four characters a step, each tested for the zero as it is loaded and stored at
// once; compiled for AVX-512 F and BW in a file of its own and run only where this_cpu()
// reports them with the operating system's zmm and mask state.
hex_scan copy_to_end_avx512bw(const char* text, std::size_t room, std::uint8_t* bytes,
                              bool with_terminator) noexcept;
#endif

// Every kernel built into the library, portable first, then in order of preference; tests
// and benchmarks run each one directly through this table.
std::span<const text_copy_kernel> text_copy_kernel_table() noexcept;

// The copy through the kernel picked once at load: the last one in the table that runs here.
hex_scan copy_to_end(const char* text, std::size_t room, std::uint8_t* bytes,
                     bool with_terminator) noexcept;

}  // namespace bufkit

#endif
